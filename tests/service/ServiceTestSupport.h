/*
 * Runs the input service inside the test process and talks to it over a real Unix socket. The
 * fixture makes a temporary folder, binds a socket there and runs the service on its own thread
 * over a simulated input system. Tests reach it through the ordinary client, whose callbacks land
 * in a mutex-guarded log that waits block on, or through a bare socket that encodes and decodes
 * frames directly. Who may connect comes from a policy that a test can change while the service
 * runs. Call start() before connecting, and let a log outlive the client that writes to it.
 */
#pragma once

#include "InputService.h"
#include "InputServiceClient.h"
#include "PeerPolicy.h"
#include "engine/EngineTestSupport.h"
#include "protocol/FrameCodec.h"
#include "storage/PersistedConfiguration.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::testing {

// Long enough for a loaded machine under sanitizers; waits end as soon as the condition holds.
inline constexpr auto patience = std::chrono::seconds(10);

// Who may connect, as the test says; a change wakes the service as logind's monitor would.
class ControlledPeerPolicy final : public PeerPolicy {
public:
    // The test's own uid is allowed from the start, so connections from this process pass until
    // allowOnly() says otherwise.
    ControlledPeerPolicy()
        : changeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , allowed_{getuid()} {}
    ~ControlledPeerPolicy() override { ::close(changeFd_); }

    // An empty result admits the peer; otherwise the text is the reason. The lock is needed
    // because allowOnly() may replace the set from another thread.
    std::optional<std::string> refusal(uid_t uid) override {
        std::lock_guard lock(lock_);
        if (allowed_.contains(uid)) {
            return std::nullopt;
        }
        return "Refused: uid " + std::to_string(uid) + " is not at the seat.";
    }
    int changeFd() override { return changeFd_; }
    // One read of an eventfd takes the whole counter and resets it, so two changes before an
    // acknowledgement count as one. With nothing pending the read fails at once, as the descriptor
    // is non-blocking.
    void acknowledgeChange() override {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(changeFd_, &count, sizeof count);
    }

    // The set is replaced before the descriptor is signalled, so a thread woken by the change
    // already finds the new set in refusal().
    void allowOnly(std::set<uid_t> allowed) {
        {
            std::lock_guard lock(lock_);
            allowed_ = std::move(allowed);
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(changeFd_, &one, sizeof one);
    }

private:
    int changeFd_;
    std::mutex lock_;
    std::set<uid_t> allowed_;
};

// What a client's handlers were given, for tests to wait on.
class ClientLog {
public:
    // The handlers hold a plain pointer to this log and take its lock, so they may run on a thread
    // other than the one that waits.
    InputServiceClient::Handlers handlers() {
        InputServiceClient::Handlers handlers;
        handlers.quickActionFired = [this](const Uuid& id) {
            record([&] { quickActions.push_back(id); });
        };
        handlers.remapPerformed = [this](const Uuid& id) { record([&] { remaps.push_back(id); }); };
        handlers.captured = [this](const InputTrigger& trigger) {
            record([&] { captures.push_back(trigger); });
        };
        handlers.status = [this](const protocol::Status& status) {
            record([&] { statuses.push_back(status); });
        };
        handlers.emergencyStop = [this] { record([&] { ++emergencyStops; }); };
        handlers.disconnected = [this](const InputServiceClient::Disconnect& disconnect) {
            record([&] { disconnects.push_back(disconnect); });
        };
        return handlers;
    }

    // True once the condition holds over the log, read under its lock.
    template <typename Condition> bool waitFor(Condition condition) {
        // The condition is tested before sleeping, so an event recorded earlier still counts. It
        // runs with lock_ held and must not call read() or waitFor(), which would lock the same
        // mutex again.
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, patience, [&] { return condition(*this); });
    }
    // Statuses are consumed in order: each wait looks only past the one the last wait found.
    bool waitForStatus(const std::string& message) {
        return waitFor([&](ClientLog& log) {
            // With statuses a, b, a, waiting for b leaves the cursor at 2 and a following wait for
            // a finds the third entry. Statuses passed over on the way are gone for later waits,
            // also when the wait times out.
            for (; log.statusCursor_ < log.statuses.size(); ++log.statusCursor_) {
                if (log.statuses[log.statusCursor_].message == message) {
                    ++log.statusCursor_;
                    return true;
                }
            }
            return false;
        });
    }
    template <typename Read> auto read(Read read) {
        std::lock_guard lock(lock_);
        return read(*this);
    }

    // Handlers change these fields under lock_, so use read() or waitFor() while a client may
    // still deliver.
    std::vector<Uuid> quickActions;
    std::vector<Uuid> remaps;
    std::vector<InputTrigger> captures;
    std::vector<protocol::Status> statuses;
    int emergencyStops = 0;
    std::vector<InputServiceClient::Disconnect> disconnects;

private:
    template <typename Change> void record(Change change) {
        {
            std::lock_guard lock(lock_);
            change();
        }
        // Notified after the lock is released, so a woken waiter can take it straight away.
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t statusCursor_ = 0;
};

// A connection that speaks the protocol by hand: it can misbehave, and stop reading.
class RawConnection {
public:
    explicit RawConnection(const std::string& path)
        : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Makes a blocked read() fail after ten seconds, so a silent service ends receive()
        // instead of hanging the test.
        const timeval timeout{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(fd_); }

