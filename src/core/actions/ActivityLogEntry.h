#pragma once

#include "support/Date.h"
#include "support/Uuid.h"

#include <optional>
#include <string>

namespace brindlewave {

// One thing the program did, as the activity view shows it.
struct ActivityLogEntry {
    Uuid id;
    Date timestamp;
    std::string ruleName;
    std::string triggerDisplay;
    std::string actionSummary;
    bool isError = false;
    std::optional<std::string> detailOutput;

    friend bool operator==(const ActivityLogEntry&, const ActivityLogEntry&) = default;
};

} // namespace brindlewave
