/*
 * Answers the engine's access questions by asking LinuxInputAccess about the two stored paths at
 * each call; nothing is cached, so a change in access shows at the next question.
 */
#include "DeviceAccessProbe.h"

namespace brindlewave {

DeviceAccessProbe::DeviceAccessProbe(std::string uinputPath, std::string inputDirectory)
    : uinputPath_(std::move(uinputPath))
    , inputDirectory_(std::move(inputDirectory)) {}

bool DeviceAccessProbe::isAccessibilityTrusted() const {
    return LinuxInputAccess::canWriteUinput(uinputPath_) &&
           LinuxInputAccess::canReadInputDevices(inputDirectory_);
}

bool DeviceAccessProbe::isAccessibilityTrustedWithPrompt() {
    return isAccessibilityTrusted();
}

bool DeviceAccessProbe::isInputMonitoringGranted() const {
    return LinuxInputAccess::canReadInputDevices(inputDirectory_);
}

} // namespace brindlewave
