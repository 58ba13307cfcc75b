import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "../controls/Shapes.js" as Shapes

// A modifier chip of the editor: its symbol or name dark on light while on; a name widens it.
T.AbstractButton {
    id: control

    property bool isOn
    property real symbolSize: 13

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: Theme.space0
    implicitWidth: Math.max(28, implicitContentWidth + Theme.space14)
    implicitHeight: 26

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(symbolSize)
    font.weight: Font.DemiBold

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inRoundedRect(point.x, point.y, control.width, control.height, 7)
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.isOn ? Theme.glassInkOnLight : Theme.glass.ink
    }

    background: Rectangle {
        radius: Theme.radius7
        color: control.isOn ? Theme.glassInk(control.down ? 0.75 : 0.9)
                            : Theme.glassInk(control.down ? 0.18 : 0.1)
    }
}
