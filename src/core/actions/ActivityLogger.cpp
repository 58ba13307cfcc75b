/*
 * Keeps the entries and their sources as two parallel lists, changed together, and announces each
 * change before making it.
 */
#include "ActivityLogger.h"

namespace brindlewave {

void ActivityLogger::log(ActivityLogEntry entry, ActivityLogEntry::Source source) {
    objectWillChange_.announce();
    entries_.insert(entries_.begin(), std::move(entry));
    sources_.insert(sources_.begin(), std::move(source));
    if (entries_.size() > maxEntries) {
        objectWillChange_.announce();
        entries_.resize(maxEntries);
        sources_.resize(maxEntries);
    }
}

void ActivityLogger::clear() {
    objectWillChange_.announce();
    entries_.clear();
    sources_.clear();
}

void ActivityLogger::rebuildTexts(KeyNameStyle style) {
    // Works on a copy so that the announcement can still come before the change.
    std::vector<ActivityLogEntry> rebuilt = entries_;
    bool changed = false;
    for (std::size_t index = 0; index < rebuilt.size(); ++index) {
        // The call stands left of || so that it runs for every entry, even after one has changed.
        changed = rebuilt[index].rebuildTexts(sources_[index], style) || changed;
    }
    if (changed) {
        objectWillChange_.announce();
        entries_ = std::move(rebuilt);
    }
}

} // namespace brindlewave
