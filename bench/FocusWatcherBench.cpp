// How soon the X11 focus watcher reports a change of the active window, beside the floor of a
// bare client hearing the same property change on the same private Xvfb.
#include "PrivateXServer.h"
#include "linux/X11FocusWatcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

using namespace brindlewave;
using Clock = std::chrono::steady_clock;

namespace {

// Changes per call of either measuring function; the three rounds in main make 3 x 200 = 600
// samples for each median.
constexpr int changes = 200;

// The 0 (only_if_exists) has the server create an atom it does not know yet, as on a fresh server.
// Without a reply the result is XCB_ATOM_NONE, and free accepts the null.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The server handles one connection's requests in order, so once this reply is here everything
// sent before it has taken effect. The focus it names is not used.
void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Works on its own copy, so the caller's order is kept. For an even count it takes the upper of
// the middle two: index 300 of 600. The samples must not be empty, which main checks first.
double medianNanoseconds(std::vector<Clock::duration> samples) {
    std::sort(samples.begin(), samples.end());
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(samples[samples.size() / 2]).count());
}

// Plays the window manager's part: it owns two windows with different application ids and names
// one of them as active on the root window.
struct Manager {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    std::vector<xcb_window_t> windows;

    explicit Manager(const std::string& display) {
        int screen = 0;
        connection = xcb_connect(display.c_str(), &screen);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
        const xcb_atom_t gtkId = internAtom(connection, "_GTK_APPLICATION_ID");
        const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
        for (const char* name : {"org.example.First", "org.example.Second"}) {
            const xcb_window_t window = xcb_generate_id(connection);
            // An input-only window shows nothing, and these are not mapped either: they are there
            // to carry the application id.
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, gtkId, utf8, 8,
                                static_cast<uint32_t>(std::strlen(name)), name);
            windows.push_back(window);
        }
        // Other connections read these windows, so the server must have created them before the
        // constructor returns.
        sync(connection);
    }
    ~Manager() { xcb_disconnect(connection); }

    void activate(xcb_window_t window) const {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, activeWindow, XCB_ATOM_WINDOW,
                            32, 1, &window);
        // xcb keeps requests in a buffer; without the flush the change might not be sent, and the
        // listener would wait for it without end.
        xcb_flush(connection);
    }
};

// The same change heard by a client that does nothing else.
std::vector<Clock::duration> measureFloor(const std::string& display, const Manager& manager) {
    int screen = 0;
    xcb_connection_t* listener = xcb_connect(display.c_str(), &screen);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(listener, manager.root, XCB_CW_EVENT_MASK, &mask);
    // The change comes over another connection, so the event mask must be in force first.
    // Otherwise the first change could pass unheard and xcb_wait_for_event would block.
    sync(listener);
    std::vector<Clock::duration> samples;
    for (int i = 0; i < changes; ++i) {
        const auto begin = Clock::now();
        manager.activate(manager.windows[static_cast<size_t>(i) % 2]);
        for (;;) {
            xcb_generic_event_t* event = xcb_wait_for_event(listener);
            if (!event) {
                std::fprintf(stderr, "the floor's connection broke\n");
                xcb_disconnect(listener);
                return {};
            }
            // The mask clears the top bit, which marks events sent by another client. Changes of
            // the root's other properties are passed over.
            const bool heard =
                (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == manager.activeWindow;
            std::free(event);
            if (heard) {
                break;
            }
        }
        samples.push_back(Clock::now() - begin);
    }
    xcb_disconnect(listener);
    return samples;
}

std::vector<Clock::duration> measureWatcher(const std::string& display, const Manager& manager) {
    // The callback refers to these four, so they are declared before the watcher and destroyed
    // after it.
    std::mutex mutex;
    std::condition_variable arrived;
    int reports = 0;
    Clock::time_point reportedAt;
    // Gives the watcher an active window to find when it starts; the sync makes sure that the
    // server has it by then.
    manager.activate(manager.windows[0]);
    sync(manager.connection);
    X11FocusWatcher watcher(display);
    const auto failure = watcher.start([&](const FocusReport&) {
        // The time is taken before the lock, so that waiting for the mutex does not count as
        // delay.
        const auto now = Clock::now();
        const std::lock_guard lock(mutex);
        ++reports;
        reportedAt = now;
        arrived.notify_all();
    });
    if (failure) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return {};
    }
    std::vector<Clock::duration> samples;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return reports == 1; }); // the focus at start
    for (int i = 0; i < changes; ++i) {
        // The callback needs the mutex to report. A report that comes before wait_for is not lost,
        // because the predicate is checked before any waiting.
        lock.unlock();
        const auto begin = Clock::now();
        // Window 0 is active at the start, so change 0 picks window 1, change 1 picks window 0,
        // and so on: each change names a different window from the one before.
        manager.activate(manager.windows[static_cast<size_t>(i + 1) % 2]);
        lock.lock();
        // One report for the start and one for each change so far: after change 0 the count must
        // be 2. The test is for equality, so the watcher has to report exactly once per change.
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return reports == i + 2; })) {
            std::fprintf(stderr, "no report for change %d\n", i);
            return {};
        }
        samples.push_back(reportedAt - begin);
    }
    // A callback still waiting for the mutex can then finish while the watcher stops.
    lock.unlock();
    watcher.stop();
    return samples;
}

} // namespace

int main() {
    if (!testing::programOnPath("Xvfb")) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 1;
    }
    testing::PrivateXServer server;
    if (const std::string failure = server.start(); !failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    // Declared after the server, so its connection is closed before the server object is
    // destroyed.
    Manager manager(server.display());
    // Alternated so that neither gets a warmer server.
    std::vector<Clock::duration> floor, watcher;
    for (int round = 0; round < 3; ++round) {
        const auto f = measureFloor(server.display(), manager);
        const auto w = measureWatcher(server.display(), manager);
        if (f.empty() || w.empty()) {
            return 1; // the server ends with its object
        }
        floor.insert(floor.end(), f.begin(), f.end());
        watcher.insert(watcher.end(), w.begin(), w.end());
    }
    const double value = medianNanoseconds(watcher);
    const double base = medianNanoseconds(floor);
    std::printf("RESULT x11 focus change to report (median of %zu): %.1f ns; floor (a bare client "
                "hearing the same property change) %.1f ns; ratio %.2f\n",
                watcher.size(), value, base, value / base);
    return 0;
}
