#pragma once

#include "linux/BusFocusWatcher.h"

#include <filesystem>
#include <string>

namespace brindlewave {

// The focus on KDE Plasma (5.27 and 6), X11 or Wayland: a KWin script of ours, loaded through
// KWin's scripting interface, calls us back on each window activation with the window's desktop
// file name, or its resource class when it has none. When KWin restarts the focus is unknown until
// the new KWin has taken the script again.
class KWinFocusWatcher final : public BusFocusWatcher {
public:
    // `busAddress` empty: the session bus.
    explicit KWinFocusWatcher(std::string busAddress = {});
    ~KWinFocusWatcher() override;

    // The script KWin runs, calling `busName` back; public for its test.
    static std::string script(const std::string& busName);

private:
    std::optional<std::string> prepare(GDBusConnection* connection) override;
    void trustedOwnerAppeared(GDBusConnection* connection) override;
    void finish(GDBusConnection* connection) override;
    std::string ownerLostReason() const override;

    std::optional<std::string> loadScript(GDBusConnection* connection);
    void tryReload();
    void removeScriptFile();

    // The watcher's thread only.
    std::filesystem::path scriptFolder_;
    std::string pluginName_;
    bool loaded_ = false;
    GDBusConnection* connection_ = nullptr;
    // The restarted KWin being asked again, and how often it was.
    std::string owner_;
    int reloadTries_ = 0;
    GSource* reloadSource_ = nullptr;
};

} // namespace brindlewave
