#include "linux/LinuxPermissionProbe.h"

#include "support/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brindlewave {

namespace {

namespace fs = std::filesystem;

// Empty when `path`, every folder above it and, through symbolic links, what they point to
// belong to root or `owner` and nobody else may change them. A folder others may write to is
// fine with the sticky bit, which keeps them from renaming or deleting what is not theirs.
std::string whyUntrusted(const fs::path& path, uid_t owner) {
    if (!path.is_absolute()) {
        return path.string() + " is not an absolute path";
    }
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) {
        return path.string() + " is not installed (" + error.message() + ")";
    }
    for (const fs::path& checked : {path, real}) {
        fs::path component;
        for (const fs::path& part : checked) {
            component /= part;
            struct stat status {};
            if (::lstat(component.c_str(), &status) != 0) {
                return "cannot inspect " + component.string() + ": " + std::strerror(errno);
            }
            if (status.st_uid != 0 && status.st_uid != owner) {
                return component.string() + " does not belong to root";
            }
            const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            if (S_ISDIR(status.st_mode) && othersWrite && (status.st_mode & S_ISVTX) == 0) {
                return "other users may change the folder " + component.string();
            }
            if (S_ISREG(status.st_mode) && othersWrite) {
                return "other users may change " + component.string();
            }
        }
    }
    struct stat status {};
    if (::stat(real.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & S_IXUSR) == 0) {
        return path.string() + " is not a program";
    }
    return {};
}

std::string describeHelperExit(int status) {
    if (!WIFEXITED(status)) {
        return "The access helper was stopped before it finished.";
    }
    // pkexec's own statuses: the dialog was dismissed, or authorization failed.
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case 126:
        return "The password dialog was dismissed.";
    case 127:
        return "The administrator password was not accepted, or this user may not change input "
               "access.";
    default:
        return "The access helper could not change input access; its messages say why.";
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

} // namespace

void LinuxPermissionProbe::GrantState::setLastError(std::string error) {
    std::lock_guard lock(mutex);
    lastError = std::move(error);
}

LinuxPermissionProbe::LinuxPermissionProbe(DesktopServices& desktop, Options options)
    : desktop_(desktop)
    , options_(std::move(options)) {
    if (options_.helperPath.empty()) {
        options_.helperPath = installedHelperPath();
    }
}

std::string LinuxPermissionProbe::installedHelperPath() {
    return BRINDLEWAVE_ACCESS_HELPER_INSTALLED_PATH;
}

bool LinuxPermissionProbe::isDirectMode() const {
    return LinuxInputAccess::canWriteUinput(options_.uinputPath) &&
           LinuxInputAccess::canReadInputDevices(options_.inputDirectory);
}

InputServiceStatus LinuxPermissionProbe::serviceStatus() const {
    return options_.checkService ? options_.checkService() : InputServiceStatus{};
}

std::string LinuxPermissionProbe::lastError() const {
    std::lock_guard lock(grant_->mutex);
    return grant_->lastError;
}

bool LinuxPermissionProbe::hasInputAccess() const {
    return isDirectMode() || serviceStatus().state == InputServiceStatus::State::serving;
}

bool LinuxPermissionProbe::isAccessibilityTrusted() const {
    return hasInputAccess();
}

bool LinuxPermissionProbe::isAccessibilityTrustedWithPrompt() {
    if (isDirectMode()) {
        return true;
    }
    const InputServiceStatus status = serviceStatus();
    switch (status.state) {
    case InputServiceStatus::State::serving:
        return true;
    case InputServiceStatus::State::refused:
        grant_->setLastError("The input service does not serve this user: " + status.reason);
        return false;
    case InputServiceStatus::State::notInstalled:
    case InputServiceStatus::State::notRunning:
        break;
    }
    startGrant();
    return hasInputAccess();
}

bool LinuxPermissionProbe::isInputMonitoringGranted() const {
    return hasInputAccess();
}

void LinuxPermissionProbe::requestInputMonitoring() {
    (void)isAccessibilityTrustedWithPrompt();
}

void LinuxPermissionProbe::openAccessibilityHelp() {
    (void)desktop_.openURL(options_.helpURI);
}

void LinuxPermissionProbe::openInputMonitoringHelp() {
    (void)desktop_.openURL(options_.helpURI);
}

void LinuxPermissionProbe::resetAccessibility() {
    const pid_t pid = spawnHelper("remove");
    if (pid > 0) {
        grant_->setLastError(describeHelperExit(reap(pid)));
    }
}

pid_t LinuxPermissionProbe::spawnHelper(const char* verb) {
    if (::access(options_.pkexecPath.c_str(), X_OK) != 0) {
        grant_->setLastError("pkexec is not installed, so Brindlewave cannot ask for the "
                             "administrator password.");
        return -1;
    }
    if (std::string why = whyUntrusted(options_.helperPath, options_.helperOwner); !why.empty()) {
        grant_->setLastError("Brindlewave will not run its access helper as root: " + why +
                             ". Install Brindlewave from its package or with `sudo make "
                             "install`.");
        return -1;
    }
    // The environment is passed as it is: pkexec clears it itself and needs nothing from it to
    // find the session's polkit agent. The calling thread may block signals (the event tap's
    // does); the child starts clean.
    child_process::SpawnRequest request;
    request.path = options_.pkexecPath;
    request.arguments = {options_.helperPath, verb};
    const child_process::Spawned spawned = child_process::spawn(request);
    if (spawned.pid < 0) {
        grant_->setLastError(std::string("cannot run pkexec: ") + std::strerror(spawned.error));
        return -1;
    }
    grant_->setLastError({});
    return spawned.pid;
}

void LinuxPermissionProbe::startGrant() {
    // Asking again while the password dialog is up would stack a second dialog behind it.
    if (grant_->running.exchange(true)) {
        return;
    }
    const pid_t pid = spawnHelper("install");
    if (pid < 0) {
        grant_->running.store(false);
        return;
    }
    // Detached: the dialog may stay up for as long as the user likes, and neither the probe's
    // end nor quitting should wait for it.
    try {
        std::thread([pid, grant = grant_] {
            grant->setLastError(describeHelperExit(reap(pid)));
            grant->running.store(false);
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the next prompt would never start; wait here instead.
        grant_->setLastError(describeHelperExit(reap(pid)));
        grant_->running.store(false);
    }
}

} // namespace brindlewave
