/*
 * Runs an epoll loop through which one client at a time steers the input engine. Accepted peers
 * wait in pending_ until a valid hello moves them to client_, whose messages then set rules and
 * focus, start captures or post events. Engine callbacks only store a value or flag and write to
 * an eventfd; the loop turns that into messages later in the pass. send queues bytes and flush
 * writes them. close marks a connection but leaves the object to its owner, because callers may
 * still hold a reference, and closing the client resets the engine.
 */
#include "InputService.h"

#include "DeviceAccessProbe.h"
#include "protocol/FrameCodec.h"
#include "storage/PersistedConfiguration.h"
#include "support/TaskPool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlewave {
namespace {

// These values share one number space with the connection tags from nextConnectionTag_. A
// connection tag must not equal one of them, or the switch in run would take its events for
// another descriptor's.
enum Tag : uint64_t {
    listenTag = 1,
    tapNewsTag = 2,
    mainQueueTag = 3,
    policyTag = 4,
    stopTag = 5,
    signalTag = 6,
    reportBatchTag = 7,
};

// Together with readTurns this bounds one visit to a connection: 4 reads of 64 KiB, so at most 256
// KiB before other descriptors get their turn.
constexpr std::size_t readChunkBytes = 64 * 1024;
constexpr int readTurns = 4;

void logLine(const std::string& line) {
    std::fprintf(stderr, "brindlewave-inputd: %s\n", line.c_str());
}

// One read sets an eventfd's count back to zero, so several wakes that piled up cost one pass. The
// descriptor is non-blocking, so reading a zero count returns at once.
void drainCounter(int fd) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(fd, &count, sizeof count);
}

} // namespace

struct InputService::Connection {
    using Clock = std::chrono::steady_clock;

    int fd = -1;
    // Epoll events carry this number instead of a pointer, so an event for a connection that is
    // already gone finds nothing.
    uint64_t tag = 0;
    uid_t uid = 0;
    Clock::time_point acceptedAt;
    // Received bytes not yet decoded; between reads it starts at a frame boundary and may end in
    // the middle of a frame.
    std::vector<uint8_t> input;
    // Encoded frames, or the rest of one, that the socket has not taken yet.
    std::vector<uint8_t> output;
    // Whether epoll currently watches this descriptor for EPOLLOUT; flush compares it with the
    // output to see if the registration must change.
    bool watchesWrites = false;
    // Set once the descriptor is closed, while the object may live on until the end of the pass.
    bool isClosed = false;
};

InputService::InputService(int listenFd, std::shared_ptr<InputSource> input,
                           std::shared_ptr<OutputSink> output, std::shared_ptr<PeerPolicy> policy,
                           Options options)
    : listenFd_(listenFd)
    , output_(std::move(output))
    , policy_(std::move(policy))
    , options_(options)
    , epollFd_(epoll_create1(EPOLL_CLOEXEC))
    , tapNewsFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , mainQueue_(std::make_shared<LoopMainQueue>())
    , pool_(std::make_shared<TaskPool>("org.brindlewave.inputd.pool", 1))
    , snapshotBox_(std::make_shared<RuleSnapshotBox>(RuleSnapshot::empty()))
    , reports_(std::make_shared<ServiceEngineReports>(tapNewsFd_, options_.reportBatchDelay)) {
    if (epollFd_ < 0 || tapNewsFd_ < 0 || stopFd_ < 0) {
        throw std::runtime_error("the service's loop could not be made");
    }
    auto synthesizer = std::make_shared<EventSynthesizer>(output_, pool_);
    auto permissions =
        std::make_shared<DeviceAccessProbe>(options_.uinputPath, options_.inputDirectory);
    engine_ = EventTapEngine::create(snapshotBox_, reports_,
                                     {std::move(input), synthesizer, permissions, mainQueue_});
    // On the input's thread, after the engine has stopped itself: only a flag and a wake.
    engine_->setOnPanicTriggered([this] {
        panicked_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(tapNewsFd_, &one, sizeof one);
    });
    // A negative descriptor is skipped, so an optional source such as the stop signal can be left
    // out by passing one.
    const auto add = [this](int fd, uint64_t tag) {
        if (fd < 0) {
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
            throw std::runtime_error("epoll_ctl failed");
        }
    };
    add(listenFd_, listenTag);
    add(tapNewsFd_, tapNewsTag);
    add(reports_->batchTimerFd(), reportBatchTag);
    add(mainQueue_->wakeFd(), mainQueueTag);
    add(policy_->changeFd(), policyTag);
    add(stopFd_, stopTag);
    add(options_.stopSignalFd, signalTag);
}

