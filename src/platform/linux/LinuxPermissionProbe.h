#pragma once

#include "actions/DesktopServices.h"
#include "linux/InputServiceStatus.h"
#include "linux/LinuxInputAccess.h"
#include "permissions/PermissionProbe.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace brindlewave {

// Both permissions are input access, which the program has in one of two ways: directly, when
// the process itself may write uinput and read an input device (root, the `input` group with
// uinput access), or through the input service, when it is installed, running and serves this
// user. Granting runs the access helper through pkexec, which installs and starts the service;
// the help is the README's permission section, for desktops without pkexec or a polkit agent.
class LinuxPermissionProbe final : public PermissionProbe {
public:
    struct Options {
        // Opened by both help calls.
        std::string helpURI;
        // Asks the service how it answers this user. Called on the main thread at every
        // permission poll, so it must answer at once. Empty: as if the service were not installed.
        std::function<InputServiceStatus()> checkService;
        // Empty: installedHelperPath(). pkexec runs it as root, so it is refused unless it and
        // every folder above it belong to `helperOwner` or root and only they can change them.
        std::string helperPath;
        // Root; tests, which cannot make root-owned files, give their own user.
        uid_t helperOwner = 0;
        std::string pkexecPath = "/usr/bin/pkexec";
        std::string uinputPath = LinuxInputAccess::defaultUinputPath;
        std::string inputDirectory = LinuxInputAccess::defaultInputDirectory;
    };

    // `desktop` must outlive the probe.
    LinuxPermissionProbe(DesktopServices& desktop, Options options);

    // Where the installation puts the helper: the only path the polkit policy names.
    static std::string installedHelperPath();

    // The process may use the devices itself, so the engine runs in it.
    bool isDirectMode() const;
    InputServiceStatus serviceStatus() const;
    // Why the last grant or reset did not happen or failed, for the user; empty when it worked
    // or none ran yet.
    std::string lastError() const override;

    bool isAccessibilityTrusted() const override;
    // Starts the helper without waiting for the password dialog and returns the state as it is
    // now; the permission manager's poll sees the grant arrive. One helper at a time. A service
    // that refuses this user starts no helper: installing it again would not change its answer.
    bool isAccessibilityTrustedWithPrompt() override;
    bool isInputMonitoringGranted() const override;
    void requestInputMonitoring() override;
    void openAccessibilityHelp() override;
    void openInputMonitoringHelp() override;
    void resetAccessibility() override;

    // A grant started by the prompt is still waiting for pkexec.
    bool isGrantRunning() const { return grant_->running.load(); }

private:
    // Shared with the thread that reaps the helper, which may outlive the probe.
    struct GrantState {
        std::atomic<bool> running{false};
        mutable std::mutex mutex;
        std::string lastError;
        void setLastError(std::string error);
    };

    bool hasInputAccess() const;
    void startGrant();
    // The child's id, or -1 with lastError set.
    pid_t spawnHelper(const char* verb);

    DesktopServices& desktop_;
    Options options_;
    std::shared_ptr<GrantState> grant_ = std::make_shared<GrantState>();
};

} // namespace brindlewave
