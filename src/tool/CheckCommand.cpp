/*
 * Reads a rules document, builds a rule snapshot from it and prints what becomes of each rule, as
 * JSON or as a table. runCheck parses the arguments, loads the document, derives the snapshot and
 * event mask, and gathers one RuleReport per rule in document order; printJSON and printTable only
 * format that result. The reports refer to rules inside the document, so it has to outlive them.
 * Conflicts show in the output but leave the exit status at success.
 */
#include "ToolCommand.h"
#include "engine/EventTapEngine.h"
#include "storage/RuleSnapshot.h"
#include "storage/RuleStore.h"
#include "support/Text.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace brindlewave::tool {
namespace {

// What the application makes of one rule of the document.
struct RuleReport {
    // Borrowed from the document's rule list, which must not grow, shrink or be moved from while
    // reports exist. A reference member also rules out assignment, so a vector of reports can be
    // appended to but not sorted.
    const MappingRule& rule;
    // Looked up by identifier, so rules that share an identifier share this flag, while inSnapshot
    // compares whole rules and can differ between them.
    bool hasConflict;
    bool inSnapshot;
};

std::string hexadecimal(uint64_t value) {
    // Room for the prefix, the 16 digits of the largest 64-bit value and the terminating null. No
    // leading zeros are written: 0 gives 0x0 and 10 gives 0xa.
    char text[2 + 16 + 1];
    // The cast is needed because uint64_t is unsigned long on some platforms, while the format
    // expects unsigned long long.
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

nlohmann::ordered_json optionalText(const std::optional<std::string>& text) {
    // An absent text becomes an explicit null, so the key stays present in the output.
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// As the rules file writes it: null for every application, else {"only"|"except": [ids]}.
nlohmann::ordered_json scopeJSON(const RuleScope& scope) {
    if (scope.isEverywhere()) {
        return nullptr;
    }
    // A single inner pair that starts with a string makes the library build an object instead of
    // an array: kind only with one id "a" gives {"only": ["a"]}.
    return nlohmann::ordered_json{
        {scope.kind == RuleScope::Kind::only ? "only" : "except", scope.applications}};
}

void printJSON(const PersistedConfiguration& document, uint64_t mask,
               const std::vector<RuleReport>& reports) {
    using nlohmann::ordered_json;
    // Starting from an explicit array makes a document without rules print [] where a default
    // value would print null. The ordered type keeps keys in the order they are inserted below.
    ordered_json rules = ordered_json::array();
    for (const RuleReport& report : reports) {
        const MappingRule& rule = report.rule;
        const ConciseTargetDisplay target = rule.action.conciseTargetDisplay();
        ordered_json entry;
        entry["id"] = rule.id.uuidString();
        entry["name"] = rule.name;
        entry["isEnabled"] = rule.isEnabled;
        entry["passThroughOriginal"] = rule.passThroughOriginal;
        entry["title"] = rule.displayTitle();
        entry["trigger"] = rule.trigger.displayString();
        entry["summary"] = rule.action.summary();
        entry["category"] = rule.action.category().rawValue();
        entry["isQuickAction"] = rule.action.category().isQuickAction();
        entry["target"] = ordered_json{{"text", target.text},
                                       {"icon", optionalText(target.icon)},
                                       {"appPath", optionalText(target.appPath)}};
        entry["scope"] = scopeJSON(rule.scope);
        entry["hasConflict"] = report.hasConflict;
        entry["inSnapshot"] = report.inSnapshot;
        rules.push_back(std::move(entry));
    }
    ordered_json output;
    output["version"] = document.version;
    output["isEngineEnabled"] = document.isEngineEnabled;
    // Written as text because many JSON readers hold numbers as doubles, which lose exactness
    // above 2^53.
    output["eventMask"] = hexadecimal(mask);
    output["rules"] = std::move(rules);
    // Texts cut by characters stay valid UTF-8, but a bad byte must not end the report.
    std::cout << output.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// Names and commands may hold line breaks or tabs; a table row must stay one line.
std::string cell(std::string_view text) {
    std::string flat(text);
    // Each control byte becomes one space, so a CR LF pair leaves two. Without the cast, UTF-8
    // bytes from 0x80 up would be negative where char is signed, and would be blanked too.
    std::replace_if(
        flat.begin(), flat.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return flat;
}

std::string padded(const std::string& text, std::size_t width) {
    // Width is counted in characters, not bytes, so accented text still lines up. The comparison
    // below keeps the unsigned subtraction from wrapping: "ab" at width 5 gets three spaces, and a
    // longer text is returned whole.
    const std::size_t length = text::characterCount(text);
    return length >= width ? text : text + std::string(width - length, ' ');
}

void printTable(const PersistedConfiguration& document, uint64_t mask,
                const std::vector<RuleReport>& reports) {
    // Counts flagged rules, not shared triggers: two flagged rules on one trigger add 2.
    std::size_t conflicts = 0;
    for (const RuleReport& report : reports) {
        conflicts += report.hasConflict ? 1 : 0;
    }
    std::cout << "version " << document.version << ", engine "
              << (document.isEngineEnabled ? "on" : "off") << ", event mask " << hexadecimal(mask)
              << ", " << reports.size() << (reports.size() == 1 ? " rule" : " rules");
    if (conflicts > 0) {
        std::cout << ", " << conflicts << " in conflict";
    }
    std::cout << '\n';

    struct Row {
        std::string trigger, title, category, note;
        bool isEnabled;
    };
    // Rows are built completely before any is printed, since a column's width is known only after
    // the last rule has been measured.
    std::vector<Row> rows;
    std::size_t triggerWidth = 0;
    std::size_t titleWidth = 0;
    std::size_t categoryWidth = 0;
    for (const RuleReport& report : reports) {
        std::string title = report.rule.displayTitle();
        if (!report.rule.scope.isEverywhere()) {
            // Added before cell() runs, so the scope text is flattened and measured together with
            // the title.
            title += " (" + report.rule.scope.summary() + ")";
        }
        Row row{cell(report.rule.trigger.displayString()), cell(title),
                std::string(report.rule.action.category().rawValue()), "", report.rule.isEnabled};
        if (report.hasConflict) {
            // Conflicting rules share a trigger in some application: the first fires there.
            row.note = report.inSnapshot ? "conflict (fires)" : "conflict (never fires)";
        }
        triggerWidth = std::max(triggerWidth, text::characterCount(row.trigger));
        titleWidth = std::max(titleWidth, text::characterCount(row.title));
        categoryWidth = std::max(categoryWidth, text::characterCount(row.category));
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        // The space after "on" matches the length of "off". The category is padded only when a
        // note follows, which avoids trailing blanks: at width 8, a 5-character category gets
        // three spaces with a note and none without.
        std::string line = std::string(row.isEnabled ? "on " : "off") + "  " +
                           padded(row.trigger, triggerWidth) + "  " +
                           padded(row.title, titleWidth) + "  " +
                           padded(row.category, row.note.empty() ? 0 : categoryWidth);
        if (!row.note.empty()) {
            line += "  " + row.note;
        }
        std::cout << line << '\n';
    }
}

} // namespace

int runCheck(std::span<const std::string_view> arguments) {
    const auto parsed = parseArguments(arguments, {"--json", symbolsFlag}, {});
    // One operand at most: the file to check. With none, the store's default path is used.
    if (!parsed || parsed->operands.size() > 1) {
        return usageError(checkUsage);
    }
    applyKeyNameStyle(*parsed);
    const std::filesystem::path file = parsed->operands.empty()
                                           ? RuleStore::defaultStoragePath()
                                           : std::filesystem::path(parsed->operands.front());
    auto document = readDocument(file);
    if (!document) {
        return inputError(document.error().message);
    }

    const RuleSnapshot::Build build =
        RuleSnapshot::build(document->rules, document->isEngineEnabled);
    const uint64_t mask = EventTapEngine::eventMask(build.snapshot, false);
    std::vector<RuleReport> reports;
    reports.reserve(document->rules.size());
    for (const MappingRule& rule : document->rules) {
        // Identifiers need not be unique in a document, so only the whole rule tells whether
        // this very rule is the one the table holds.
        const auto found = build.snapshot.rulesByTrigger->find(rule.trigger);
        // The end test must come first, as it stops the search from dereferencing a missing entry;
        // a rule whose trigger has no entry is simply not held.
        const bool held =
            found != build.snapshot.rulesByTrigger->end() &&
            std::any_of(found->second.entries.begin(), found->second.entries.end(),
                        [&](const TriggerRules::Entry& entry) { return entry.rule == rule; });
        reports.push_back({rule, build.conflictingRuleIDs.contains(rule.id), held});
    }

    if (parsed->has("--json")) {
        printJSON(document.value(), mask, reports);
    } else {
        printTable(document.value(), mask, reports);
    }
    return exitSuccess;
}

} // namespace brindlewave::tool
