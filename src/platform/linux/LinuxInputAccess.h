#pragma once

#include <string>

namespace brindlewave {

// What the process may do with the kernel's input nodes, found by trying, never by guessing from
// group names: access comes from udev's seat ACLs as often as from groups.
namespace LinuxInputAccess {

inline constexpr const char* defaultInputDirectory = "/dev/input";
inline constexpr const char* defaultUinputPath = "/dev/uinput";

// The uinput node opens for writing: the program can make its virtual device.
bool canWriteUinput(const std::string& uinputPath = defaultUinputPath);
// At least one event node of the folder opens for reading, which is all a grab needs.
bool canReadInputDevices(const std::string& inputDirectory = defaultInputDirectory);

} // namespace LinuxInputAccess

} // namespace brindlewave