InputService::~InputService() {
    // The engine goes first because its callbacks use this object and write to tapNewsFd_. The
    // listening and signal descriptors are not closed here. After run has ended no connections are
    // left, so the loops below matter when it never ran.
    engine_->stop();
    engine_.reset();
    if (client_) {
        ::close(client_->fd);
    }
    for (const auto& connection : pending_) {
        ::close(connection->fd);
    }
    ::close(stopFd_);
    ::close(tapNewsFd_);
    ::close(epollFd_);
}

// Only writes to an eventfd, so another thread can call it. A stop asked for before run is kept in
// the counter and ends the loop after its first wait.
void InputService::requestStop() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopFd_, &one, sizeof one);
}

void InputService::run() {
    engine_->syncWithRules();
    // Work already queued runs before the first wait, and the returned timeout bounds that wait; a
    // negative one means no timer is due.
    int timerTimeoutMs = mainQueue_->runReady();
    std::array<epoll_event, 16> ready{};
    while (!stopping_) {
        const int count = epoll_wait(epollFd_, ready.data(), static_cast<int>(ready.size()),
                                     nextTimeoutMs(timerTimeoutMs));
        // An interrupted wait has a count of -1, so no events are handled, but the rest of the
        // pass still runs.
        if (count < 0 && errno != EINTR) {
            logLine(std::string("epoll_wait failed: ") + std::strerror(errno));
            break;
        }
        for (int i = 0; i < count; ++i) {
            const uint64_t tag = ready[static_cast<std::size_t>(i)].data.u64;
            switch (tag) {
            case listenTag:
                acceptConnection();
                break;
            case tapNewsTag:
                // Clearing the counter is all that is needed here: forwardEngineNews runs in every
                // pass and picks up what the writer left.
                drainCounter(tapNewsFd_);
                break;
            case reportBatchTag:
                reports_->acknowledgeBatchTimer();
                break;
            // The wake only ends the wait; runReady below does the queued work.
            case mainQueueTag:
                break;
            case policyTag:
                policy_->acknowledgeChange();
                recheckClient();
                break;
            case stopTag:
                stopping_ = true;
                break;
            case signalTag: {
                signalfd_siginfo info{};
                [[maybe_unused]] const ssize_t ignored =
                    ::read(options_.stopSignalFd, &info, sizeof info);
                stopping_ = true;
                break;
            }
            default:
                if (Connection* connection = connectionWithTag(tag)) {
                    const uint32_t events = ready[static_cast<std::size_t>(i)].events;
                    // Epoll reports EPOLLHUP and EPOLLERR without being asked. Reading then
                    // returns the end or the error that makes readFrom close the connection.
                    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                        readFrom(*connection);
                    }
                    // readFrom may just have closed the connection. The object is still there to
                    // ask, since closed ones are removed only at the end of the pass.
                    if (!connection->isClosed && (events & EPOLLOUT)) {
                        flush(*connection);
                    }
                }
                break;
            }
        }
        expirePendingConnections();
        // The order matters: queued work may change the engine, then its news and status are
        // queued, and one flush sends everything together.
        timerTimeoutMs = mainQueue_->runReady();
        forwardEngineNews();
        sendStatusIfChanged();
        if (client_ && !client_->isClosed) {
            flush(*client_);
        }
        removeClosedConnections();
    }
    // Every held key goes up before the service ends, and the client hears the last reports.
    resetEngine();
    // resetEngine ends with syncWithRules, so the engine is stopped once more for good.
    engine_->stop();
    if (client_) {
        if (!client_->isClosed) {
            flush(*client_);
        }
        close(*client_);
    }
    for (const auto& connection : pending_) {
        close(*connection);
    }
    removeClosedConnections();
}

