#pragma once

#include "PermissionProbe.h"
#include "support/ChangePublisher.h"
#include "support/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brindlewave {

// Tracks Accessibility and Input Monitoring, publishes both to the views, polls while
// Accessibility is missing, tells its owner the moment Accessibility arrives, and offers the
// routes to grant or reset it. Used on the main thread only; the one exception is the reset's
// own background thread, which touches the probe and the main queue, never the manager.
class PermissionManager : public std::enable_shared_from_this<PermissionManager> {
public:
    static constexpr std::chrono::milliseconds pollInterval{1500};

    // Reads both permissions at once and starts polling if Accessibility is missing.
    static std::shared_ptr<PermissionManager> create(std::shared_ptr<PermissionProbe> probe,
                                                     std::shared_ptr<MainQueue> mainQueue);

    PermissionManager(const PermissionManager&) = delete;
    PermissionManager& operator=(const PermissionManager&) = delete;

    bool isAccessibilityGranted() const { return isAccessibilityGranted_; }
    bool isInputMonitoringGranted() const { return isInputMonitoringGranted_; }
    bool isPolling() const { return isPolling_; }
    // Why granting or resetting the access last failed; empty when it did not.
    const std::string& accessError() const { return accessError_; }

    // Announced before each assignment of a published flag; a refresh assigns both, changed or
    // not, so each refresh announces twice.
    ChangePublisher& objectWillChange() { return objectWillChange_; }

    // Called on the main thread when a refresh sees Accessibility arrive, and on every request
    // that finds the program trusted.
    void setOnAccessibilityGranted(std::function<void()> callback);

    void refreshStatus();
    // Asks with the system's prompt; when still untrusted, opens the help and polls.
    void requestAccessibilityPermission();
    void openAccessibilitySettings();
    // Asks, re-reads, and opens the help if Input Monitoring is still missing.
    void requestInputMonitoringPermission();
    // Runs `beforeReset` at once, removes the Accessibility access on a background thread, then,
    // back on the main thread and only if the manager still exists, refreshes and asks again.
    void resetAndRequestAccessibilityPermission(std::function<void()> beforeReset = {});

private:
    PermissionManager(std::shared_ptr<PermissionProbe> probe, std::shared_ptr<MainQueue> mainQueue);

    void startPollingIfNeeded();
    void stopPolling();
    void schedulePollTick();
    void pollTick(uint64_t generation);
    void setAccessibilityGranted(bool granted);
    void setInputMonitoringGranted(bool granted);
    void setAccessError(std::string error);
    void notifyAccessibilityGranted() const;

    bool isAccessibilityGranted_ = false;
    bool isInputMonitoringGranted_ = false;
    std::string accessError_;
    // Queued ticks cannot be withdrawn, so stopping bumps the generation and stale ticks lapse.
    bool isPolling_ = false;
    uint64_t pollGeneration_ = 0;
    std::function<void()> onAccessibilityGranted_;

    std::shared_ptr<PermissionProbe> probe_;
    std::shared_ptr<MainQueue> mainQueue_;
    ChangePublisher objectWillChange_;
};

} // namespace brindlewave
