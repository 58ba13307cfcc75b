import QtQuick
import Brindlewave

// A card of the panel family, drawn in the primary colour so it follows the appearance. It adds
// no padding; children are drawn over it.
Rectangle {
    property real cornerRadius: 14
    property bool dark: Theme.systemDark
    readonly property color primary: Theme.primary(dark)

    radius: cornerRadius
    color: Theme.alpha(primary, dark ? 0.065 : 0.045)
    border.width: 1
    border.color: Theme.alpha(primary, dark ? 0.1 : 0.07)
}
