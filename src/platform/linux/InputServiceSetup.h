#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// Turns the installed input service on or off: the steps the access helper runs as root. The
// service's files (units, system user, udev rule, module list) come with the installation; this
// only makes systemd and udev act on them. Nothing here takes text from the caller.
namespace InputServiceSetup {

inline constexpr std::string_view socketUnit = "brindlewave-inputd.socket";
inline constexpr std::string_view serviceUnit = "brindlewave-inputd.service";
// A bare name: systemd-sysusers looks for it in its own root-owned folders only.
inline constexpr std::string_view sysusersFile = "brindlewave.conf";
// Relative to the root, like every path below.
inline constexpr std::string_view socketPath = "run/brindlewave/input.socket";
// Earlier versions wrote these: the rule tagged keyboards, mice and uinput `uaccess`, which let
// every program of the user at the seat read the keyboard; the module list now comes with the
// installation.
inline constexpr std::array<std::string_view, 2> legacyFiles{
    "etc/udev/rules.d/70-brindlewave.rules",
    "etc/modules-load.d/brindlewave.conf",
};
// Searched in this order; never $PATH, which would be the caller's.
inline constexpr std::array<std::string_view, 4> systemToolFolders{"/usr/sbin", "/usr/bin", "/sbin",
                                                                   "/bin"};

struct Options {
    std::filesystem::path root = "/";
    std::vector<std::filesystem::path> toolFolders{systemToolFolders.begin(),
                                                   systemToolFolders.end()};
};

struct [[nodiscard]] Result {
    // Empty on success; otherwise what failed and what was undone.
    std::string error;
    // What the user should still know either way, one sentence each.
    std::vector<std::string> notes;
    explicit operator bool() const { return error.empty(); }
};

// Deletes the legacy files, creates the system user, loads uinput, has udev re-read its rules
// for uinput and the input devices, and enables and starts the socket; then checks the socket
// listens. A failing step undoes the steps before it that can be undone (the socket); the system
// user and the loaded module stay, as they grant nothing by themselves.
Result install(const Options& options = {});
// Stops and disables the socket and the service, deletes the legacy files and has udev re-read
// its rules for the same devices. Every step is tried even after one fails.
Result remove(const Options& options = {});

} // namespace InputServiceSetup

} // namespace brindlewave
