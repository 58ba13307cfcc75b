import QtQuick
import Brindlewave

// A card of either family ("glass" or "panel"): a fill of the ink with a 1-px border inside its
// edge. It adds no padding; children are drawn over it.
Rectangle {
    property string style: "glass"
    property bool dark: Theme.systemDark
    readonly property FamilyStyle family: Theme.familyOf(style, dark)
    property real cornerRadius: family.cardRadius
    property real fillOpacity: family.cardFill
    property real strokeOpacity: family.cardStroke

    radius: cornerRadius
    color: Theme.alpha(family.ink, fillOpacity)
    border.width: 1
    border.color: Theme.alpha(family.ink, strokeOpacity)
}
