/*
 * Follows the focused window through the wlr foreign toplevel protocol and reports its application
 * id to a listener. Starting connects and binds the manager on the caller's thread, then hands the
 * connection to a thread of its own. There, protocol callbacks only update the stored toplevels
 * and flags, and a report is made after the events read together have been dispatched. Stopping
 * closes the report gate, wakes the thread through an eventfd and joins it before the session is
 * freed.
 */
#include "WlrootsFocusWatcher.h"

#include "FocusReportGate.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>

namespace brindlewave {

namespace {

// The listeners below handle events up to this version, whose addition is `parent`. Raising it
// means adding handlers for any newer events first.
constexpr uint32_t highestManagerVersion = 3;

} // namespace

// One connection with everything its thread works on. Its address is the callbacks' user data, so
// a session must stay where it was allocated until the thread has ended.
struct WlrootsFocusWatcher::Session {
    struct Toplevel {
        Session* session = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        std::string appId;
        bool activated = false;
        // When it was last activated: the latest wins should two claim the focus at once.
        uint64_t activatedAt = 0;
    };

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    uint32_t managerName = 0;
    uint32_t managerVersion = 0;
    // Null before the bind and again once the compositor has sent `finished`, which is how run()
    // notices.
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    wl_callback* initialSync = nullptr;
    // Reports wait for the toplevels known at start.
    bool ready = false;
    // Reported once all events read together are taken: a closed window and the focus passing
    // to the next come together, and the moment between them is no change of focus.
    bool changed = false;
    // A list, because each element's address is its handle's user data and must survive other
    // toplevels coming and going.
    std::list<Toplevel> toplevels;
    uint64_t activations = 0;
    int wakeFd = -1;
    FocusReportGate gate;
    std::thread thread;
    // Atomic because the new thread sets it while stop() may read it from another.
    std::atomic<std::thread::id> threadId;

    // Also cleans up a session that start() gave up halfway, hence the checks. The proxies go
    // before the disconnect, since they belong to the display.
    ~Session() {
        for (Toplevel& toplevel : toplevels) {
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
        }
        if (initialSync) {
            wl_callback_destroy(initialSync);
        }
        if (manager) {
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }

    void reportFocus() {
        if (!ready || !changed) {
            return;
        }
        changed = false;
        const Toplevel* focused = nullptr;
        // Of two activated toplevels, numbered 3 and 5, the one with 5 is taken. With none
        // activated, or an empty application id, the report carries no application.
        for (const Toplevel& toplevel : toplevels) {
            if (toplevel.activated && (!focused || toplevel.activatedAt > focused->activatedAt)) {
                focused = &toplevel;
            }
        }
        gate.report(FocusReport::focused(focused && !focused->appId.empty()
                                             ? std::optional<std::string>(focused->appId)
                                             : std::nullopt));
    }

    // Reports the focus as unknown, then keeps the thread waiting until stop() signals the
    // eventfd. Nothing more is read from the display.
    void lost(const char* reason) {
        gate.report(FocusReport::unknown(reason));
        pollfd fd{wakeFd, POLLIN, 0};
        while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
    }

    void run() {
        const int displayFd = wl_display_get_fd(display);
        for (;;) {
            // Reading may only be prepared while the queue is empty, so events already queued are
            // dispatched, and reported, first. Once this succeeds, each way onward must either
            // read or cancel, or the prepared read stays open.
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) < 0) {
                    return lost(lostConnection);
                }
                reportFocus();
            }
            // EAGAIN only means the socket cannot take more at the moment, so it does not count as
            // a lost connection.
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                return lost(lostConnection);
            }
            std::array<pollfd, 2> fds{{{displayFd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0) {
                wl_display_cancel_read(display);
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Checked before the display, so a stop takes effect even when events are waiting.
            if (fds[1].revents != 0) {
                wl_display_cancel_read(display);
                return;
            }
            if (fds[0].revents == 0) {
                wl_display_cancel_read(display);
                continue;
            }
            // Reading ends the prepared read, even when it fails, so this path needs no cancel.
            if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
                return lost(lostConnection);
            }
            reportFocus();
            if (!manager) { // the compositor finished with us
                return lost("The compositor stopped telling which window has focus, so the "
                            "focused application is unknown.");
            }
        }
    }

    static constexpr const char* lostConnection =
        "The connection to the Wayland compositor was lost, so the focused application is "
        "unknown.";

    static Session& of(void* data) { return *static_cast<Session*>(data); }
    static Toplevel& toplevelOf(void* data) { return *static_cast<Toplevel*>(data); }

