#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brindlewave {

// What a focus watcher says: the focused window's application as the desktop names it (a Wayland
// app_id, an X11 WM_CLASS or GTK application id, a desktop entry id), none when nothing has
// focus; or that it can no longer tell, and why.
struct FocusReport {
    bool isKnown = true;
    std::optional<std::string> application;
    // Why no focus is known, in a sentence for the window; empty while it is known.
    std::string reason;

    static FocusReport focused(std::optional<std::string> application) {
        return {true, std::move(application), {}};
    }
    static FocusReport unknown(std::string reason) {
        return {false, std::nullopt, std::move(reason)};
    }

    friend bool operator==(const FocusReport&, const FocusReport&) = default;
};

// Which application has focus, for rules scoped to applications: one kind per desktop (X11, KDE
// Plasma, GNOME Shell, wlroots compositors), each without polling.
class FocusWatcher {
public:
    using Listener = std::function<void(const FocusReport& report)>;

    virtual ~FocusWatcher() = default;

    // Starts watching: the current focus is reported soon after, then each change, on a thread
    // of the watcher's. Returns why it cannot watch here (a sentence for the window), or nothing
    // once it watches.
    virtual std::optional<std::string> start(Listener listener) = 0;
    // Any thread. Returns once no report is under way; none comes after.
    virtual void stop() = 0;
};

} // namespace brindlewave
