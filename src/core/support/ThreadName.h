#pragma once

#include <string>
#include <thread>

namespace brindlewave {

// The kernel's name for a thread labelled `label`: Linux keeps 15 characters, and the label's end
// (".commands", ".remap-log") tells the threads apart, so the start is dropped.
std::string threadNameForLabel(const std::string& label);

// Names `thread` after `label` where tools such as top and gdb show it.
void nameThread(std::thread& thread, const std::string& label);

} // namespace brindlewave