    static void global(void* data, wl_registry*, uint32_t name, const char* interface,
                       uint32_t version) {
        // The name and version are only noted here; start() binds after the roundtrip. A name
        // still 0 then means the manager was not announced.
        if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
            of(data).managerName = name;
            of(data).managerVersion = version;
        }
    }
    // Nothing to do, but libwayland aborts on an event whose handler is null, so the entry must be
    // filled. The same holds for the empty toplevel handlers.
    static void globalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener registryListener{global, globalRemove};

    static void initialSyncDone(void* data, wl_callback*, uint32_t) {
        Session& session = of(data);
        wl_callback_destroy(session.initialSync);
        session.initialSync = nullptr;
        // Setting both flags makes the first report happen even if no toplevel exists.
        session.ready = true;
        session.changed = true;
    }
    static constexpr wl_callback_listener initialSyncListener{initialSyncDone};

    static void toplevelAdded(void* data, zwlr_foreign_toplevel_manager_v1*,
                              zwlr_foreign_toplevel_handle_v1* handle) {
        Session& session = of(data);
        Toplevel& toplevel = session.toplevels.emplace_back();
        toplevel.session = &session;
        toplevel.handle = handle;
        // Attached inside this callback, before the handle's own first events are dispatched;
        // later, they would be missed.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, &toplevel);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        // Cleared so that ~Session() does not destroy the manager a second time.
        of(data).manager = nullptr;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevelAdded,
                                                                               finished};

    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
        // Only stored; the change counts once `done` arrives.
        toplevelOf(data).appId = appId ? appId : "";
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        Toplevel& toplevel = toplevelOf(data);
        const bool was = toplevel.activated;
        // Each event carries the full set of states, so activation is worked out from scratch. The
        // array's size is in bytes: 8 bytes hold two values.
        toplevel.activated = false;
        const auto* values = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
                toplevel.activated = true;
            }
        }
        // Only a change from inactive to active takes a new number. If the counter stands at 4,
        // the window gets 5 and keeps it when its state is sent again while active.
        if (toplevel.activated && !was) {
            toplevel.activatedAt = ++toplevel.session->activations;
        }
    }
    // The compositor's changes to a toplevel end in done.
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        toplevelOf(data).session->changed = true;
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        // Taken before the removal below, which frees the toplevel that leads to it.
        Session& session = *toplevelOf(data).session;
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        session.toplevels.remove_if([handle](const Toplevel& t) { return t.handle == handle; });
        session.changed = true;
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    // The order must match the protocol's event order, since libwayland calls handlers by
    // position.
    static constexpr zwlr_foreign_toplevel_handle_v1_listener toplevelListener{
        title, appId, outputEnter, outputLeave, state, done, closed, parent};
};

WlrootsFocusWatcher::WlrootsFocusWatcher(std::string display)
    : display_(std::move(display)) {}

WlrootsFocusWatcher::~WlrootsFocusWatcher() {
    stop();
}

// Returns nothing on success and otherwise a message for the user. Until the session is moved into
// session_, an early return destroys it along with its connection.
std::optional<std::string> WlrootsFocusWatcher::start(Listener listener) {
    stop();
    if (display_.empty()) {
        return "No Wayland display is set (WAYLAND_DISPLAY is empty), so the focused application "
               "cannot be known.";
    }
    auto session = std::make_unique<Session>();
    session->display = wl_display_connect(display_.c_str());
    if (!session->display) {
        return "Cannot connect to the Wayland display \"" + display_ +
               "\", so the focused application cannot be known.";
    }
    session->registry = wl_display_get_registry(session->display);
    wl_registry_add_listener(session->registry, &Session::registryListener, session.get());
    // Waits for the compositor's announced globals, which fill in managerName and managerVersion
    // during this call.
    if (wl_display_roundtrip(session->display) < 0) {
        return "The Wayland compositor did not answer, so the focused application cannot be "
               "known.";
    }
    if (session->managerName == 0) {
        return "This compositor does not tell other programs which window has focus (it lacks "
               "the wlr foreign toplevel management protocol), so rules cannot be limited to "
               "applications here.";
    }
    session->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        session->registry, session->managerName, &zwlr_foreign_toplevel_manager_v1_interface,
        std::min(session->managerVersion, highestManagerVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(session->manager, &Session::managerListener,
                                                  session.get());
    // The toplevels come right after the bind; the sync's answer comes after them.
    session->initialSync = wl_display_sync(session->display);
    wl_callback_add_listener(session->initialSync, &Session::initialSyncListener, session.get());
    session->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session->wakeFd < 0) {
        return std::string("Cannot watch the Wayland compositor: ") + std::strerror(errno) + ".";
    }
    // Sends the bind and sync requests, which until now were only buffered.
    wl_display_flush(session->display);
    // Opened before the thread starts, so the listener is in place for the first report.
    session->gate.open(std::move(listener));
    // In place before the thread runs: its listener may stop the watcher.
    session_ = std::move(session);
    // The thread keeps a pointer to the session itself and does not go through session_, which
    // belongs to the watcher.
    Session* const running = session_.get();
    session_->thread = std::thread([running] {
        running->threadId = std::this_thread::get_id();
        running->run();
    });
    return std::nullopt;
}

void WlrootsFocusWatcher::stop() {
    if (!session_) {
        return;
    }
    // Closed before the wake-up, so the gate is already shut while the thread is finishing.
    session_->gate.close();
    const uint64_t one = 1;
    // Nothing reads the eventfd back, so it stays readable and ends whichever poll the thread
    // reaches next, in run() or in lost().
    std::ignore = write(session_->wakeFd, &one, sizeof one);
    // From the watcher's own listener: the thread ends once the report returns; joined later.
    if (session_->threadId.load() == std::this_thread::get_id()) {
        // A thread cannot join itself. session_ is kept, so a later stop() from another thread, or
        // the destructor, finds it and joins.
        return;
    }
    if (session_->thread.joinable()) {
        session_->thread.join();
    }
    // Only after the join, because the thread uses the session up to its last step.
    session_.reset();
}

} // namespace brindlewave
