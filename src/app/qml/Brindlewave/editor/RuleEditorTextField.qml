import QtQuick
import Brindlewave
import QtQuick.Templates as T

// A one-line text field of the editor. Plain, it sits on a glass card; otherwise it has the
// rounded border of a standard field. The owner writes the edited text to its model from
// textEdited().
T.TextField {
    id: control

    property bool plain: true
    property real cornerRadius: Theme.radius12

    implicitWidth: 200
    implicitHeight: Math.max(contentHeight, placeholder.implicitHeight) + topPadding + bottomPadding
    leftPadding: plain ? Theme.space12 : Theme.space8
    rightPadding: plain ? Theme.space12 : Theme.space8
    topPadding: plain ? Theme.space10 : Theme.space5
    bottomPadding: plain ? Theme.space10 : Theme.space5
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(Theme.textMediumPlus)
    color: Theme.glassInk(0.95)
    selectionColor: Theme.textSelection
    selectedTextColor: Theme.textOnAccent
    placeholderTextColor: Theme.glassInk(0.3)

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
        radius: control.plain ? control.cornerRadius : Theme.radius6
        color: control.plain ? Theme.glassInk(0.07) : Theme.shade(0.25)
        border.width: control.activeFocus && !control.plain ? 2 : 1
        border.color: control.activeFocus && !control.plain ? Theme.focusRing
                                                            : Theme.glassInk(control.plain ? 0.11 : 0.18)
    }
}
