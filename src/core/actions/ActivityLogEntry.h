#pragma once

#include "model/KeyNameStyle.h"
#include "model/MappingRule.h"
#include "support/Date.h"
#include "support/Uuid.h"

#include <memory>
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

    // What an entry's texts were built from, kept beside it by the log so that they can be built
    // again when the key-name style changes: the rule acted on, or the emergency stop. An entry
    // with neither keeps its texts.
    struct Source {
        std::shared_ptr<const MappingRule> rule;
        bool isEmergencyStop = false;
    };

    // An entry about the rule, its texts in the current style.
    static ActivityLogEntry forRule(const MappingRule& rule, bool isError,
                                    std::optional<std::string> detailOutput);
    static ActivityLogEntry emergencyStop();

    // The emergency stop's texts: "Emergency Stop (Ctrl+Alt+Super+Esc)" and the trigger
    // "Ctrl+Alt+Super+Esc", or "Emergency Stop (⌃⌥⌘⎋)" and "⌃⌥⌘Escape ⎋".
    static std::string emergencyStopRuleName(KeyNameStyle style);
    static std::string emergencyStopTriggerDisplay(KeyNameStyle style);
    static constexpr const char* emergencyStopActionSummary = "Paused all remapping";
    static constexpr const char* emergencyStopDetail =
        "Emergency shortcut pressed. Toggle Master Switch on to resume.";

    // Builds the texts again from the source in the style; false when none changed.
    bool rebuildTexts(const Source& source, KeyNameStyle style);

    friend bool operator==(const ActivityLogEntry&, const ActivityLogEntry&) = default;
};

} // namespace brindlewave
