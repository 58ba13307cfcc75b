// How soon the KWin focus watcher reports an activation, on a real headless KWin: from asking
// KWin (through a script) to activate one of two X11 windows, to the watcher's report. The floor is
// a bare round trip to the same KWin over the same bus (org.freedesktop.DBus.Peer.Ping).
// Prints `RESULT ` lines: the medians and their ratio.

#include "HeadlessDesktops.h"
#include "linux/KWinFocusWatcher.h"

#include <algorithm>
#include <cstdio>

using namespace brindlewave;
using namespace brindlewave::testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. An
// even count gives the upper of the two middle values: with 40 samples it is index 20, the 21st
// smallest. An empty list gives 0.
double medianMs(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    HeadlessKWin kwin;
    if (!kwin.error().empty()) {
        std::fprintf(stderr, "no KWin: %s\n", kwin.error().c_str());
        return 1;
    }
    // This window is asked for by the caption "first" but reported as the application "xmessage";
    // the other one uses "xfontsel" for both.
    kwin.startX11Client({"xmessage", "-name", "first", "brindlewave first"});
    kwin.startX11Client({"xfontsel"});

    // Declared before the watcher, whose callback refers to all three: locals are destroyed in
    // reverse order, so they outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, Clock::time_point>> reports;
    KWinFocusWatcher watcher(kwin.busAddress());
    if (auto error = watcher.start([&](const FocusReport& report) {
            std::lock_guard lock(mutex);
            // The time is taken here, in the callback, so the waiting thread's wake-up is not part
            // of the figure. A report without an application is kept as an empty name, which
            // matches neither window.
            reports.emplace_back(report.application.value_or(""), Clock::now());
            changed.notify_all();
        })) {
        std::fprintf(stderr, "the watcher did not start: %s\n", error->c_str());
        return 1;
    }
    // Looks only at the newest report, so it returns at once if that one already names the
    // application. Callers must therefore ask for a window other than the last one reported.
    auto waitForReport = [&](const std::string& application) -> std::optional<Clock::time_point> {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 5s, [&] {
                return !reports.empty() && reports.back().first == application;
            })) {
            return std::nullopt;
        }
        return reports.back().second;
    };
    // Both windows mapped and known to KWin before measuring.
    for (auto [caption, application] : {std::pair{"first", "xmessage"}, {"xfontsel", "xfontsel"}}) {
        bool shown = false;
        // An activation asked for before the window exists may have no effect, so it is repeated,
        // up to 50 times with 100 ms of waiting each.
        for (int i = 0; i < 50 && !shown; ++i) {
            kwin.activate(caption);
            std::unique_lock lock(mutex);
            shown = changed.wait_for(lock, 100ms, [&] {
                return !reports.empty() && reports.back().first == application;
            });
        }
        if (!shown) {
            std::fprintf(stderr, "%s never had focus\n", application);
            return 1;
        }
    }

    std::vector<double> watched;
    for (int i = 0; i < rounds; ++i) {
        // Alternating makes every round a real change of focus. The set-up ends on xfontsel, so
        // round 0 asks for "first" and no earlier report can satisfy its wait.
        const bool first = i % 2 == 0;
        // Started before the call, so handing the script to KWin counts towards the latency.
        const auto asked = Clock::now();
        if (!kwin.activate(first ? "first" : "xfontsel")) {
            std::fprintf(stderr, "round %d: KWin did not take the script\n", i);
            return 1;
        }
        auto reported = waitForReport(first ? "xmessage" : "xfontsel");
        if (!reported) {
            std::fprintf(stderr, "round %d: no report\n", i);
            return 1;
        }
        watched.push_back(std::chrono::duration<double, std::milli>(*reported - asked).count());
    }
    watcher.stop();

    BusPeer pinger(kwin.busAddress());
    std::vector<double> floor;
    for (int i = 0; i < rounds; ++i) {
        const auto asked = Clock::now();
        GVariant* reply =
            pinger.call("org.kde.KWin", "/", "org.freedesktop.DBus.Peer", "Ping", nullptr);
        // Read before the reply is checked and released, to time the round trip alone.
        const auto answered = Clock::now();
        if (reply == nullptr) {
            std::fprintf(stderr, "floor round %d: KWin did not answer\n", i);
            return 1;
        }
        g_variant_unref(reply);
        floor.push_back(std::chrono::duration<double, std::milli>(answered - asked).count());
    }

    const double median = medianMs(watched);
    const double floorMedian = medianMs(floor);
    std::printf("RESULT kwin focus report after an activation (median of %d): %.2f ms; floor (a "
                "bare round trip to KWin over the bus) %.2f ms; ratio %.2f\n",
                rounds, median, floorMedian, median / floorMedian);
    return 0;
}
