import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "../controls/Shapes.js" as Shapes

// One pill of the editor's row of action kinds: dark on light when selected.
T.AbstractButton {
    id: control

    property string symbol
    property bool selected

    readonly property color contentColor: selected ? Qt.rgba(0.1, 0.1, 0.1, 1) : Qt.rgba(1, 1, 1, 0.75)

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    topPadding: 8
    bottomPadding: 8
    leftPadding: 4
    rightPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(12.5)
    font.weight: Font.DemiBold

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inRoundedRect(point.x, point.y, control.width, control.height, 10)
        }
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: control.symbol
                size: 11
                weight: Font.DemiBold
                color: control.contentColor
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.contentColor
            }
        }
    }

    background: Rectangle {
        radius: 10
        color: control.selected ? Qt.rgba(1, 1, 1, 0.92)
                                : Qt.rgba(1, 1, 1, control.down ? 0.12 : 0.07)
        // Stands in for the spring of the selection change: quick and barely overshooting.
        Behavior on color {
            ColorAnimation {
                duration: 160
                easing.type: Easing.OutCubic
            }
        }
    }
}
