/*
 * Asks for the focus twice: first through Qt, then, on X11 with a visible window, by a client
 * message to the root window. The time read from a startup id can serve as that message's
 * timestamp, and 0 means that no time is known.
 */
#include "WindowActivation.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWindow>
#include <xcb/xcb.h>

namespace brindlewave {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    // Waits for the server's answer. The reply belongs to the caller, and free accepts the null of
    // a failed request.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

} // namespace

uint32_t WindowActivation::timeOfStartupId(const QString& startupId) {
    static const QRegularExpression time(QStringLiteral("_TIME(\\d{1,10})$"));
    const QRegularExpressionMatch match = time.match(startupId);
    bool ok = false;
    const qulonglong value = match.hasMatch() ? match.captured(1).toULongLong(&ok) : 0;
    // Ten digits can exceed 32 bits: 4294967295 is kept, 4294967296 gives 0.
    return ok && value <= UINT32_MAX ? static_cast<uint32_t>(value) : 0;
}

void WindowActivation::activate(QWindow& window, uint32_t userTime) {
    window.requestActivate();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || !window.isVisible()) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (activeWindow == XCB_ATOM_NONE || screen == nullptr) {
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.winId());
    event.type = activeWindow;
    event.data.data32[0] = 2; // from a pager or task bar
    event.data.data32[1] = userTime != 0 ? userTime : uint32_t{XCB_CURRENT_TIME};
    event.data.data32[2] = XCB_NONE;
    // The window manager listens on the root with these masks, so the message goes there and names
    // the target in its window field.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers requests; without the flush this one could wait indefinitely.
    xcb_flush(connection);
}

} // namespace brindlewave
