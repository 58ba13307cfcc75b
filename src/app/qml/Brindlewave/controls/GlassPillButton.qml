import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "Shapes.js" as Shapes

// A capsule button of the glass family; prominent is the light, primary one. An optional
// symbol stands before the text.
T.Button {
    id: control

    property bool prominent
    property string symbol

    readonly property color labelColor: prominent ? Qt.rgba(0.1, 0.1, 0.1, 1) : Qt.rgba(1, 1, 1, 0.9)

    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    hoverEnabled: true

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(13)
    font.weight: Font.DemiBold

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    contentItem: Row {
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: control.symbol
            size: 12
            color: control.labelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.labelColor
        }
    }

    background: Rectangle {
        radius: height / 2
        color: control.prominent ? Qt.rgba(1, 1, 1, control.down ? 0.78 : 0.94)
                                 : Qt.rgba(1, 1, 1, control.down ? 0.2 : 0.11)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, control.prominent ? 0 : 0.14)
    }
}
