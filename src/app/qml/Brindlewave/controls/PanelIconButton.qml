import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "Shapes.js" as Shapes

// A round symbol button of the panel family. The tint colours only the symbol; the circle stays
// in the primary colour. No animation between the pressed and released looks.
T.AbstractButton {
    id: control

    property bool dark: Theme.systemDark
    readonly property color primary: Theme.primary(dark)
    // A colour, or null for the primary colour.
    property var tint: null
    property real size: 24
    property string symbol
    property real symbolSize: 11
    property int symbolWeight: Font.DemiBold

    implicitWidth: size
    implicitHeight: size
    padding: 0
    hoverEnabled: true

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    background: Rectangle {
        radius: Math.min(width, height) / 2
        color: Theme.alpha(control.primary, control.down ? 0.18 : 0.08)
    }

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: control.symbol
            size: control.symbolSize
            weight: control.symbolWeight
            color: control.tint ? control.tint : Theme.alpha(control.primary, 0.85)
        }
    }
}
