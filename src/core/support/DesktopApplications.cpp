/*
 * Chooses a terminal and a calculator by probing the application folders for known desktop
 * entries. Every call looks at the file system again, so the answer can change as packages come
 * and go.
 */
#include "DesktopApplications.h"

#include <array>
#include <string_view>
#include <unistd.h>

namespace brindlewave::desktop_applications {
namespace {

// The trailing slash is required, because entry names are appended directly.
constexpr std::array<std::string_view, 2> applicationFolders = {
    "/usr/share/applications/",
    "/usr/local/share/applications/",
};

// Entry order outranks folder order: the first entry is tried in both folders before the second is
// considered. The fallback comes back without a check that it exists, so callers can still receive
// a path to nothing.
template <std::size_t N>
std::string firstPresent(const std::array<std::string_view, N>& entries,
                         std::string_view fallback) {
    for (std::string_view entry : entries) {
        for (std::string_view folder : applicationFolders) {
            std::string path = std::string(folder).append(entry);
            if (::access(path.c_str(), R_OK) == 0) {
                return path;
            }
        }
    }
    return std::string(fallback);
}

} // namespace

std::string defaultTerminalPath() {
    constexpr std::array<std::string_view, 8> entries = {
        "org.gnome.Terminal.desktop", "org.gnome.Console.desktop",
        "org.kde.konsole.desktop",    "xfce4-terminal.desktop",
        "mate-terminal.desktop",      "lxterminal.desktop",
        "debian-xterm.desktop",       "xterm.desktop",
    };
    // Debian's alternatives link always names some installed terminal.
    return firstPresent(entries, "/usr/bin/x-terminal-emulator");
}

std::string defaultCalculatorPath() {
    constexpr std::array<std::string_view, 5> entries = {
        "org.gnome.Calculator.desktop", "org.kde.kcalc.desktop",
        "galculator.desktop",           "mate-calc.desktop",
        "qalculate-gtk.desktop",
    };
    return firstPresent(entries, "/usr/share/applications/org.gnome.Calculator.desktop");
}

} // namespace brindlewave::desktop_applications
