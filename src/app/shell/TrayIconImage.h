#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace brindlewave {

// The status icon, "command.circle": the command key glyph of the Material Icons font inside a
// ring, drawn in one colour so it can follow the panel's light or dark text.
class TrayIconImage {
public:
    // The glyph's code point, as the views' symbol table has it for "command.circle".
    static constexpr char16_t commandGlyph = 0xeae7;
    static constexpr const char* symbolFamily = "Material Icons";

    // One square picture, transparent around the drawing.
    static QImage draw(int size, const QColor& colour);
    // The pictures at the sizes trays ask for.
    static QIcon icon(const QColor& colour);
};

} // namespace brindlewave
