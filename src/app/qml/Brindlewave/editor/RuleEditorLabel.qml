import QtQuick
import Brindlewave

// A section's label in the editor ("When pressed", "Do this").
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(13)
    font.weight: Font.DemiBold
    color: Qt.rgba(1, 1, 1, 0.55)
}
