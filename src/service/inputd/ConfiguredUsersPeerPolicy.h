#pragma once

#include "PeerPolicy.h"
#include "support/Expected.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// Without logind there is no seat to ask: only the users the configuration file names may use the
// service. The file's one setting is a line such as `allowed-users = alice, 1001`; `#` starts a
// comment. Names are looked up when the file is read.
class ConfiguredUsersPeerPolicy final : public PeerPolicy {
public:
    using UserLookup = std::function<std::optional<uid_t>(const std::string& name)>;

    static constexpr const char* defaultConfigPath = "/etc/brindlewave/inputd.conf";

    // The entries of the allowed-users lines, as written; an error names the line.
    static Expected<std::vector<std::string>, std::string> parse(std::string_view text);
    // A number is a uid; anything else is a user name, and an unknown name is an error.
    static Expected<ConfiguredUsersPeerPolicy, std::string>
    fromEntries(const std::vector<std::string>& entries, const UserLookup& lookup);
    // The system's user database.
    static std::optional<uid_t> lookUpUser(const std::string& name);

    explicit ConfiguredUsersPeerPolicy(std::set<uid_t> allowed);

    std::optional<std::string> refusal(uid_t uid) override;
    const std::set<uid_t>& allowed() const { return allowed_; }

private:
    std::set<uid_t> allowed_;
};

} // namespace brindlewave
