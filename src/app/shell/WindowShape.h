#pragma once

#include <QRectF>

class QWindow;

namespace brindlewave {

// Our windows are rounded translucent cards on transparent surfaces. An X11 desktop without a
// compositing manager shows transparency as black: there the window becomes an opaque card,
// cut to its rounded shape, instead of a black rectangle.
struct WindowShape {
    // True where translucent windows show what is behind them: any Wayland compositor (Xwayland
    // included), or an X11 screen whose compositing manager selection is owned.
    static bool isCompositing();

    // Cuts `window` to the rounded `card` (window coordinates) and tells its view, through its
    // "opaque" property, to draw the card opaque; or undoes both where translucency works.
    static void fitToCompositor(QWindow& window, const QRectF& card, qreal radius);
};

} // namespace brindlewave
