import QtQuick
import Brindlewave

// The secondary text of both families ("glass" or "panel"): a section's heading ("When
// pressed"), a note under a title, or a caption in the panel.
Text {
    property string style: "glass"
    property bool dark: Theme.systemDark
    property string role: "note"

    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pointSize: Theme.pt(role === "section" ? Theme.textMedium
                             : role === "caption" ? Theme.textMini : Theme.textBase)
    font.weight: role === "section" ? Font.DemiBold : role === "caption" ? Font.Medium : Font.Normal
    color: Theme.familyOf(style, dark).secondary
}
