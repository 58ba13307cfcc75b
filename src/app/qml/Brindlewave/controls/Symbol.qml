import QtQuick
import Brindlewave
import "SymbolNames.js" as SymbolNames

// A symbol image by name. An unknown name draws nothing.
Text {
    id: symbol

    property string name
    property real size: 13
    // The icon font has a single weight; kept so callers can state the intended one.
    property int weight: Font.Normal

    // Icon glyphs fill less of their em square than text does, so they are drawn larger than
    // the nominal size to match the cap height of the neighbouring text.
    readonly property real glyphScale: 1.2

    text: SymbolNames.glyph(name)
    visible: text.length > 0
    font.family: Theme.symbolFamily
    font.pointSize: Theme.pt(Math.max(1, size * glyphScale))
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    renderType: Text.QtRendering
}
