import QtQuick
import Brindlewave
import QtQuick.Controls.impl
import QtQuick.Templates as T
import "../controls/Shapes.js" as Shapes

// A running application offered as the app to launch: its icon and name on a capsule.
T.AbstractButton {
    id: control

    property string iconName

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: Theme.space10
    rightPadding: Theme.space10
    topPadding: Theme.space5
    bottomPadding: Theme.space5
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(Theme.textSmallPlus)
    font.weight: Font.Medium

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    contentItem: Row {
        spacing: Theme.space5

        IconImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: control.iconName
            sourceSize.width: 28
            sourceSize.height: 28
            fillMode: Image.PreserveAspectFit
            visible: status === Image.Ready
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Theme.glassInk(0.8)
        }
    }

    background: Card {
        cornerRadius: height / 2
        fillOpacity: control.down ? 0.14 : 0.07
        strokeOpacity: 0.1
    }
}
