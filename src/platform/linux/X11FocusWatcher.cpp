/*
 * Follows the active window of an X display and reports its application's name to a listener.
 * start() connects, picks the screen's root window, looks up the atoms, selects property changes
 * on the root and launches a thread on Session::run(). That thread reads the active window,
 * selects events on it, reads its name and sends the result through the gate, then sleeps in
 * poll() until the display or the wake descriptor has something. stop() closes the gate, signals
 * the wake descriptor and joins the thread before the Session and its connection go away.
 */
#include "X11FocusWatcher.h"

#include "FocusReportGate.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace brindlewave {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free() and not delete.
template <typename T> struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// The 0 asks the server to create the atom when it does not exist yet, so the number also holds
// for a window manager that starts later. A failed request gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Blocks until the reply to `cookie` is in. Only properties of 8-bit items are taken as text;
// another format, a missing property or a failed request gives an empty string, which reportName()
// treats as no name.
std::string propertyBytes(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, &error));
    std::free(error); // a window that vanished meanwhile has no name
    if (!reply || reply->format != 8) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
}

// Only queues the request; propertyBytes() collects the answer. The length is counted in 32-bit
// units, so 1024 asks for up to 4096 bytes.
xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t atom) {
    // 4 KiB is far more than any application name.
    return xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
}

// Cuts at the first NUL, since a property may carry a terminator or several strings. Text without
// a NUL comes back unchanged.
std::string trimmedAtNul(std::string text) {
    const auto end = text.find('\0');
    if (end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

} // namespace

// Decodes each sequence and checks the resulting code point, not just the bit patterns. E2 82 AC
// starts with 0x2, becomes 0x82 and then 0x20AC; that is at least 0x800, so it passes. Empty text
// is valid.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t codePoint = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // `least` is the smallest code point that needs this many bytes. C0 80 decodes to 0,
            // below 0x80, and is refused as overlong.
            length = 2, codePoint = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, codePoint = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            // Leads F5 to F7 get through here and fail the range check below: F5 80 80 80 gives
            // 0x140000, past 0x10FFFF.
            length = 4, codePoint = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // `i` is below the size here, so the subtraction cannot wrap. This check also keeps the
        // loop below from reading past the end of a cut-off sequence.
        if (text.size() - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < least || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Everything one run owns. The thread uses the connection and the wake descriptor without a lock,
// so a Session whose thread was started may be destroyed only after that thread is joined. When
// start() fails halfway, the destructor releases whatever was opened by then.
struct X11FocusWatcher::Session {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t activeWindowAtom = XCB_ATOM_NONE;
    // In order of preference.
    std::array<xcb_atom_t, 3> nameAtoms{};
    int wakeFd = -1;
    FocusReportGate gate;
    std::thread thread;
    // Set by the watcher thread itself before run(), so stop() can tell a call from inside the
    // listener. Until then it equals no running thread's id.
    std::atomic<std::thread::id> threadId;
    // The watcher thread's alone.
    xcb_window_t activeWindow = XCB_WINDOW_NONE;

    ~Session() {
        if (connection) {
            xcb_disconnect(connection);
        }
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }

    // The thread's body. It reports the current state once without waiting for a change, then
    // loops: drain the queued events, act on them, flush, and sleep only after a round that
    // changed nothing.
    void run() {
        followActiveWindow();
        reportName();
        const int displayFd = xcb_get_file_descriptor(connection);
        for (;;) {
            bool activeChanged = false;
            bool nameChanged = false;
            // The whole queue is drained before acting, so a burst of three name changes leads to
            // one reportName() call.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                take(*event, activeChanged, nameChanged);
                std::free(event);
            }
            // xcb_poll_for_event() returns null for an empty queue and for a broken connection
            // alike, so the two are told apart here.
            if (xcb_connection_has_error(connection)) {
                gate.report(FocusReport::unknown(
                    "The connection to the X display was lost, so the focused application is "
                    "unknown."));
                waitForStop();
                return;
            }
            if (activeChanged) {
                followActiveWindow();
            }
            if (activeChanged || nameChanged) {
                reportName();
            }
            // Requests without a reply sit in xcb's buffer. When the new active window is none, no
            // reply is awaited that would push out the deselection of the old one.
            xcb_flush(connection);
            // Reading replies may have queued further events without the socket being readable.
            if (activeChanged || nameChanged) {
                continue;
            }
            std::array<pollfd, 2> fds{{{displayFd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
        }
    }

    void take(const xcb_generic_event_t& event, bool& activeChanged, bool& nameChanged) {
        // The top bit marks events another client sent with SendEvent; masking it off treats them
        // like the server's own.
        switch (event.response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (notify.window == root && notify.atom == activeWindowAtom) {
                activeChanged = true;
            } else if (notify.window == activeWindow &&
                       (notify.atom == nameAtoms[0] || notify.atom == nameAtoms[1] ||
                        notify.atom == nameAtoms[2])) {
                nameChanged = true;
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            // The window is forgotten at once, without waiting for the root property to change, so
            // reportName() reports no name instead of asking about a dead window.
            if (notify.window == activeWindow) {
                activeWindow = XCB_WINDOW_NONE;
                nameChanged = true;
            }
            break;
        }
        default: // errors of requests about windows gone meanwhile among them
            break;
        }
    }

    // Makes `activeWindow` match the root property and moves the event selection along with it. A
    // missing or malformed property counts as no active window.
    void followActiveWindow() {
        xcb_generic_error_t* error = nullptr;
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, root, activeWindowAtom, XCB_ATOM_WINDOW, 0, 1),
            &error));
        std::free(error);
        xcb_window_t window = XCB_WINDOW_NONE;
        // The value length is in bytes, so 4 is one window id.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
        }
        if (window == activeWindow) {
            return;
        }
        if (activeWindow != XCB_WINDOW_NONE) {
            // Event masks are kept per client, so clearing this one affects no other program's
            // selection on the window.
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(connection, activeWindow, XCB_CW_EVENT_MASK, &none);
        }
        activeWindow = window;
        if (window != XCB_WINDOW_NONE) {
            // Before reading its name, so a name set in between is not missed.
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
        }
    }

    // Reports the first usable name of the active window. Without a window, or when none of the
    // three properties yields a name, the report is still "focused", with an empty optional.
    void reportName() {
        if (activeWindow == XCB_WINDOW_NONE) {
            gate.report(FocusReport::focused(std::nullopt));
            return;
        }
        // All three requests go out before the first reply is awaited, which costs about one round
        // trip instead of three.
        std::array<xcb_get_property_cookie_t, 3> cookies{};
        for (size_t i = 0; i < cookies.size(); ++i) {
            cookies[i] = askProperty(connection, activeWindow, nameAtoms[i]);
        }
        std::optional<std::string> name;
        for (size_t i = 0; i < cookies.size(); ++i) {
            std::string value = propertyBytes(connection, cookies[i]);
            if (name) {
                continue; // the reply is read all the same, or it would stay queued
            }
            // For "term\0Term\0" the first NUL is at 4, so substr(5) leaves "Term\0" and the trim
            // below gives "Term". Without any NUL there is no class part, and the value becomes
            // empty.
            if (i == 2) { // WM_CLASS: the instance, then the class, each ending in a NUL
                const auto end = value.find('\0');
                value = end == std::string::npos ? std::string() : value.substr(end + 1);
            }
            value = trimmedAtNul(std::move(value));
            if (!value.empty() && isValidUtf8(value)) {
                name = std::move(value);
            }
        }
        gate.report(FocusReport::focused(std::move(name)));
    }

    // After a lost connection only the wake descriptor is polled. stop() may have signalled it
    // already; nothing reads the counter, so it stays readable and the wait ends at once.
    void waitForStop() const {
        pollfd fd{wakeFd, POLLIN, 0};
        while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
    }
};

