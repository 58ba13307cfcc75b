#pragma once

#include <string>

namespace brindlewave {

// How the input service answers this user right now.
struct InputServiceStatus {
    enum class State {
        // No socket to connect to: the service's files or its enabled socket are missing.
        notInstalled,
        // The socket exists but nothing accepts on it.
        notRunning,
        // The service answered and will not serve this user; `reason` is its text.
        refused,
        serving,
    };

    State state = State::notInstalled;
    std::string reason;

    friend bool operator==(const InputServiceStatus&, const InputServiceStatus&) = default;
};

} // namespace brindlewave
