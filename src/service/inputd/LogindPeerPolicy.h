#pragma once

#include "PeerPolicy.h"

#include <memory>

struct sd_login_monitor;

namespace brindlewave {

// With logind: only the user of the active session on seat0, the one at the keyboard. A session
// switch or a logout makes the monitor readable.
class LogindPeerPolicy final : public PeerPolicy {
public:
    // None when logind's monitor cannot be made.
    static std::unique_ptr<LogindPeerPolicy> create();
    ~LogindPeerPolicy() override;

    LogindPeerPolicy(const LogindPeerPolicy&) = delete;
    LogindPeerPolicy& operator=(const LogindPeerPolicy&) = delete;

    std::optional<std::string> refusal(uid_t uid) override;
    int changeFd() override;
    void acknowledgeChange() override;

private:
    explicit LogindPeerPolicy(sd_login_monitor* monitor);
    sd_login_monitor* monitor_;
};

} // namespace brindlewave