// Takes the nearer of the timer and the earliest hello deadline. With a timer at 200 ms and a peer
// with 350.4 ms left the result is 200; with no timer (-1) it is 351. Rounding up avoids waking
// just before the deadline and spinning, and an overdue peer gives 0.
int InputService::nextTimeoutMs(int timerTimeoutMs) const {
    int timeout = timerTimeoutMs;
    const auto now = Connection::Clock::now();
    for (const auto& connection : pending_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection->acceptedAt +
                                                                       options_.helloTimeout - now)
                              .count();
        const int leftMs = static_cast<int>(std::max<int64_t>(0, left));
        timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }
    return timeout;
}

// Closed connections count as absent, so a later event in the same batch cannot act on one.
InputService::Connection* InputService::connectionWithTag(uint64_t tag) {
    if (client_ && client_->tag == tag) {
        return client_->isClosed ? nullptr : client_.get();
    }
    for (const auto& connection : pending_) {
        if (connection->tag == tag) {
            return connection->isClosed ? nullptr : connection.get();
        }
    }
    return nullptr;
}

// MARK: - Connections

void InputService::acceptConnection() {
    // Accepts until the queue is empty. The listening socket has to be non-blocking, or the last
    // accept would hold up the whole loop.
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->tag = nextConnectionTag_++;
        connection->acceptedAt = Connection::Clock::now();
        ucred credentials{};
        socklen_t length = sizeof credentials;
        // The kernel supplies the peer's uid, so it does not depend on anything the peer sends. It
        // is kept because welcome and recheckClient ask the policy again.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
            ::close(fd);
            continue;
        }
        connection->uid = credentials.uid;
        // Limits what the kernel holds for a slow reader; the rest waits in output, where send
        // checks it against outgoingLimitBytes.
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &options_.socketSendBufferBytes,
                   sizeof options_.socketSendBufferBytes);
        if (const std::optional<std::string> refusal = policy_->refusal(credentials.uid)) {
            logLine("refused uid " + std::to_string(credentials.uid) + ": " + *refusal);
            refuseAndClose(*connection, protocol::RefusalReason::notAllowed, *refusal);
            continue;
        }
        watch(*connection);
        // New peers are added at the back, so the front one has waited longest. It makes room
        // without being sent a refusal, which keeps silent peers from blocking newcomers.
        if (pending_.size() >= options_.maximumPendingConnections) {
            close(*pending_.front());
            pending_.erase(pending_.begin());
        }
        pending_.push_back(std::move(connection));
    }
}

void InputService::readFrom(Connection& connection) {
    std::array<uint8_t, readChunkBytes> chunk;
    // A peer that never stops sending gets a turn, not the loop: epoll comes back to it.
    for (int turn = 0; turn < readTurns; ++turn) {
        const ssize_t count = ::read(connection.fd, chunk.data(), chunk.size());
        // Zero bytes means the peer has ended its side. EAGAIN only means that nothing more is
        // there for now.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            close(connection);
            return;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        connection.input.insert(connection.input.end(), chunk.begin(), chunk.begin() + count);
        std::size_t consumed = 0;
        // One read may bring several frames or part of one. With 100 bytes holding two frames of
        // 40, both are handled, consumed becomes 80, and the last 20 wait for the next read.
        while (!connection.isClosed) {
            const auto frame = protocol::decodeClientFrame(
                std::span<const uint8_t>(connection.input).subspan(consumed));
            if (!frame) {
                refuseAndClose(connection, protocol::RefusalReason::protocolError,
                               "Refused: " + frame.error().reason);
                return;
            }
            // No error and no frame means the frame is still incomplete.
            if (!frame.value()) {
                break;
            }
            consumed += frame.value()->frameBytes;
            handle(connection, frame.value()->message);
        }
        // A message can close its own connection, for example a goodbye, and then nothing more may
        // be read from it.
        if (connection.isClosed) {
            return;
        }
        connection.input.erase(connection.input.begin(),
                               connection.input.begin() + static_cast<std::ptrdiff_t>(consumed));
    }
}

