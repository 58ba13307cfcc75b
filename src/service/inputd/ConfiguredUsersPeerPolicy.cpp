/*
 * Turns configuration text into a set of uids and refuses peers outside it. parse collects the
 * written entries, fromEntries resolves them through the given lookup, and refusal then only
 * searches the finished set, so a user added to the system later is not seen until the policy is
 * built again.
 */
#include "ConfiguredUsersPeerPolicy.h"

#include "support/Text.h"

#include <charconv>
#include <pwd.h>
#include <vector>

namespace brindlewave {
namespace {

constexpr std::string_view allowedUsersKey = "allowed-users";

// The whole text must be digits that fit 32 bits: `1001` gives 1001, while `1001x`, `-1` and
// `4294967296` give nothing and are then tried as names.
std::optional<uid_t> parseUid(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

} // namespace

Expected<std::vector<std::string>, std::string>
ConfiguredUsersPeerPolicy::parse(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline empties the text, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const std::size_t comment = line.find('#'); comment != std::string_view::npos) {
            line = line.substr(0, comment);
        }
        line = text::trimmingWhitespaceAndNewlines(line);
        if (line.empty()) {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view key =
            text::trimmingWhitespaceAndNewlines(line.substr(0, std::min(equals, line.size())));
        if (equals == std::string_view::npos || key != allowedUsersKey) {
            // A typo must not pass for a setting: the service would silently serve nobody.
            return "line " + std::to_string(lineNumber) + ": expected `allowed-users = NAME, ...`";
        }
        std::string_view values = line.substr(equals + 1);
        // Empty entries are skipped, so `alice,, 1001,` gives `alice` and `1001`. Several
        // allowed-users lines add up.
        while (!values.empty()) {
            const std::size_t comma = values.find(',');
            const std::string_view entry =
                text::trimmingWhitespaceAndNewlines(values.substr(0, comma));
            values =
                comma == std::string_view::npos ? std::string_view() : values.substr(comma + 1);
            if (!entry.empty()) {
                entries.emplace_back(entry);
            }
        }
    }
    return entries;
}

Expected<ConfiguredUsersPeerPolicy, std::string>
ConfiguredUsersPeerPolicy::fromEntries(const std::vector<std::string>& entries,
                                       const UserLookup& lookup) {
    std::set<uid_t> allowed;
    for (const std::string& entry : entries) {
        // Numbers are tried first, so a user name made only of digits is taken as a uid.
        // Duplicates collapse in the set, and one unknown name fails the whole list.
        if (const std::optional<uid_t> uid = parseUid(entry)) {
            allowed.insert(*uid);
        } else if (const std::optional<uid_t> named = lookup(entry)) {
            allowed.insert(*named);
        } else {
            return "unknown user `" + entry + "`";
        }
    }
    return ConfiguredUsersPeerPolicy(std::move(allowed));
}

std::optional<uid_t> ConfiguredUsersPeerPolicy::lookUpUser(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown name returns 0 with a null result, so both are checked. An entry too large for
    // the buffer also ends as not found.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return found->pw_uid;
}

ConfiguredUsersPeerPolicy::ConfiguredUsersPeerPolicy(std::set<uid_t> allowed)
    : allowed_(std::move(allowed)) {}

std::optional<std::string> ConfiguredUsersPeerPolicy::refusal(uid_t uid) {
    // No text means the user may connect; an empty set refuses everyone.
    if (allowed_.contains(uid)) {
        return std::nullopt;
    }
    return "Refused: user " + std::to_string(uid) +
           " is not among the allowed-users of the input service's configuration.";
}

} // namespace brindlewave
