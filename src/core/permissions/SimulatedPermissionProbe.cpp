/*
 * Plays the system's side of the permissions from two flags that setters flip by hand. The
 * queries, prompts, requests, help openings and resets append to one call log, which is read back
 * through calls() and callCount(). Flags, switches, hook and log sit behind one non-recursive
 * mutex, so methods that already hold it append directly; going through record(), which locks
 * again, would deadlock.
 */
#include "SimulatedPermissionProbe.h"

#include <algorithm>

namespace brindlewave {

SimulatedPermissionProbe::SimulatedPermissionProbe(bool isAccessibilityTrusted,
                                                   bool isInputMonitoringGranted)
    : isAccessibilityTrusted_(isAccessibilityTrusted)
    , isInputMonitoringGranted_(isInputMonitoringGranted) {}

void SimulatedPermissionProbe::setAccessibilityTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    isAccessibilityTrusted_ = trusted;
}

void SimulatedPermissionProbe::setInputMonitoringGranted(bool granted) {
    std::lock_guard lock(mutex_);
    isInputMonitoringGranted_ = granted;
}

void SimulatedPermissionProbe::setPromptGrantsAccessibility(bool grants) {
    std::lock_guard lock(mutex_);
    promptGrantsAccessibility_ = grants;
}

void SimulatedPermissionProbe::setRequestGrantsInputMonitoring(bool grants) {
    std::lock_guard lock(mutex_);
    requestGrantsInputMonitoring_ = grants;
}

void SimulatedPermissionProbe::setResetHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    resetHook_ = std::move(hook);
}

bool SimulatedPermissionProbe::isAccessibilityTrusted() const {
    std::lock_guard lock(mutex_);
    // Even a plain query leaves a trace, which is why the log and the mutex are mutable.
    calls_.push_back(Call::accessibilityQuery);
    return isAccessibilityTrusted_;
}

bool SimulatedPermissionProbe::isAccessibilityTrustedWithPrompt() {
    std::lock_guard lock(mutex_);
    // Logged whether or not the permission is already there. With the switch on, an untrusted
    // probe turns trusted and answers true within this same call.
    calls_.push_back(Call::accessibilityPrompt);
    // The system prompts only an untrusted process.
    if (!isAccessibilityTrusted_ && promptGrantsAccessibility_) {
        isAccessibilityTrusted_ = true;
    }
    return isAccessibilityTrusted_;
}

bool SimulatedPermissionProbe::isInputMonitoringGranted() const {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call::inputMonitoringQuery);
    return isInputMonitoringGranted_;
}

void SimulatedPermissionProbe::requestInputMonitoring() {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call::inputMonitoringRequest);
    // Nothing is returned, so a caller sees the outcome only by querying again. With the switch
    // off the flag keeps its value, and a granted one is not withdrawn.
    if (requestGrantsInputMonitoring_) {
        isInputMonitoringGranted_ = true;
    }
}

void SimulatedPermissionProbe::openAccessibilityHelp() {
    record(Call::accessibilityHelpOpened);
}

void SimulatedPermissionProbe::openInputMonitoringHelp() {
    record(Call::inputMonitoringHelpOpened);
}

void SimulatedPermissionProbe::resetAccessibility() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied, so setResetHook() can replace the hook while this one is still running.
        hook = resetHook_;
    }
    // Outside the lock: a hook that holds the reset must not hold the other calls too.
    if (hook) {
        hook();
    }
    // Logged and revoked in one locked step once the hook has returned: while a hook holds the
    // reset, the log does not yet show it.
    std::lock_guard lock(mutex_);
    calls_.push_back(Call::accessibilityReset);
    isAccessibilityTrusted_ = false;
}

std::vector<SimulatedPermissionProbe::Call> SimulatedPermissionProbe::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t SimulatedPermissionProbe::callCount(Call call) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
}

void SimulatedPermissionProbe::clearCalls() {
    std::lock_guard lock(mutex_);
    // Only the log is emptied; flags, switches, hook and last error stay.
    calls_.clear();
}

void SimulatedPermissionProbe::record(Call call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

void SimulatedPermissionProbe::setLastError(std::string error) {
    std::lock_guard lock(mutex_);
    lastError_ = std::move(error);
}

std::string SimulatedPermissionProbe::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

} // namespace brindlewave
