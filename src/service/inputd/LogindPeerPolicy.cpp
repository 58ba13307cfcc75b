/*
 * Answers whether a uid may use the service by asking logind, on each call, who holds the active
 * session on seat0; no answer is kept. The monitor only signals change: its descriptor turns
 * readable, the caller flushes it through acknowledgeChange() and then asks refusal() again.
 */
#include "LogindPeerPolicy.h"

#include <cstdlib>
#include <systemd/sd-login.h>

namespace brindlewave {

std::unique_ptr<LogindPeerPolicy> LogindPeerPolicy::create() {
    // Every category: a switch shows on the seat, a logout on the session and the user.
    sd_login_monitor* monitor = nullptr;
    if (sd_login_monitor_new(nullptr, &monitor) < 0) {
        return nullptr;
    }
    return std::unique_ptr<LogindPeerPolicy>(new LogindPeerPolicy(monitor));
}

LogindPeerPolicy::LogindPeerPolicy(sd_login_monitor* monitor)
    : monitor_(monitor) {}

LogindPeerPolicy::~LogindPeerPolicy() {
    sd_login_monitor_unref(monitor_);
}

std::optional<std::string> LogindPeerPolicy::refusal(uid_t uid) {
    char* session = nullptr;
    uid_t activeUid = 0;
    const int found = sd_seat_get_active("seat0", &session, &activeUid);
    if (found < 0) {
        return "Refused: no session is active on seat0.";
    }
    char* state = nullptr;
    const bool isActive =
        sd_session_get_state(session, &state) >= 0 && std::string_view(state) == "active";
    // Both strings were allocated by sd-login and belong to this function, so they are freed
    // before the returns below. If the state query failed, state is still null, which free()
    // accepts.
    std::free(state);
    std::free(session);
    if (!isActive) {
        return "Refused: no session is active on seat0.";
    }
    if (activeUid != uid) {
        return "Refused: only the user of the active session on seat0 may use the input service.";
    }
    return std::nullopt;
}

int LogindPeerPolicy::changeFd() {
    return sd_login_monitor_get_fd(monitor_);
}

void LogindPeerPolicy::acknowledgeChange() {
    sd_login_monitor_flush(monitor_);
}

} // namespace brindlewave
