#include "FocusWatchers.h"

#include "WlrootsFocusWatcher.h"
#include "X11FocusWatcher.h"

#include <cstdlib>
#include <strings.h>

namespace brindlewave {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool desktopIs(const std::string& currentDesktop, const char* name) {
    size_t begin = 0;
    while (begin <= currentDesktop.size()) {
        const size_t end = std::min(currentDesktop.find(':', begin), currentDesktop.size());
        const std::string entry = currentDesktop.substr(begin, end - begin);
        if (strcasecmp(entry.c_str(), name) == 0) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

} // namespace

SessionEnvironment SessionEnvironment::ofThisProcess() {
    return {variable("XDG_SESSION_TYPE"), variable("XDG_CURRENT_DESKTOP"),
            variable("WAYLAND_DISPLAY"), variable("DISPLAY")};
}

FocusWatcherChoice chooseFocusWatcher(const SessionEnvironment& environment) {
    const bool wayland = environment.sessionType == "wayland" ||
                         (environment.sessionType.empty() && !environment.waylandDisplay.empty());
    if (!wayland) {
        if (environment.display.empty()) {
            return {nullptr, "No desktop session was found (neither WAYLAND_DISPLAY nor DISPLAY "
                             "is set), so rules limited to applications apply nowhere."};
        }
        return {std::make_shared<X11FocusWatcher>(environment.display), {}};
    }
    if (environment.waylandDisplay.empty()) {
        return {nullptr, "This Wayland session does not say its display (WAYLAND_DISPLAY is not "
                         "set), so rules limited to applications apply nowhere."};
    }
    if (desktopIs(environment.currentDesktop, "KDE")) {
        // KWinFocusWatcher goes here once it exists.
        return {nullptr, "Rules limited to applications do not work on KDE Plasma's Wayland "
                         "session yet; they do on Plasma's X11 session."};
    }
    if (desktopIs(environment.currentDesktop, "GNOME")) {
        // GnomeShellFocusWatcher goes here once it exists.
        return {nullptr, "Rules limited to applications do not work on GNOME's Wayland session "
                         "yet; they do on GNOME on Xorg."};
    }
    // sway, Hyprland, river, labwc, Wayfire…: its start() says when the compositor lacks the
    // protocol.
    return {std::make_shared<WlrootsFocusWatcher>(environment.waylandDisplay), {}};
}

} // namespace brindlewave
