import QtQuick
import Brindlewave
import QtQuick.Templates as T
import "Shapes.js" as Shapes

// The round symbol button of both families ("glass" or "panel"), with optional hover help. The
// tint colours only the symbol. No animation between the pressed and released looks.
T.AbstractButton {
    id: control

    property string style: "glass"
    property bool dark: Theme.systemDark
    readonly property FamilyStyle family: Theme.familyOf(style, dark)
    // A colour, or null for the ink.
    property var tint: null
    property real size: family.roundSize
    property string symbol
    property real symbolSize: 11
    property int symbolWeight: family.roundSymbolWeight
    property real symbolOpacity: family.roundSymbol
    property real fillOpacity: family.roundFill
    property string help

    implicitWidth: size
    implicitHeight: size
    padding: Theme.space0
    hoverEnabled: true

    containmentMask: QtObject {
        function contains(point: point): bool {
            return Shapes.inCapsule(point.x, point.y, control.width, control.height)
        }
    }

    background: Rectangle {
        radius: Math.min(width, height) / 2
        color: Theme.alpha(control.family.ink, control.down ? control.fillOpacity + control.family.roundPressStep
                                                            : control.fillOpacity)
    }

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: control.symbol
            size: control.symbolSize
            weight: control.symbolWeight
            color: control.tint ? control.tint : Theme.alpha(control.family.ink, control.symbolOpacity)
        }
    }

    HelpTip {
        text: control.help
        visible: control.hovered && control.help.length > 0
    }
}
