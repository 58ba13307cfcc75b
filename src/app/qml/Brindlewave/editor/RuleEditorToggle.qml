import QtQuick
import Brindlewave
import QtQuick.Templates as T

// A labelled check box of the editor's dark sheet. Like the pill switch it never flips itself:
// the owner changes isOn from clicked().
T.AbstractButton {
    id: control

    property bool isOn
    property real textSize: 12
    property real textOpacity: 0.8

    checkable: false
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: Theme.space0
    spacing: Theme.space7
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(textSize)

    contentItem: Row {
        spacing: control.spacing

        Rectangle {
            objectName: "toggleBox"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: Theme.radius4
            color: control.isOn ? Theme.glassInk(control.down ? 0.75 : 0.92)
                                : Theme.glassInk(control.down ? 0.16 : 0.08)
            border.width: 1
            border.color: Theme.glassInk(control.isOn ? 0 : 0.3)

            Symbol {
                anchors.centerIn: parent
                name: control.isOn ? "check" : ""
                size: 9
                color: Theme.glassInkOnLight
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Theme.glassInk(control.textOpacity)
        }
    }
}
