#include "PermissionManager.h"

#include <system_error>
#include <thread>
#include <utility>

namespace brindlewave {

std::shared_ptr<PermissionManager> PermissionManager::create(std::shared_ptr<PermissionProbe> probe,
                                                             std::shared_ptr<MainQueue> mainQueue) {
    std::shared_ptr<PermissionManager> manager(
        new PermissionManager(std::move(probe), std::move(mainQueue)));
    // Polling needs weak_from_this(), which the constructor cannot give.
    manager->refreshStatus();
    manager->startPollingIfNeeded();
    return manager;
}

PermissionManager::PermissionManager(std::shared_ptr<PermissionProbe> probe,
                                     std::shared_ptr<MainQueue> mainQueue)
    : probe_(std::move(probe))
    , mainQueue_(std::move(mainQueue)) {}

void PermissionManager::setOnAccessibilityGranted(std::function<void()> callback) {
    onAccessibilityGranted_ = std::move(callback);
}

void PermissionManager::refreshStatus() {
    const bool was = isAccessibilityGranted_;
    setAccessibilityGranted(probe_->isAccessibilityTrusted());
    setInputMonitoringGranted(probe_->isInputMonitoringGranted());
    setAccessError(isAccessibilityGranted_ ? std::string() : probe_->lastError());
    if (!isAccessibilityGranted_) {
        startPollingIfNeeded();
        return;
    }
    if (!was) {
        notifyAccessibilityGranted();
    }
    stopPolling();
}

void PermissionManager::requestAccessibilityPermission() {
    setAccessibilityGranted(probe_->isAccessibilityTrustedWithPrompt());
    if (isAccessibilityGranted_) {
        // A running poll is left to its next tick, whose refresh stops it without calling back
        // a second time.
        notifyAccessibilityGranted();
        return;
    }
    openAccessibilitySettings();
    startPollingIfNeeded();
}

void PermissionManager::openAccessibilitySettings() {
    probe_->openAccessibilityHelp();
}

void PermissionManager::requestInputMonitoringPermission() {
    probe_->requestInputMonitoring();
    refreshStatus();
    if (!isInputMonitoringGranted_) {
        probe_->openInputMonitoringHelp();
    }
}

void PermissionManager::resetAndRequestAccessibilityPermission(std::function<void()> beforeReset) {
    if (beforeReset) {
        beforeReset();
    }
    // Detached: the reset may wait on the user's password dialog for as long as they like, and
    // neither quitting nor dropping the manager should wait for it. The thread owns shares of the
    // probe and the queue, so both outlive it, and reaches the manager only weakly, on the main
    // thread.
    try {
        std::thread([probe = probe_, mainQueue = mainQueue_, weak = weak_from_this()] {
            probe->resetAccessibility();
            mainQueue->post([weak] {
                if (auto self = weak.lock()) {
                    self->refreshStatus();
                    self->requestAccessibilityPermission();
                }
            });
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no reset: ignored like a reset tool that fails to launch.
    }
}

void PermissionManager::startPollingIfNeeded() {
    if (isPolling_ || isAccessibilityGranted_) {
        return;
    }
    isPolling_ = true;
    ++pollGeneration_;
    schedulePollTick();
}

void PermissionManager::stopPolling() {
    if (isPolling_) {
        isPolling_ = false;
        ++pollGeneration_;
    }
}

void PermissionManager::schedulePollTick() {
    mainQueue_->postAfter(pollInterval, [weak = weak_from_this(), generation = pollGeneration_] {
        if (auto self = weak.lock()) {
            self->pollTick(generation);
        }
    });
}

void PermissionManager::pollTick(uint64_t generation) {
    if (!isPolling_ || generation != pollGeneration_) {
        return;
    }
    refreshStatus();
    // The refresh may have stopped this poll, or stopped it and started another.
    if (isPolling_ && generation == pollGeneration_) {
        schedulePollTick();
    }
}

void PermissionManager::setAccessibilityGranted(bool granted) {
    objectWillChange_.announce();
    isAccessibilityGranted_ = granted;
}

void PermissionManager::setInputMonitoringGranted(bool granted) {
    objectWillChange_.announce();
    isInputMonitoringGranted_ = granted;
}

void PermissionManager::setAccessError(std::string error) {
    if (error != accessError_) {
        objectWillChange_.announce();
        accessError_ = std::move(error);
    }
}

void PermissionManager::notifyAccessibilityGranted() const {
    // A copy, so a callback that replaces itself does not destroy what is running.
    if (auto callback = onAccessibilityGranted_) {
        callback();
    }
}

} // namespace brindlewave