    void send(const protocol::ClientMessage& message) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(protocol::encodeFrame(message, bytes));
        sendBytes(bytes);
    }
    void sendBytes(const std::vector<uint8_t>& bytes) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error; SIGPIPE would end the whole
        // test process. A short send counts as a failure too.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next message; none at the end of the connection (or after the patience is spent).
    std::optional<protocol::ServiceMessage> receive() {
        for (;;) {
            // There are three outcomes: an error for malformed bytes, success without a frame when
            // more bytes are needed, and success with one.
            const auto frame = protocol::decodeServiceFrame(pending_);
            EXPECT_TRUE(frame) << frame.error().reason;
            if (!frame) {
                return std::nullopt;
            }
            if (frame.value()) {
                // One read may bring several frames or part of one. If 100 bytes arrive and the
                // frame takes 60, the other 40 stay for the next call.
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(
                                                                        frame.value()->frameBytes));
                return frame.value()->message;
            }
            std::array<uint8_t, 4096> chunk{};
            const ssize_t count = ::read(fd_, chunk.data(), chunk.size());
            if (count <= 0) {
                return std::nullopt;
            }
            pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + count);
        }
    }
    // Reads until the service closes, returning what came.
    std::vector<protocol::ServiceMessage> receiveUntilClosed() {
        std::vector<protocol::ServiceMessage> messages;
        // A malformed frame or the receive timeout ends this loop as well, since receive() returns
        // nothing for them too.
        while (auto message = receive()) {
            messages.push_back(std::move(*message));
        }
        return messages;
    }

private:
    int fd_;
    std::vector<uint8_t> pending_;
};

// Each call draws a random identifier, so two rules made from the same arguments still differ.
inline MappingRule makeRule(InputTrigger trigger, MappingAction action, std::string name = "") {
    return MappingRule{Uuid::random(),    std::move(name), true,  trigger,
                       std::move(action), false,           Date{}};
}

inline std::string rulesDocument(const std::vector<MappingRule>& rules) {
    PersistedConfiguration configuration;
    configuration.rules = rules;
    return configuration.rulesFileForm().value();
}

// The input service over the simulated input system, on a socket in a fresh folder, where
// stand-ins for the uinput node and an input device give it device access.
class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture() {
        input->setCallbackTimeout(std::chrono::seconds(10));
        // mkdtemp overwrites the X's in place, hence the mutable string, and creates a folder with
        // a unique name.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brindlewave-service-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        socketPath = (folder_ / "input.socket").string();
        std::filesystem::create_directory(folder_ / "input");
        setDeviceAccess(true);
    }

    // Removed rather than made unreadable, which root could open anyway.
    void setDeviceAccess(bool granted) {
        for (const auto& node : {folder_ / "uinput", folder_ / "input" / "event0"}) {
            if (granted) {
                std::ofstream{node};
            } else {
                std::filesystem::remove(node);
            }
        }
    }
    ~ServiceFixture() override {
        stopService();
        std::filesystem::remove_all(folder_);
    }

    // The fixture's policy unless the test brings its own.
    void start(InputService::Options options = {}, std::shared_ptr<PeerPolicy> peerPolicy = {}) {
        options.uinputPath = (folder_ / "uinput").string();
        options.inputDirectory = (folder_ / "input").string();
        listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Listening starts before the thread does, so a client that connects right after start()
        // waits in the backlog instead of being refused.
        ASSERT_EQ(listen(listenFd_, 16), 0);
        service = std::make_unique<InputService>(
            listenFd_, input, input, peerPolicy ? std::move(peerPolicy) : policy, options);
        thread_ = std::thread([this] { service->run(); });
    }
    // The thread is joined before the service it runs in is destroyed, and the socket is closed
    // last. A repeated call finds nothing left to do. Removing the socket file lets start() bind
    // the same path again, which would fail if the file remained.
    void stopService() {
        if (thread_.joinable()) {
            service->requestStop();
            thread_.join();
        }
        service.reset();
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
            std::filesystem::remove(socketPath);
        }
    }

    // A welcomed client whose handlers write to `log`.
    std::unique_ptr<InputServiceClient> connect(ClientLog& log) {
        auto client = std::make_unique<InputServiceClient>(socketPath);
        // Set before connecting, so that events arriving right after the welcome reach the log.
        client->setHandlers(log.handlers());
        const auto failure = client->connect(patience);
        EXPECT_FALSE(failure) << failure->detail;
        return client;
    }

    // Plays the user's input one event after the other, and returns what reached the
    // applications meanwhile.
    std::vector<std::string> play(const std::vector<PlatformEvent>& events) {
        for (const PlatformEvent& event : events) {
            input->inject(event);
            // Waiting here means an event is injected only once the one before it has been dealt
            // with.
            input->waitUntilIdle();
        }
        return takeDelivered(*input);
    }

    std::shared_ptr<SimulatedInputSystem> input = std::make_shared<SimulatedInputSystem>();
    std::shared_ptr<ControlledPeerPolicy> policy = std::make_shared<ControlledPeerPolicy>();
    std::unique_ptr<InputService> service;
    std::string socketPath;

private:
    std::filesystem::path folder_;
    int listenFd_ = -1;
    std::thread thread_;
};

inline constexpr uint16_t keyA = 0;
inline constexpr uint16_t keyB = 11;
inline constexpr uint16_t keyC = 8;
inline constexpr uint16_t keyEscape = 53;

} // namespace brindlewave::testing
