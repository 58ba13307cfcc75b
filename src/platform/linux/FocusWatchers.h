#pragma once

#include "engine/FocusWatcher.h"

#include <memory>
#include <string>

namespace brindlewave {

// What tells the kind of desktop session, as the environment has it.
struct SessionEnvironment {
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string currentDesktop; // XDG_CURRENT_DESKTOP, a colon-separated list
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string display;        // DISPLAY

    static SessionEnvironment ofThisProcess();
};

struct FocusWatcherChoice {
    // None where no watcher works on this desktop.
    std::shared_ptr<FocusWatcher> watcher;
    // Without a watcher: what would make rules limited to applications work, for the window.
    std::string reason;
};

// The focus watcher for this session's desktop.
FocusWatcherChoice chooseFocusWatcher(const SessionEnvironment& environment);

} // namespace brindlewave