// Before the hello only Hello and Goodbye are accepted; other messages get the connection refused.
// A second hello from the client is refused too, while a hello with the wrong version is told both
// version numbers.
void InputService::handle(Connection& connection, const protocol::ClientMessage& message) {
    const bool isClient = client_.get() == &connection;
    if (const auto* hello = std::get_if<protocol::Hello>(&message)) {
        if (isClient) {
            refuseAndClose(connection, protocol::RefusalReason::protocolError,
                           "Refused: hello was already said.");
        } else if (hello->version != protocol::version) {
            refuseAndClose(connection, protocol::RefusalReason::unsupportedVersion,
                           "Refused: this input service speaks protocol version " +
                               std::to_string(protocol::version) + ", the application " +
                               std::to_string(hello->version) + ".");
        } else {
            welcome(connection);
        }
        return;
    }
    if (std::holds_alternative<protocol::Goodbye>(message)) {
        close(connection);
        return;
    }
    if (!isClient) {
        refuseAndClose(connection, protocol::RefusalReason::protocolError,
                       "Refused: say hello first.");
        return;
    }
    if (const auto* rules = std::get_if<protocol::SetRules>(&message)) {
        applyRules(*rules);
    } else if (std::holds_alternative<protocol::StartCapture>(message)) {
        startCapture();
    } else if (std::holds_alternative<protocol::CancelCapture>(message)) {
        engine_->cancelCapturingInput();
    } else if (const auto* post = std::get_if<protocol::Post>(&message)) {
        // The event goes straight to the output and does not pass through engine_.
        output_->post(post->event);
    } else if (const auto* focus = std::get_if<protocol::SetFocus>(&message)) {
        // Three cases are kept apart: focus unknown, focus known but on no application (an empty
        // name), and a named application.
        if (!focus->isKnown) {
            engine_->forgetFocusedApplication();
        } else if (focus->application.empty()) {
            engine_->setFocusedApplication(std::nullopt);
        } else {
            engine_->setFocusedApplication(focus->application);
        }
    }
}

void InputService::welcome(Connection& connection) {
    // The policy may have changed since the connection was accepted.
    if (const std::optional<std::string> refusal = policy_->refusal(connection.uid)) {
        refuseAndClose(connection, protocol::RefusalReason::notAllowed, *refusal);
        return;
    }
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const auto& pending) {
        return pending.get() == &connection;
    });
    if (found == pending_.end()) {
        return;
    }
    // Moving the pointer leaves the object in place, so the reference held by readFrom and handle
    // stays valid after the move from pending_ to client_.
    std::unique_ptr<Connection> newcomer = std::move(*found);
    pending_.erase(found);
    if (client_) {
        logLine("a new connection of uid " + std::to_string(newcomer->uid) +
                " replaces the one of uid " + std::to_string(client_->uid));
        // The newcomer starts from nothing: the old rules and anything held end, and what they
        // did is reported, before the old client hears of it.
        resetEngine();
        // Taken out of client_ before it is closed, so close does not see it as the client and
        // reset the engine a second time.
        std::unique_ptr<Connection> replaced = std::move(client_);
        send(*replaced, protocol::Replaced{});
        flush(*replaced);
        close(*replaced);
    }
    client_ = std::move(newcomer);
    send(*client_, protocol::Welcome{});
    // An empty last status differs from any real one, so the new client gets a status in this pass
    // even if nothing has changed.
    lastSentStatus_.reset();
}

void InputService::applyRules(const protocol::SetRules& rules) {
    // A document that cannot be decoded ends the connection, and refuseAndClose then resets the
    // engine, so the previous rules do not stay in force.
    auto configuration = PersistedConfiguration::decode(rules.document);
    if (!configuration) {
        refuseAndClose(*client_, protocol::RefusalReason::protocolError,
                       "Refused: the rules document cannot be read: " +
                           configuration.error().description());
        return;
    }
    // The new snapshot must be in the box before the engine is told to sync with it.
    snapshotBox_->write(RuleSnapshot::build(configuration->rules, rules.isEngineEnabled).snapshot);
    engine_->syncWithRules();
}

