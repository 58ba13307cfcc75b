/*
 * Chooses how the focused application can be learned on this desktop, from four environment
 * variables captured beforehand. The session kind is settled first, then the compositor within
 * Wayland. A choice holds either a watcher, not yet started here, or a reason to show.
 */
#include "FocusWatchers.h"

#include "GnomeShellFocusWatcher.h"
#include "KWinFocusWatcher.h"
#include "WlrootsFocusWatcher.h"
#include "X11FocusWatcher.h"

#include <cstdlib>
#include <strings.h>

namespace brindlewave {

namespace {

// An unset variable and an empty one both become an empty string, so the tests below treat them
// alike.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool desktopIs(const std::string& currentDesktop, const char* name) {
    size_t begin = 0;
    while (begin <= currentDesktop.size()) {
        // The last entry has no colon, so find gives npos; without the bound, adding one would
        // wrap to zero and restart the search forever. For "ubuntu:GNOME" the entries are
        // characters 0 to 5 and 7 to 11.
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
    // A stated session type decides; WAYLAND_DISPLAY is consulted for the kind only when the type
    // is empty. A type other than "wayland" therefore leads to X11 even if that variable is set.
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
    // Their compositors keep the focus to themselves: a script of ours in KWin, our extension in
    // GNOME Shell, tells it (their start() says what is missing).
    if (desktopIs(environment.currentDesktop, "KDE")) {
        return {std::make_shared<KWinFocusWatcher>(), {}};
    }
    if (desktopIs(environment.currentDesktop, "GNOME")) {
        return {std::make_shared<GnomeShellFocusWatcher>(), {}};
    }
    // sway, Hyprland, river, labwc, Wayfire…: its start() says when the compositor lacks the
    // protocol.
    return {std::make_shared<WlrootsFocusWatcher>(environment.waylandDisplay), {}};
}

} // namespace brindlewave
