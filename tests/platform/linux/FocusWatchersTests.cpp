/*
 * Checks which focus watcher chooseFocusWatcher picks for a session described by a few strings.
 * Each table row pairs an environment with the expected watcher, and kindOf turns the returned
 * pointer into a Kind by its dynamic type so that the two can be compared. The test never calls
 * start on a watcher; only the choice and its reason are examined.
 */
#include "linux/FocusWatchers.h"
#include "linux/GnomeShellFocusWatcher.h"
#include "linux/KWinFocusWatcher.h"
#include "linux/WlrootsFocusWatcher.h"
#include "linux/X11FocusWatcher.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

enum class Kind { none, x11, wlroots, kwin, gnomeShell };

struct ChoiceCase {
    const char* label;
    SessionEnvironment environment;
    Kind expected;
    // Read only when expected is none; the other rows leave it empty because a successful choice
    // must give no reason.
    const char* reasonMentions;
};

// A null pointer and a watcher of a class not tried here both come back as none.
Kind kindOf(const std::shared_ptr<FocusWatcher>& watcher) {
    if (!watcher) {
        return Kind::none;
    }
    if (dynamic_cast<X11FocusWatcher*>(watcher.get())) {
        return Kind::x11;
    }
    if (dynamic_cast<KWinFocusWatcher*>(watcher.get())) {
        return Kind::kwin;
    }
    if (dynamic_cast<GnomeShellFocusWatcher*>(watcher.get())) {
        return Kind::gnomeShell;
    }
    return dynamic_cast<WlrootsFocusWatcher*>(watcher.get()) ? Kind::wlroots : Kind::none;
}

TEST(FocusWatchers, ChoosesByTheSessionAndDesktop) {
    const ChoiceCase cases[] = {
        {"X11 session", {"x11", "XFCE", "", ":0"}, Kind::x11, ""},
        {"X11 GNOME is X11 all the same", {"x11", "ubuntu:GNOME", "", ":1"}, Kind::x11, ""},
        {"no session type, only DISPLAY", {"", "", "", ":0"}, Kind::x11, ""},
        {"sway", {"wayland", "sway", "wayland-1", ":0"}, Kind::wlroots, ""},
        {"no session type, WAYLAND_DISPLAY",
         {"", "Hyprland", "wayland-0", ":0"},
         Kind::wlroots,
         ""},
        {"Plasma on Wayland", {"wayland", "KDE", "wayland-0", ":1"}, Kind::kwin, ""},
        {"GNOME on Wayland, in a list",
         {"wayland", "ubuntu:GNOME", "wayland-0", ":0"},
         Kind::gnomeShell,
         ""},
        {"Wayland without its display",
         {"wayland", "sway", "", ":0"},
         Kind::none,
         "WAYLAND_DISPLAY"},
        {"no display at all", {"tty", "", "", ""}, Kind::none, "DISPLAY"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.label);
        const FocusWatcherChoice choice = chooseFocusWatcher(c.environment);
        EXPECT_EQ(kindOf(choice.watcher), c.expected);
        // With session type wayland and no Wayland display, the row's DISPLAY of :0 must not lead
        // to the X11 watcher: the result is none, with WAYLAND_DISPLAY in the reason.
        if (c.expected == Kind::none) {
            EXPECT_NE(choice.reason.find(c.reasonMentions), std::string::npos) << choice.reason;
        } else {
            EXPECT_EQ(choice.reason, "");
        }
    }
}

} // namespace
} // namespace brindlewave