void InputService::startCapture() {
    // The capture remembers which client asked, so forwardEngineNews does not give the trigger to
    // a client that has since taken its place.
    const uint64_t owner = client_->tag;
    engine_->startCapturingInput([this, owner](const InputTrigger& trigger) {
        {
            // The trigger and its owner change together under the lock, and the write afterwards
            // wakes the loop to read them.
            std::lock_guard lock(captureLock_);
            capturedTrigger_ = trigger;
            captureOwner_ = owner;
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(tapNewsFd_, &one, sizeof one);
    });
}

void InputService::sendReports() {
    // A send may close the client, which takes the rest of the ring itself.
    const auto hasClient = [this] { return client_ && !client_->isClosed; };
    // The ring is emptied even without a client, so a later client does not receive reports from
    // before its time.
    reports_->takeAll([&](const ServiceEngineReports::Report& report) {
        if (!hasClient()) {
            return;
        }
        if (report.kind == ServiceEngineReports::Kind::quickActionFired) {
            send(*client_, protocol::QuickActionFired{report.ruleID});
        } else {
            send(*client_, protocol::RemapPerformed{report.ruleID});
        }
    });
    // The count is taken before the client is checked, so losses nobody could be told of are not
    // reported to the next client.
    if (const uint64_t dropped = reports_->takeDroppedCount(); dropped != 0 && hasClient()) {
        logLine("dropped " + std::to_string(dropped) + " reports");
        send(*client_, protocol::ReportsDropped{dropped});
    }
}

void InputService::forwardEngineNews() {
    sendReports();
    std::optional<InputTrigger> trigger;
    uint64_t owner = 0;
    {
        // The lock covers only the exchange. Sending may close the client and so reach
        // resetEngine, which takes the same lock.
        std::lock_guard lock(captureLock_);
        trigger = std::exchange(capturedTrigger_, std::nullopt);
        owner = captureOwner_;
    }
    if (trigger && client_ && !client_->isClosed && client_->tag == owner) {
        send(*client_, protocol::Captured{*trigger});
    }
    // Reading and clearing in one step makes several triggers before this pass count as one stop,
    // without losing one that comes right after.
    if (panicked_.exchange(false)) {
        logLine("emergency stop");
        // As the application does on an emergency stop: the switch goes off until the client
        // sends its rules again.
        const RuleSnapshot current = snapshotBox_->read();
        // The rules are kept and only the enabled flag goes off.
        snapshotBox_->write(RuleSnapshot(false, current.rulesByTrigger));
        engine_->syncWithRules();
        if (client_ && !client_->isClosed) {
            send(*client_, protocol::EmergencyStop{});
        }
    }
}

// Compares in every pass instead of being told of changes. A status that changes and changes back
// between two passes is therefore not sent.
void InputService::sendStatusIfChanged() {
    if (!client_ || client_->isClosed) {
        return;
    }
    protocol::Status status{engine_->isTapActive(), engine_->lastStatusMessage(),
                            engine_->currentMask()};
    if (lastSentStatus_ == status) {
        return;
    }
    send(*client_, status);
    lastSentStatus_ = std::move(status);
}

void InputService::recheckClient() {
    if (!client_ || client_->isClosed) {
        return;
    }
    // Only the client is checked here; welcome asks the policy again for pending connections
    // before they gain any control.
    if (const std::optional<std::string> refusal = policy_->refusal(client_->uid)) {
        logLine("the session of uid " + std::to_string(client_->uid) + " ended: " + *refusal);
        refuseAndClose(*client_, protocol::RefusalReason::sessionEnded, *refusal);
    }
}

void InputService::expirePendingConnections() {
    const auto now = Connection::Clock::now();
    for (const auto& connection : pending_) {
        // Refusing only marks the connection closed and does not erase it, so pending_ can be
        // walked safely here.
        if (!connection->isClosed && now - connection->acceptedAt >= options_.helloTimeout) {
            refuseAndClose(*connection, protocol::RefusalReason::protocolError,
                           "Refused: no hello in time.");
        }
    }
}

// MARK: - Output

void InputService::send(Connection& connection, const protocol::ServiceMessage& message) {
    // Only queues the message; a closed connection takes nothing more. The client's output is
    // flushed at the end of the pass.
    if (connection.isClosed) {
        return;
    }
    if (!protocol::encodeFrame(message, connection.output)) {
        logLine("a message could not be encoded");
        return;
    }
    // Unsent bytes grow only while the peer does not read, so this limit keeps a stalled client
    // from using up memory.
    if (connection.output.size() > options_.outgoingLimitBytes) {
        logLine("dropped the connection of uid " + std::to_string(connection.uid) +
                ": it stopped reading");
        close(connection);
    }
}

void InputService::refuseAndClose(Connection& connection, protocol::RefusalReason reason,
                                  const std::string& text) {
    if (client_.get() == &connection) {
        // Released before the client is told, so what it hears is already true.
        resetEngine();
    }
    // The text is cut by bytes to the protocol's limit; if it still cannot be encoded, the short
    // fixed text goes out instead.
    std::string bounded = text.substr(0, protocol::maximumTextBytes);
    if (!protocol::encodeFrame(protocol::Refused{reason, bounded}, connection.output)) {
        [[maybe_unused]] const bool encoded =
            protocol::encodeFrame(protocol::Refused{reason, "Refused."}, connection.output);
    }
    // The refusal gets one attempt: whatever the socket does not take now is lost with the close.
    // For the client, close resets the engine again, but sends nothing more.
    flush(connection);
    close(connection);
}

void InputService::flush(Connection& connection) {
    std::size_t written = 0;
    while (written < connection.output.size()) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t count = ::send(connection.fd, connection.output.data() + written,
                                     connection.output.size() - written, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN means the socket is full and the rest is kept. Other errors mean the output
            // can no longer be delivered.
            if (errno != EAGAIN) {
                connection.output.clear();
                close(connection);
                return;
            }
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    connection.output.erase(connection.output.begin(),
                            connection.output.begin() + static_cast<std::ptrdiff_t>(written));
    // With 100 bytes queued and 60 taken, 40 remain and EPOLLOUT is switched on; once they are
    // gone it is switched off. Left on with nothing to write, it would wake the loop continuously.
    if (!connection.isClosed && connection.watchesWrites != !connection.output.empty()) {
        connection.watchesWrites = !connection.output.empty();
        watch(connection);
    }
}

void InputService::watch(Connection& connection) {
    epoll_event event{};
    event.events = EPOLLIN | (connection.watchesWrites ? EPOLLOUT : 0u);
    event.data.u64 = connection.tag;
    // Serves both new and known connections: changing the entry fails for a descriptor not yet
    // registered, and then it is added.
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, connection.fd, &event) != 0) {
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, connection.fd, &event);
    }
}

