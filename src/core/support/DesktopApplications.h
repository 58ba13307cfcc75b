#pragma once

#include <string>

namespace brindlewave::desktop_applications {

// The desktop entry of the system's terminal and calculator: the first present of a short list
// of well-known entries, else a generic fallback.
std::string defaultTerminalPath();
std::string defaultCalculatorPath();

} // namespace brindlewave::desktop_applications
