#include "linux/LinuxPermissionProbe.h"

#include "support/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brindlewave {

namespace {

// Returns the child's id, or -1 when it could not start. The environment is passed as it is:
// pkexec clears it itself and needs nothing from it to find the session's polkit agent.
pid_t spawnHelper(const std::string& pkexecPath, const std::string& helperPath, const char* verb) {
    if (pkexecPath.empty() || helperPath.empty() || ::access(pkexecPath.c_str(), X_OK) != 0) {
        return -1;
    }
    // The calling thread may block signals (the event tap's does); the child starts clean.
    child_process::SpawnRequest request;
    request.path = pkexecPath;
    request.arguments = {helperPath, verb};
    return child_process::spawn(request).pid;
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

LinuxPermissionProbe::LinuxPermissionProbe(DesktopServices& desktop, Options options)
    : desktop_(desktop)
    , options_(std::move(options)) {
    if (options_.helperPath.empty()) {
        options_.helperPath = defaultHelperPath();
    }
}

std::string LinuxPermissionProbe::defaultHelperPath() {
    if (const char* fromEnvironment = std::getenv("BRINDLEWAVE_ACCESS_HELPER");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto sibling = program.parent_path() / "brindlewave-access-helper";
        if (::access(sibling.c_str(), X_OK) == 0) {
            return sibling.string();
        }
    }
    return BRINDLEWAVE_ACCESS_HELPER_INSTALLED_PATH;
}

bool LinuxPermissionProbe::isAccessibilityTrusted() const {
    return LinuxInputAccess::canWriteUinput(options_.uinputPath) &&
           LinuxInputAccess::canReadInputDevices(options_.inputDirectory);
}

bool LinuxPermissionProbe::isAccessibilityTrustedWithPrompt() {
    if (isAccessibilityTrusted()) {
        return true;
    }
    startGrant();
    return isAccessibilityTrusted();
}

bool LinuxPermissionProbe::isInputMonitoringGranted() const {
    return LinuxInputAccess::canReadInputDevices(options_.inputDirectory);
}

void LinuxPermissionProbe::requestInputMonitoring() {
    if (!isInputMonitoringGranted()) {
        startGrant();
    }
}

void LinuxPermissionProbe::openAccessibilityHelp() {
    (void)desktop_.openURL(options_.helpURI);
}

void LinuxPermissionProbe::openInputMonitoringHelp() {
    (void)desktop_.openURL(options_.helpURI);
}

void LinuxPermissionProbe::resetAccessibility() {
    const pid_t pid = spawnHelper(options_.pkexecPath, options_.helperPath, "remove");
    if (pid > 0) {
        reap(pid);
    }
}

void LinuxPermissionProbe::startGrant() {
    // Asking again while the password dialog is up would stack a second dialog behind it.
    if (grantRunning_->exchange(true)) {
        return;
    }
    const pid_t pid = spawnHelper(options_.pkexecPath, options_.helperPath, "install");
    if (pid < 0) {
        grantRunning_->store(false);
        return;
    }
    // Detached: the dialog may stay up for as long as the user likes, and neither the probe's
    // end nor quitting should wait for it.
    try {
        std::thread([pid, running = grantRunning_] {
            reap(pid);
            running->store(false);
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the next prompt would never start; wait here instead.
        reap(pid);
        grantRunning_->store(false);
    }
}

} // namespace brindlewave
