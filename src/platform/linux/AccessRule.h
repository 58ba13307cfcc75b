#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlewave {

// The system files that give the user at the seat the input access the program needs: a udev
// rule tagging uinput, keyboards and mice with uaccess, uinput loaded at boot, and a libinput
// quirk marking our virtual device as a built-in keyboard so touchpad disable-while-typing still
// sees the typing. Contents are fixed; the packaging folder holds the same bytes.
namespace AccessRule {

struct File {
    // Relative to the root folder the files go under ("/" on a real system).
    std::string_view path;
    std::string_view contents;
};

// Sorted before 73-seat-late.rules, which turns the uaccess tag into the seat user's ACL.
inline constexpr std::string_view udevRulePath = "etc/udev/rules.d/70-brindlewave.rules";
inline constexpr std::string_view udevRule =
    "# Brindlewave: the user at the seat may create the virtual input device and read keyboards\n"
    "# and mice. Written by brindlewave-access-helper; `brindlewave-access-helper remove`\n"
    "# deletes it.\n"
    "KERNEL==\"uinput\", SUBSYSTEM==\"misc\", TAG+=\"uaccess\", OPTIONS+=\"static_node=uinput\"\n"
    "SUBSYSTEM==\"input\", KERNEL==\"event[0-9]*\", ENV{ID_INPUT_KEYBOARD}==\"1\", "
    "TAG+=\"uaccess\"\n"
    "SUBSYSTEM==\"input\", KERNEL==\"event[0-9]*\", ENV{ID_INPUT_MOUSE}==\"1\", "
    "TAG+=\"uaccess\"\n";

inline constexpr std::string_view moduleLoadPath = "etc/modules-load.d/brindlewave.conf";
inline constexpr std::string_view moduleLoad = "# Brindlewave's virtual input device\n"
                                               "uinput\n";

// libinput reads every /usr/share/libinput/*.quirks but only one file under /etc, the admin's
// local-overrides.quirks, which is not ours to rewrite.
inline constexpr std::string_view quirksPath =
    "usr/share/libinput/50-brindlewave-virtual-input.quirks";
inline constexpr std::string_view quirks =
    "# Brindlewave's virtual input device types for the built-in keyboard: treat it as one, so\n"
    "# touchpad disable-while-typing keeps working.\n"
    "[Brindlewave virtual input]\n"
    "MatchName=Brindlewave virtual input\n"
    "MatchUdevType=keyboard\n"
    "AttrKeyboardIntegration=internal\n";

inline constexpr std::array<File, 3> files{{
    {udevRulePath, udevRule},
    {moduleLoadPath, moduleLoad},
    {quirksPath, quirks},
}};

// What went wrong, or nothing; empty means success.
struct [[nodiscard]] Result {
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

// Writes every file under `root`, each replaced atomically with mode 0644; missing folders are
// created with mode 0755. Running it again rewrites the same bytes.
Result install(const std::filesystem::path& root);
// Deletes exactly those files; ones already gone are fine, folders and other files stay.
Result remove(const std::filesystem::path& root);

} // namespace AccessRule

} // namespace brindlewave
