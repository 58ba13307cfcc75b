/*
 * Cuts thread labels to their last 15 bytes before naming, since pthread_setname_np refuses a
 * longer name instead of shortening it.
 */
#include "ThreadName.h"

#include <pthread.h>

namespace brindlewave {

std::string threadNameForLabel(const std::string& label) {
    constexpr std::size_t limit = 15;
    return label.size() <= limit ? label : label.substr(label.size() - limit);
}

void nameThread(std::thread& thread, const std::string& label) {
    pthread_setname_np(thread.native_handle(), threadNameForLabel(label).c_str());
}

} // namespace brindlewave