void InputService::close(Connection& connection) {
    if (connection.isClosed) {
        return;
    }
    // Marked before anything else, because resetEngine below ends in sendReports, which must find
    // the client closed and not send to it. The mark also turns a repeated close into a no-op.
    connection.isClosed = true;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, connection.fd, nullptr);
    ::close(connection.fd);
    connection.fd = -1;
    if (client_.get() == &connection) {
        resetEngine();
    }
}

void InputService::removeClosedConnections() {
    // Runs last in a pass, when no reference to a closed connection is in use any more.
    std::erase_if(pending_, [](const auto& connection) { return connection->isClosed; });
    if (client_ && client_->isClosed) {
        client_.reset();
        lastSentStatus_.reset();
    }
}

void InputService::resetEngine() {
    // The capture, rules and focus are cleared before the engine stops, so the sync that follows
    // starts from the empty snapshot and nothing carries over to the next client.
    engine_->cancelCapturingInput();
    snapshotBox_->write(RuleSnapshot::empty());
    engine_->forgetFocusedApplication();
    engine_->stop();
    engine_->syncWithRules();
    {
        std::lock_guard lock(captureLock_);
        // Cleared after the stop, so a trigger captured just before it is dropped as well.
        capturedTrigger_.reset();
    }
    // What the rules did until now belongs to the client that is still there, if any.
    sendReports();
}

} // namespace brindlewave
