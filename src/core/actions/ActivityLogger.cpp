#include "ActivityLogger.h"

namespace brindlewave {

void ActivityLogger::log(ActivityLogEntry entry) {
    objectWillChange_.announce();
    entries_.insert(entries_.begin(), std::move(entry));
    if (entries_.size() > maxEntries) {
        objectWillChange_.announce();
        entries_.resize(maxEntries);
    }
}

void ActivityLogger::clear() {
    objectWillChange_.announce();
    entries_.clear();
}

} // namespace brindlewave
