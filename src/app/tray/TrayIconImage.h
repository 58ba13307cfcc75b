#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace brindlewave {

// The status icon, "shortcut". Two forms: a one-colour symbolic icon that item hosts
// recolour to their bar's text colour, and a badge picture for hosts and trays that show
// pictures as they are: a white glyph and ring on a dark disc, which keeps at least 3:1 contrast
// on black and on white bars alike.
class TrayIconImage {
public:
    // What the icon says beside "here I am".
    enum class State { active, paused, needsAccess };

    // The glyph's code point, as the views' symbol table has it for "shortcut".
    static constexpr char16_t commandGlyph = 0xeae7;
    static constexpr const char* symbolFamily = "Material Icons";

    // The glyph and ring alone, in one colour, transparent around the drawing.
    static QImage draw(int size, const QColor& colour);
    // The badge of `state` at one square size.
    static QImage drawBadge(int size, State state);
    // The badge at the sizes trays ask for.
    static QIcon badgeIcon(State state);
    // The icon theme name of the symbolic form of `state`.
    static QString symbolicName(State state);
    // The symbolic form as an SVG document.
    static QByteArray symbolicSvg(State state);
};

} // namespace brindlewave
