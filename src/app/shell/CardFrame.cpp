#include "CardFrame.h"

#include <algorithm>
#include <cmath>

namespace brindlewave {

QRect CardFrame::below(const QRect& icon, const QPoint& pointer, const QRect& available,
                       const QSize& card) {
    const QRect anchor = icon.isEmpty() ? QRect(pointer.x(), available.y(), 1, 1) : icon;
    const double midX = anchor.x() + anchor.width() / 2.0;
    // Halves round away from zero.
    int x = static_cast<int>(std::lround(midX - card.width() / 2.0));
    x = std::min(x, available.x() + available.width() - card.width() - edgeInset);
    // Last, so a card wider than the free area starts at its left edge.
    x = std::max(x, available.x() + edgeInset);
    int top = anchor.y() + anchor.height() + gapBelowIcon;
    // A tray at the bottom of the screen: the card would fall off it, so it opens upward.
    const int availableBottom = available.y() + available.height();
    if (!icon.isEmpty() && !available.isEmpty() && top + card.height() > availableBottom &&
        anchor.center().y() > available.center().y()) {
        top = anchor.y() - gapBelowIcon - card.height();
    }
    return QRect(x, top, card.width(), card.height());
}

QRect CardFrame::iconAround(const QPoint& click, const QRect& screen, const QRect& available) {
    // Distances from the click to each screen edge; the nearest one holds the bar.
    const int toTop = click.y() - screen.top();
    const int toBottom = screen.bottom() - click.y();
    const int toLeft = click.x() - screen.left();
    const int toRight = screen.right() - click.x();
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});
    // The bar's depth from the free area when the click lies outside it, else estimated.
    const auto depth = [](int toEdge, int freeInset) {
        return freeInset > toEdge ? freeInset : 2 * toEdge + 1;
    };
    if (nearest == toTop || nearest == toBottom) {
        const bool top = nearest == toTop;
        const int bar = top ? depth(toTop, available.top() - screen.top())
                            : depth(toBottom, screen.bottom() - available.bottom());
        const int y = top ? screen.top() : screen.bottom() + 1 - bar;
        return QRect(click.x() - bar / 2, y, bar, bar);
    }
    const bool left = nearest == toLeft;
    const int bar = left ? depth(toLeft, available.left() - screen.left())
                         : depth(toRight, screen.right() - available.right());
    const int x = left ? screen.left() : screen.right() + 1 - bar;
    return QRect(x, click.y() - bar / 2, bar, bar);
}

QPoint CardFrame::screenPointOfClick(const QPoint& click, const QRect& screen) {
    const QPoint inside = click - screen.topLeft();
    if (inside.x() < 0 || inside.y() < 0 || inside.x() >= iconSpan || inside.y() >= iconSpan) {
        return click;
    }
    return QPoint(screen.right() - iconSpan / 4, click.y());
}

QRect CardFrame::windowFrame(const QRect& card) {
    return QRect(card.x() - marginLeft, card.y() - marginTop,
                 card.width() + marginLeft + marginRight, card.height() + marginTop + marginBottom);
}

} // namespace brindlewave
