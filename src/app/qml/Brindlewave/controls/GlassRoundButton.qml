import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "Shapes.js" as Shapes

// A small round symbol button on the glass surfaces, with hover help.
T.AbstractButton {
    id: control

    property string symbol
    property real symbolSize: 11
    property int symbolWeight: Font.Medium
    property real symbolOpacity: 0.65
    property real fillOpacity: 0.08
    property real diameter: 26
    property string help

    implicitWidth: diameter
    implicitHeight: diameter
    padding: 0
    hoverEnabled: true

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    background: Rectangle {
        radius: Math.min(width, height) / 2
        color: Qt.rgba(1, 1, 1, control.down ? control.fillOpacity + 0.08 : control.fillOpacity)
    }

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: control.symbol
            size: control.symbolSize
            weight: control.symbolWeight
            color: Qt.rgba(1, 1, 1, control.symbolOpacity)
        }
    }

    HelpTip {
        text: control.help
        visible: control.hovered && control.help.length > 0
    }
}
