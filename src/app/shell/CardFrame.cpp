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

QRect CardFrame::windowFrame(const QRect& card) {
    return QRect(card.x() - marginLeft, card.y() - marginTop,
                 card.width() + marginLeft + marginRight, card.height() + marginTop + marginBottom);
}

} // namespace brindlewave
