#pragma once

#include "actions/DesktopServices.h"
#include "linux/LinuxInputAccess.h"
#include "permissions/PermissionProbe.h"

#include <atomic>
#include <memory>
#include <string>

namespace brindlewave {

// Both permissions come from the same access: Accessibility is writing uinput and grabbing the
// input devices, Input Monitoring is reading them. Granting runs the access helper through
// pkexec, which installs a udev rule giving the user at the seat that access; the help is the
// README's permission section, for desktops without pkexec or a polkit agent.
class LinuxPermissionProbe final : public PermissionProbe {
public:
    struct Options {
        // Opened by both help calls.
        std::string helpURI;
        // Empty: defaultHelperPath().
        std::string helperPath;
        std::string pkexecPath = "/usr/bin/pkexec";
        std::string uinputPath = LinuxInputAccess::defaultUinputPath;
        std::string inputDirectory = LinuxInputAccess::defaultInputDirectory;
    };

    // `desktop` must outlive the probe.
    LinuxPermissionProbe(DesktopServices& desktop, Options options);

    // $BRINDLEWAVE_ACCESS_HELPER when set (development), else the helper next to the running
    // program (the build tree), else the installed one, the only path the polkit policy names.
    static std::string defaultHelperPath();

    bool isAccessibilityTrusted() const override;
    // Starts the helper without waiting for the password dialog and returns the state as it is
    // now; the permission manager's poll sees the grant arrive. One helper at a time.
    bool isAccessibilityTrustedWithPrompt() override;
    bool isInputMonitoringGranted() const override;
    void requestInputMonitoring() override;
    void openAccessibilityHelp() override;
    void openInputMonitoringHelp() override;
    void resetAccessibility() override;

    // A grant started by the prompt is still waiting for pkexec.
    bool isGrantRunning() const { return grantRunning_->load(); }

private:
    void startGrant();

    DesktopServices& desktop_;
    Options options_;
    // Shared with the thread that reaps the helper, which may outlive the probe.
    std::shared_ptr<std::atomic<bool>> grantRunning_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace brindlewave
