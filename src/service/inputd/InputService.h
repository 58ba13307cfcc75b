#pragma once

#include "LoopMainQueue.h"
#include "PeerPolicy.h"
#include "ServiceEngineReports.h"
#include "engine/EventTapEngine.h"
#include "engine/InputSource.h"
#include "engine/OutputSink.h"
#include "linux/LinuxInputAccess.h"
#include "protocol/ServiceProtocol.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindlewave {

class TaskPool;

// The input service's core: one epoll loop over the listening socket, the connections, the
// engine's news and the peer policy, serving one application at a time with an EventTapEngine
// over the given input and output. run() and everything it calls stay on one thread; the input's
// thread only fills the report ring and flags, then wakes the loop, or for remaps arms the
// report batch timer.
class InputService {
public:
    struct Options {
        // A connection whose unsent output grows beyond this has stopped reading: it is dropped
        // rather than ever holding the event path up.
        std::size_t outgoingLimitBytes = 64 * 1024;
        // The kernel's share of that backlog (SO_SNDBUF); reports are small, so a client that
        // reads never comes near it.
        int socketSendBufferBytes = 32 * 1024;
        // A connection must say hello within this time.
        std::chrono::milliseconds helloTimeout{5000};
        // Connections waiting to say hello; beyond this the oldest is closed.
        std::size_t maximumPendingConnections = 4;
        // A signalfd (SIGTERM, SIGINT) whose readiness ends run(); -1 without one.
        int stopSignalFd = -1;
        // The engine takes the input while the service may write this node and read a device
        // of this folder.
        std::string uinputPath = LinuxInputAccess::defaultUinputPath;
        std::string inputDirectory = LinuxInputAccess::defaultInputDirectory;
        // How long remaps wait to be sent together.
        std::chrono::milliseconds reportBatchDelay = ServiceEngineReports::defaultBatchDelay;
    };

    // `listenFd` is a listening AF_UNIX stream socket the caller keeps open until run() returns.
    InputService(int listenFd, std::shared_ptr<InputSource> input,
                 std::shared_ptr<OutputSink> output, std::shared_ptr<PeerPolicy> policy,
                 Options options);
    ~InputService();

    InputService(const InputService&) = delete;
    InputService& operator=(const InputService&) = delete;

    // Serves until requestStop() or the stop signal; the engine is stopped, every held key
    // released, before it returns.
    void run();
    // Any thread.
    void requestStop();

private:
    struct Connection;

    void acceptConnection();
    void readFrom(Connection& connection);
    void handle(Connection& connection, const protocol::ClientMessage& message);
    void welcome(Connection& connection);
    void applyRules(const protocol::SetRules& rules);
    void startCapture();
    void forwardEngineNews();
    // The reports made so far, then the count of any dropped, to the client.
    void sendReports();
    void sendStatusIfChanged();
    void recheckClient();
    void expirePendingConnections();

    void send(Connection& connection, const protocol::ServiceMessage& message);
    // Sends the last message without waiting for it to be read, then closes.
    void refuseAndClose(Connection& connection, protocol::RefusalReason reason,
                        const std::string& text);
    void close(Connection& connection);
    void flush(Connection& connection);
    void watch(Connection& connection);
    void removeClosedConnections();
    // The engine as a newcomer finds it: no rules, no capture, nothing held.
    void resetEngine();
    int nextTimeoutMs(int timerTimeoutMs) const;
    Connection* connectionWithTag(uint64_t tag);

    const int listenFd_;
    std::shared_ptr<OutputSink> output_;
    std::shared_ptr<PeerPolicy> policy_;
    const Options options_;

    int epollFd_ = -1;
    // Woken by the input's thread (quick actions, a capture, the emergency stop) and by
    // requestStop().
    int tapNewsFd_ = -1;
    int stopFd_ = -1;

    std::shared_ptr<LoopMainQueue> mainQueue_;
    std::shared_ptr<TaskPool> pool_;
    std::shared_ptr<RuleSnapshotBox> snapshotBox_;
    std::shared_ptr<ServiceEngineReports> reports_;
    std::shared_ptr<EventTapEngine> engine_;

    std::unique_ptr<Connection> client_;
    std::vector<std::unique_ptr<Connection>> pending_;
    uint64_t nextConnectionTag_ = 16;
    std::optional<protocol::Status> lastSentStatus_;
    bool stopping_ = false;

    // Written on the input's thread, read by the loop once woken. A capture belongs to the client
    // that asked for it: a newer client never receives an older one's capture.
    std::atomic<bool> panicked_{false};
    // Held only to copy the trigger in or out; a capture is rare.
    std::mutex captureLock_;
    std::optional<InputTrigger> capturedTrigger_;
    uint64_t captureOwner_ = 0;
};

} // namespace brindlewave
