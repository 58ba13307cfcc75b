import QtQuick
import Brindlewave
import QtQuick.Templates as T

// A one-line text field of the editor. Plain, it sits on a glass card; otherwise it has the
// rounded border of a standard field. The owner writes the edited text to its model from
// textEdited().
T.TextField {
    id: control

    property bool plain: true
    property real cornerRadius: 12

    implicitWidth: 200
    implicitHeight: Math.max(contentHeight, placeholder.implicitHeight) + topPadding + bottomPadding
    leftPadding: plain ? 12 : 8
    rightPadding: plain ? 12 : 8
    topPadding: plain ? 10 : 5
    bottomPadding: plain ? 10 : 5
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(13.5)
    color: Qt.rgba(1, 1, 1, 0.95)
    selectionColor: Qt.rgba(0.04, 0.39, 0.84, 0.7)
    selectedTextColor: "#ffffff"
    placeholderTextColor: Qt.rgba(1, 1, 1, 0.3)

    Text {
        id: placeholder
        x: control.leftPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height
        visible: control.text.length === 0 && !control.preeditText
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: control.plain ? control.cornerRadius : 6
        color: control.plain ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.25)
        border.width: control.activeFocus && !control.plain ? 2 : 1
        border.color: control.activeFocus && !control.plain ? Qt.rgba(0.3, 0.55, 1, 0.8)
                                                            : Qt.rgba(1, 1, 1, control.plain ? 0.11 : 0.18)
    }
}
