#pragma once

#include "model/ActionCategory.h"
#include "model/MappingRule.h"

#include <cstddef>
#include <string>
#include <vector>

namespace brindlewave {

// What importing a document would add, shown before it goes live: how many rules of each kind,
// and every command, application and address they would run or open. A shared document is
// outside input; nothing in it may take effect unseen.
struct ImportSummary {
    struct KindCount {
        ActionCategory category;
        std::size_t count = 0;
        friend bool operator==(const KindCount&, const KindCount&) = default;
    };
    // One rule that runs or opens something: its trigger and what it starts.
    struct Item {
        std::string trigger;
        std::string target;
        bool passesThroughOriginal = false;
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::size_t ruleCount = 0;
    // In the categories' order; kinds with no rule are left out.
    std::vector<KindCount> countsByKind;
    std::vector<Item> commands;
    std::vector<Item> applications;
    std::vector<Item> addresses;

    static ImportSummary of(const std::vector<MappingRule>& rules,
                            KeyNameStyle style = currentKeyNameStyle());

    // The summary as the window and the tool both show it, lines joined by line breaks.
    std::string text() const;

    friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

} // namespace brindlewave
