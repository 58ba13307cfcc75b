#pragma once

#include "linux/BusFocusWatcher.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brindlewave {

// The extension that tells us GNOME Shell's focus, as installed and enabled.
inline constexpr const char* kGnomeShellExtensionUuid = "brindlewave-focus@brindlewave.org";
// The name it calls: an extension cannot know our connection's unique name.
inline constexpr const char* kGnomeShellFocusBusName = "org.brindlewave.Focus";

// The focus on GNOME Shell: our extension calls us on each change of the focused window, and when
// we appear on the bus. Needs the extension enabled; holds org.brindlewave.Focus meanwhile.
class GnomeShellFocusWatcher final : public BusFocusWatcher {
public:
    // `busAddress` empty: the session bus.
    explicit GnomeShellFocusWatcher(std::string busAddress = {});
    ~GnomeShellFocusWatcher() override;

private:
    std::optional<std::string> prepare(GDBusConnection* connection) override;
    std::string ownerLostReason() const override;
};

struct GnomeShellExtensionInstall {
    // Where the extension comes from; empty: the installed copy, or this build's source.
    std::filesystem::path from;
    // The user's data folder; empty: $XDG_DATA_HOME or ~/.local/share.
    std::filesystem::path dataHome;
    // Empty: the session bus.
    std::string busAddress;
};

// Copies the extension to the user's GNOME Shell extensions and enables it. Returns why that
// failed, or nothing. GNOME Shell on Wayland loads a newly installed extension only at the next
// log-in (it is enabled then); on X11 restarting the shell (Alt+F2, r) is enough.
std::optional<std::string> installGnomeShellExtension(const GnomeShellExtensionInstall& how = {});

} // namespace brindlewave
