#pragma once

#include "linux/LinuxInputAccess.h"
#include "permissions/PermissionProbe.h"

#include <string>

namespace brindlewave {

// The service's own access, as its engine needs it: input access is the uinput node opening for
// writing and an input device for reading; reading alone is enough for captures. There is
// nobody to prompt or show help to, and nothing to reset: those calls do nothing.
class DeviceAccessProbe final : public PermissionProbe {
public:
    explicit DeviceAccessProbe(
        std::string uinputPath = LinuxInputAccess::defaultUinputPath,
        std::string inputDirectory = LinuxInputAccess::defaultInputDirectory);

    bool isAccessibilityTrusted() const override;
    bool isAccessibilityTrustedWithPrompt() override;
    bool isInputMonitoringGranted() const override;
    void requestInputMonitoring() override {}
    void openAccessibilityHelp() override {}
    void openInputMonitoringHelp() override {}
    void resetAccessibility() override {}

private:
    const std::string uinputPath_;
    const std::string inputDirectory_;
};

} // namespace brindlewave
