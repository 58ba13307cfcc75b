/*
 * Describes a rule's scope in a long and a short form, and reduces application names to a common
 * key that can be interned as a number. Each step builds on the one before: the short name drops
 * the decoration, the key lowers its case, and the index stands for the key.
 */
#include "RuleScope.h"

#include "support/Text.h"

#include <mutex>
#include <unordered_map>

namespace brindlewave {

std::string RuleScope::summary() const {
    if (kind == Kind::everywhere) {
        return {};
    }
    std::string text = kind == Kind::only ? "only in " : "except in ";
    for (std::size_t index = 0; index < applications.size(); ++index) {
        text += (index == 0 ? "" : ", ") + applications[index];
    }
    return text;
}

std::string RuleScope::compactSummary() const {
    if (kind == Kind::everywhere || applications.empty()) {
        return {};
    }
    std::string text = kind == Kind::only ? "in " : "not in ";
    text += shortApplicationName(applications.front());
    if (applications.size() > 1) {
        text += " +" + std::to_string(applications.size() - 1);
    }
    return text;
}

std::string shortApplicationName(std::string_view id) {
    std::string_view trimmed = text::trimmingWhitespaceAndNewlines(id);
    constexpr std::string_view suffix = ".desktop";
    // The strict size test keeps a name that is nothing but the suffix from becoming empty.
    if (trimmed.size() > suffix.size() && trimmed.ends_with(suffix)) {
        trimmed.remove_suffix(suffix.size());
    }
    // Runs after the suffix is gone, or the last part would be "desktop". A name ending in a dot
    // is kept whole, since nothing follows the dot.
    if (const std::size_t dot = trimmed.rfind('.');
        dot != std::string_view::npos && dot + 1 < trimmed.size()) {
        trimmed.remove_prefix(dot + 1);
    }
    return std::string(trimmed);
}

std::string applicationKey(std::string_view name) {
    std::string key = shortApplicationName(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

ApplicationIndex internApplication(std::string_view name) {
    static std::mutex mutex;
    static std::unordered_map<std::string, ApplicationIndex> indices;
    std::string key = applicationKey(name);
    // The key is built before locking, as only the shared map needs the mutex.
    const std::lock_guard lock(mutex);
    // A new key gets the map's size before insertion, so indices run 0, 1, 2; a known key keeps
    // its number. Entries are never erased, which keeps the numbers unique.
    const auto [found, inserted] =
        indices.try_emplace(std::move(key), static_cast<ApplicationIndex>(indices.size()));
    return found->second;
}

} // namespace brindlewave
