import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "Shapes.js" as Shapes

// A small capsule button of the panel family.
T.Button {
    id: control

    property bool dark: Theme.systemDark
    readonly property color primary: Theme.primary(dark)

    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    hoverEnabled: true

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(11)
    font.weight: Font.Medium

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.alpha(control.primary, 0.9)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: height / 2
        color: Theme.alpha(control.primary, control.down ? 0.18 : 0.09)
        border.width: 0.75
        border.color: Theme.alpha(control.primary, 0.1)
    }
}
