#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace brindlewave {

// Who may use the input service: asked with the peer's uid from SO_PEERCRED when it connects, and
// again whenever changeFd() says the answer may have changed.
class PeerPolicy {
public:
    virtual ~PeerPolicy() = default;

    // None when the user may use the service now; otherwise the reason the peer is told.
    virtual std::optional<std::string> refusal(uid_t uid) = 0;
    // Readable when the answer may have changed (a session switch, a logout); -1 when it never
    // changes while the service runs.
    virtual int changeFd() { return -1; }
    // Called once changeFd() was readable, before the service asks again.
    virtual void acknowledgeChange() {}
};

} // namespace brindlewave
