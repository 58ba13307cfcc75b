#pragma once

#include <string>

namespace brindlewave {

// The system's side of the two privacy permissions: Accessibility (the program's rules may see,
// swallow and post input) and Input Monitoring (it may capture input). On Linux both are input
// access, which the program has directly or through the input service.
// Called on the main thread, except resetAccessibility(), which blocks and is called on a
// background thread, possibly while the main thread calls the others.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // Never prompts.
    virtual bool isAccessibilityTrusted() const = 0;
    // May show the system's prompt to grant Accessibility; returns the state as it is then.
    virtual bool isAccessibilityTrustedWithPrompt() = 0;
    // Never prompts.
    virtual bool isInputMonitoringGranted() const = 0;
    // May prompt; whether it worked is read back with isInputMonitoringGranted().
    virtual void requestInputMonitoring() = 0;

    // Show the user how to grant each permission; failures are ignored.
    virtual void openAccessibilityHelp() = 0;
    virtual void openInputMonitoringHelp() = 0;

    // Removes the program's Accessibility access and returns once that is done or has failed;
    // failures are ignored.
    virtual void resetAccessibility() = 0;

    // Why the last grant or reset did not happen or failed, in the user's words; empty when it
    // worked or none ran.
    virtual std::string lastError() const { return {}; }
};

} // namespace brindlewave
