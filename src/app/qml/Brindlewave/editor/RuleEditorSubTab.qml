import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "../controls/Shapes.js" as Shapes

// A sub-tab pill of the text kind ("Text Snippet", "Key Sequence").
T.AbstractButton {
    id: control

    property bool selected

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: Theme.space11
    rightPadding: Theme.space11
    topPadding: Theme.space5
    bottomPadding: Theme.space5
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(Theme.textBase)
    font.weight: Font.DemiBold

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.glassInk(control.selected ? 0.95 : 0.48)
    }

    background: Rectangle {
        radius: height / 2
        color: Theme.glassInk(control.selected ? 0.13 : 0)
    }
}
