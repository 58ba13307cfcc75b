/*
 * Asks the X server whether a compositing manager owns its selection, then sets the window's
 * "opaque" property and its mask together from the answer. Without an X11 connection the window
 * counts as composited.
 */
#include "WindowShape.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>
#include <xcb/xcb.h>

namespace brindlewave {

bool WindowShape::isCompositing() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return true;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return true;
    }
    xcb_connection_t* connection = x11->connection();
    static constexpr char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    if (atom == nullptr) {
        return true;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    // A failed owner query counts as no compositor, whereas a failed atom lookup counts as one.
    const bool owned = owner != nullptr && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return owned;
}

void WindowShape::fitToCompositor(QWindow& window, const QRectF& card, qreal radius) {
    const bool opaque = !isCompositing();
    window.setProperty("opaque", opaque);
    if (!opaque) {
        // An empty region clears a mask left from a time without a compositor.
        window.setMask(QRegion());
        return;
    }
    QPainterPath path;
    path.addRoundedRect(card, radius, radius);
    // A mask has whole pixels only, so the curve is flattened and rounded to integer points.
    window.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace brindlewave
