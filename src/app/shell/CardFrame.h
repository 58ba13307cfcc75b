#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace brindlewave {

// Where the panel's card goes under the tray icon, in Qt's screen coordinates (origin top-left,
// y down), and the window around it. The panel window keeps transparent margins for the card's
// shadow: 24 left and right, 6 above and 28 below.
struct CardFrame {
    static constexpr int marginLeft = 24;
    static constexpr int marginRight = 24;
    static constexpr int marginTop = 6;
    static constexpr int marginBottom = 28;
    // The card keeps this far inside the screen's free area, and this far below the icon.
    static constexpr int edgeInset = 8;
    static constexpr int gapBelowIcon = 6;
    // A click reported nearer than this to the screen's top left corner lies within an icon.
    static constexpr int iconSpan = 48;

    // The card of size `card` centred under `icon`, kept inside `available` (the left edge wins
    // when the card is wider than it). An empty `icon` (trays that do not tell where the icon is)
    // stands for one pixel at the pointer's x on the top edge of `available`. An icon in the
    // lower half whose card would not fit below it gets the card above it instead.
    static QRect below(const QRect& icon, const QPoint& pointer, const QRect& available,
                       const QSize& card);

    // The icon a tray item host reported a click at, as far as the screen tells: the click lies
    // in a bar along the nearest screen edge, so the icon spans the bar's depth (the edge of the
    // desktop's free area where that stops short of the screen's, else twice the click's distance
    // from the edge, as bars centre their icons) and is as wide as it is deep.
    static QRect iconAround(const QPoint& click, const QRect& screen, const QRect& available);

    // Where on `screen` a click reported by a tray item host was. Some hosts (waybar 0.9) report
    // the click's place within the icon instead: a click that close to the screen's corner is
    // taken as one on an icon at the end of a top bar, where trays sit.
    static QPoint screenPointOfClick(const QPoint& click, const QRect& screen);

    // The window frame that shows `card` at its place.
    static QRect windowFrame(const QRect& card);
};

} // namespace brindlewave
