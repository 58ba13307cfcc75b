#pragma once

#include "PermissionProbe.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brindlewave {

// Permissions that tests and the tool grant and revoke by hand. Records every call in order.
// Thread-safe.
class SimulatedPermissionProbe final : public PermissionProbe {
public:
    enum class Call {
        accessibilityQuery,
        accessibilityPrompt,
        inputMonitoringQuery,
        inputMonitoringRequest,
        accessibilityHelpOpened,
        inputMonitoringHelpOpened,
        accessibilityReset,
    };

    explicit SimulatedPermissionProbe(bool isAccessibilityTrusted = false,
                                      bool isInputMonitoringGranted = false);

    void setAccessibilityTrusted(bool trusted);
    void setInputMonitoringGranted(bool granted);
    // Whether the prompt, or the request, grants the permission as a user who agrees would.
    // Off by default: the permission stays as it is.
    void setPromptGrantsAccessibility(bool grants);
    void setRequestGrantsInputMonitoring(bool grants);
    // Runs inside resetAccessibility(), on its thread, before Accessibility is revoked; tests use
    // it to hold the reset or to see where it runs.
    void setResetHook(std::function<void()> hook);
    void setLastError(std::string error);

    bool isAccessibilityTrusted() const override;
    bool isAccessibilityTrustedWithPrompt() override;
    bool isInputMonitoringGranted() const override;
    void requestInputMonitoring() override;
    void openAccessibilityHelp() override;
    void openInputMonitoringHelp() override;
    void resetAccessibility() override;
    std::string lastError() const override;

    std::vector<Call> calls() const;
    std::size_t callCount(Call call) const;
    void clearCalls();

private:
    void record(Call call) const;

    mutable std::mutex mutex_;
    bool isAccessibilityTrusted_;
    bool isInputMonitoringGranted_;
    bool promptGrantsAccessibility_ = false;
    bool requestGrantsInputMonitoring_ = false;
    std::function<void()> resetHook_;
    std::string lastError_;
    mutable std::vector<Call> calls_;
};

} // namespace brindlewave
