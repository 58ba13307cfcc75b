#pragma once

#include "ActivityLogEntry.h"
#include "model/KeyNameStyle.h"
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

    // The source lets the entry's texts be built again in another key-name style.
    void log(ActivityLogEntry entry, ActivityLogEntry::Source source = {});
    void clear();
    // Builds every entry's texts again in the style (see ActivityLogEntry::rebuildTexts);
    // announces only when one changed.
    void rebuildTexts(KeyNameStyle style = currentKeyNameStyle());

private:
    std::vector<ActivityLogEntry> entries_;
    // Beside entries_, index for index.
    std::vector<ActivityLogEntry::Source> sources_;
    ChangePublisher objectWillChange_;
};

} // namespace brindlewave
