#pragma once

#include "ActivityLogEntry.h"
#include "support/ChangePublisher.h"

#include <cstddef>
#include <vector>

namespace brindlewave {

// The last hundred entries, newest first, in memory only. Main thread only.
class ActivityLogger {
public:
    static constexpr std::size_t maxEntries = 100;

    const std::vector<ActivityLogEntry>& entries() const { return entries_; }
    ChangePublisher& objectWillChange() { return objectWillChange_; }

    void log(ActivityLogEntry entry);
    void clear();

private:
    std::vector<ActivityLogEntry> entries_;
    ChangePublisher objectWillChange_;
};

} // namespace brindlewave
