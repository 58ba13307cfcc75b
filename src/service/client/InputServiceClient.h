#pragma once

#include "engine/PlatformEvent.h"
#include "model/InputTrigger.h"
#include "protocol/ServiceProtocol.h"
#include "support/Uuid.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brindlewave {

// The application's connection to the input service: says hello, then a reader thread hands each
// message of the service to the handlers, until the connection ends for a reason it reports.
// Sending is allowed from any thread.
class InputServiceClient {
public:
    enum class DisconnectReason {
        // Nothing listens at the path (not installed, or its socket is not running).
        noService,
        // The service refused this user (the detail is its text), or its session ended.
        refused,
        // Another connection of the same user took over.
        replaced,
        versionMismatch,
        // The connection broke: the service stopped, or sent what it must not.
        serviceGone,
    };
    struct Disconnect {
        DisconnectReason reason = DisconnectReason::noService;
        std::string detail;
    };

    // Called on the reader thread, which they must not wait on: no connect() or disconnect().
    struct Handlers {
        std::function<void(const Uuid& ruleID)> quickActionFired;
        std::function<void(const Uuid& ruleID)> remapPerformed;
        std::function<void(const InputTrigger& trigger)> captured;
        std::function<void(const protocol::Status& status)> status;
        std::function<void()> emergencyStop;
        // The service fell behind and this many reports never came.
        std::function<void(uint64_t count)> reportsDropped;
        // Not called for disconnect().
        std::function<void(const Disconnect& disconnect)> disconnected;
    };

    static constexpr const char* defaultSocketPath = "/run/brindlewave/input.socket";
    static constexpr std::chrono::milliseconds defaultHelloTimeout{2000};

    explicit InputServiceClient(std::string socketPath = defaultSocketPath);
    // Says goodbye if still connected.
    ~InputServiceClient();

    InputServiceClient(const InputServiceClient&) = delete;
    InputServiceClient& operator=(const InputServiceClient&) = delete;

    // Set before connect().
    void setHandlers(Handlers handlers);

    // Connects and waits for the service's welcome; none once welcomed (or when already), else
    // why not. Blocks the caller up to `timeout`.
    std::optional<Disconnect> connect(std::chrono::milliseconds timeout = defaultHelloTimeout);
    // Says goodbye and closes: the service releases what it holds and drops the rules.
    void disconnect();
    bool isConnected() const { return isConnected_; }
    // Why the last connection ended or the last attempt failed; none while none has.
    std::optional<Disconnect> lastDisconnect() const;

    // False when not connected, or when the message is beyond the protocol's bounds.
    bool sendRules(std::string document, bool isEngineEnabled);
    bool sendFocus(protocol::SetFocus focus);
    bool startCapture();
    bool cancelCapture();
    bool post(const PlatformEvent& event);

private:
    bool send(const protocol::ClientMessage& message);
    void readUntilClosed(int fd, int wakeFd, std::vector<uint8_t> pending);
    // Hands one message to the handlers; a reason when the message ends the connection.
    std::optional<Disconnect> dispatch(const protocol::ServiceMessage& message);
    void endReader();

    const std::string socketPath_;
    Handlers handlers_;

    // Held by connect() and disconnect() for their whole run, so they never overlap.
    std::mutex lifecycleLock_;
    // Held while writing, so frames of several threads never interleave.
    std::mutex sendLock_;
    int fd_ = -1;
    int wakeFd_ = -1;
    std::thread reader_;
    std::atomic<bool> isConnected_{false};

    mutable std::mutex disconnectLock_;
    std::optional<Disconnect> lastDisconnect_;
};

} // namespace brindlewave
