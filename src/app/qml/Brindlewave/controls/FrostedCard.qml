import QtQuick
import Brindlewave

// A card of the glass family: white fill with a 1-px border inside its edge. It adds no padding;
// children are drawn over it.
Rectangle {
    property real cornerRadius: 16
    property real fillOpacity: 0.07
    property real strokeOpacity: 0.11

    radius: cornerRadius
    color: Qt.rgba(1, 1, 1, fillOpacity)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, strokeOpacity)
}
