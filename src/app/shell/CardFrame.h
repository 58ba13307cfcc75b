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

    // The window frame that shows `card` at its place.
    static QRect windowFrame(const QRect& card);
};

} // namespace brindlewave
