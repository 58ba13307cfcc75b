import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "../controls/Shapes.js" as Shapes

// One pill of the editor's row of action kinds: dark on light when selected.
T.AbstractButton {
    id: control

    property string symbol
    property bool selected

    readonly property color contentColor: selected ? Theme.glassInkOnLight : Theme.glassInk(0.75)

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    topPadding: Theme.space8
    bottomPadding: Theme.space8
    leftPadding: Theme.space4
    rightPadding: Theme.space4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(Theme.textBasePlus)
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
            spacing: Theme.space5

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
        radius: Theme.radius10
        color: control.selected ? Theme.glassInk(0.92)
                                : Theme.glassInk(control.down ? 0.12 : 0.07)
        // Stands in for the spring of the selection change: quick and barely overshooting.
        Behavior on color {
            ColorAnimation {
                duration: 160
                easing.type: Easing.OutCubic
            }
        }
    }
}
