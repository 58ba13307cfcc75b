import QtQuick
import Brindlewave

// A section's label in the editor ("When pressed", "Do this").
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(Theme.textMedium)
    font.weight: Font.DemiBold
    color: Theme.glassInk(0.55)
}