X11FocusWatcher::X11FocusWatcher(std::string display)
    : display_(std::move(display)) {}

X11FocusWatcher::~X11FocusWatcher() {
    stop();
}

// Returns an error text, or nothing once the thread is running. Until `session_` is assigned the
// local pointer owns the new session, so each early return closes what was opened.
std::optional<std::string> X11FocusWatcher::start(Listener listener) {
    stop();
    if (display_.empty()) {
        return "No X display is set (DISPLAY is empty), so the focused application cannot be "
               "known.";
    }
    auto session = std::make_unique<Session>();
    int screenNumber = 0;
    session->connection = xcb_connect(display_.c_str(), &screenNumber);
    if (xcb_connection_has_error(session->connection)) {
        return "Cannot connect to the X display \"" + display_ +
               "\", so the focused application cannot be known.";
    }
    // The screen number comes from the display name: ":0.1" gives 1, so the iterator advances
    // once. With too few screens `rem` runs down to 0.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(session->connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return "The X display \"" + display_ + "\" has no such screen.";
    }
    session->root = screens.data->root;
    session->activeWindowAtom = internAtom(session->connection, "_NET_ACTIVE_WINDOW");
    session->nameAtoms = {internAtom(session->connection, "_GTK_APPLICATION_ID"),
                          internAtom(session->connection, "_KDE_NET_WM_DESKTOP_FILE"),
                          XCB_ATOM_WM_CLASS};
    session->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session->wakeFd < 0) {
        return std::string("Cannot watch the X display: ") + std::strerror(errno) + ".";
    }
    // Selected before the thread first reads the active window, so a change in between arrives as
    // an event instead of being lost.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(session->connection, session->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(session->connection);
    // The gate needs its listener before the thread starts, because run() reports right away.
    session->gate.open(std::move(listener));
    // In place before the thread runs: its listener may stop the watcher.
    session_ = std::move(session);
    Session* const running = session_.get();
    session_->thread = std::thread([running] {
        running->threadId = std::this_thread::get_id();
        running->run();
    });
    return std::nullopt;
}

// Does nothing without a session. A call from the listener leaves `session_` in place, so a later
// stop() or the destructor can join the thread.
void X11FocusWatcher::stop() {
    if (!session_) {
        return;
    }
    session_->gate.close();
    const uint64_t one = 1;
    std::ignore = write(session_->wakeFd, &one, sizeof one);
    // From the watcher's own listener: the thread ends once the report returns; joined later.
    if (session_->threadId.load() == std::this_thread::get_id()) {
        return;
    }
    if (session_->thread.joinable()) {
        session_->thread.join();
    }
    // Only after the join, as the thread uses the connection and the wake descriptor to its end.
    session_.reset();
}

} // namespace brindlewave
