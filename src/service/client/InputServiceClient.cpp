/*
 * Keeps a connection to the input service over a Unix socket. connect() does the handshake on the
 * calling thread: it sends the hello, waits for a welcome of the same protocol version, then
 * starts a reader thread with any bytes left over. The reader decodes frames and calls the
 * handlers until the stream ends, the service ends the connection or the wake descriptor is
 * signalled. Sends come from the callers' threads and take turns under `sendLock_`, while
 * `lifecycleLock_` keeps connect() and disconnect() apart. An ending the reader meets by itself is
 * stored and reported; one asked for through disconnect() is silent.
 */
#include "InputServiceClient.h"

#include "protocol/FrameCodec.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brindlewave {
namespace {

using Clock = std::chrono::steady_clock;

// A service that stops reading must not hold a sending thread of the application for long.
constexpr timeval sendTimeout{2, 0};

std::string errorText(int error) {
    return std::strerror(error);
}

// send() may take only part of the bytes: if 6 of 10 go out, the next call starts at offset 6 with
// 4 left. False means that not all of them were accepted, be it through a closed peer or an
// expired send timeout.
bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default
        // ends the process.
        const ssize_t count =
            ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

using Disconnect = InputServiceClient::Disconnect;
using Reason = InputServiceClient::DisconnectReason;

// Shared by the handshake and the reader, so a refusal reads the same at either point. A version
// conflict gets its own reason; other refusals keep just their text.
Disconnect refusal(const protocol::Refused& refused) {
    if (refused.reason == protocol::RefusalReason::unsupportedVersion) {
        return {Reason::versionMismatch, refused.text};
    }
    return {Reason::refused, refused.text};
}

} // namespace

InputServiceClient::InputServiceClient(std::string socketPath)
    : socketPath_(std::move(socketPath)) {}

InputServiceClient::~InputServiceClient() {
    disconnect();
}

// The reader thread uses `handlers_` without taking this lock, so set them while no connection is
// up.
void InputServiceClient::setHandlers(Handlers handlers) {
    std::lock_guard lifecycle(lifecycleLock_);
    handlers_ = std::move(handlers);
}

// Returns nothing on success or when already connected, otherwise the reason, which
// lastDisconnect() then gives too. The lifecycle lock is held for the whole handshake, so a
// disconnect() from another thread waits for it to finish.
std::optional<InputServiceClient::Disconnect>
InputServiceClient::connect(std::chrono::milliseconds timeout) {
    std::lock_guard lifecycle(lifecycleLock_);
    if (isConnected_) {
        return std::nullopt;
    }
    // A reader that ended by itself leaves a joinable thread and open descriptors. They are
    // cleared first, because assigning to a joinable std::thread terminates the program.
    endReader();
    // The arguments, errno texts included, are built before the close in here can change errno.
    const auto failed = [this](int fd, Disconnect disconnect) {
        if (fd >= 0) {
            ::close(fd);
        }
        std::lock_guard lock(disconnectLock_);
        lastDisconnect_ = disconnect;
        return std::optional<Disconnect>(std::move(disconnect));
    };

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `>=` leaves room for the terminating NUL that the copy below includes: with Linux's 108-byte
    // field the longest path is 107 characters.
    if (socketPath_.size() >= sizeof address.sun_path) {
        return failed(-1, {Reason::noService, "The socket path is too long: " + socketPath_});
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return failed(-1, {Reason::noService, "socket: " + errorText(errno)});
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return failed(fd, {Reason::noService, "The input service is not running at " + socketPath_ +
                                                  ": " + errorText(errno)});
    }
    // Limits sends only. An expired timeout makes send() fail, which writeAll() returns as false.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    std::vector<uint8_t> hello;
    // A refused peer may find the socket closed before its hello is out; the refusal is still
    // there to read.
    if (protocol::encodeFrame(protocol::ClientMessage(protocol::Hello{}), hello)) {
        [[maybe_unused]] const bool sent = writeAll(fd, hello);
    }

    // The welcome or the refusal comes first; whatever follows it is the reader's.
    const auto deadline = Clock::now() + timeout;
    std::vector<uint8_t> received;
    std::array<uint8_t, 4096> chunk{};
    for (;;) {
        // Decoding has three outcomes: an error, no complete frame yet, or a message with its
        // size. The first pass finds the buffer empty and goes on to wait.
        const auto frame = protocol::decodeServiceFrame(received);
        if (!frame) {
            return failed(fd, {Reason::serviceGone, "protocol error: " + frame.error().reason});
        }
        if (frame.value()) {
            const protocol::ServiceMessage& message = frame.value()->message;
            if (const auto* refused = std::get_if<protocol::Refused>(&message)) {
                return failed(fd, refusal(*refused));
            }
            const auto* welcome = std::get_if<protocol::Welcome>(&message);
            if (welcome == nullptr) {
                return failed(fd, {Reason::serviceGone, "The input service did not say welcome."});
            }
            if (welcome->version != protocol::version) {
                return failed(
                    fd, {Reason::versionMismatch, "The input service speaks protocol version " +
                                                      std::to_string(welcome->version) +
                                                      ", this application version " +
                                                      std::to_string(protocol::version) + "."});
            }
            // Removes only the welcome. If 40 bytes came in and its frame took 12, the other 28
            // are handed to the reader.
            received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(
                                                                    frame.value()->frameBytes));
            break;
        }
        // Rounded up, so 0.4 ms left waits 1 ms rather than counting as expired.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) == 0) {
            return failed(fd, {Reason::noService, "The input service did not answer in time."});
        }
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return failed(fd, {Reason::serviceGone, "The input service closed the connection."});
        }
        received.insert(received.end(), chunk.begin(), chunk.begin() + count);
    }

    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        return failed(fd, {Reason::serviceGone, "eventfd: " + errorText(errno)});
    }
    {
        std::lock_guard sending(sendLock_);
        fd_ = fd;
        wakeFd_ = wakeFd;
    }
    {
        std::lock_guard lock(disconnectLock_);
        lastDisconnect_.reset();
    }
    // Set before the reader starts: a reader that ended at once would otherwise find it false,
    // report nothing and then be marked connected.
    isConnected_ = true;
    reader_ =
        std::thread(&InputServiceClient::readUntilClosed, this, fd, wakeFd, std::move(received));
    return std::nullopt;
}

// The goodbye goes out first, as send() refuses once endReader() has cleared `isConnected_`.
// Whether it was sent makes no difference to the teardown.
void InputServiceClient::disconnect() {
    std::lock_guard lifecycle(lifecycleLock_);
    if (isConnected_) {
        [[maybe_unused]] const bool said = send(protocol::Goodbye{});
    }
    endReader();
}

// Order matters. Clearing the flag keeps the reader from reporting, the wake-up gets it out of
// poll(), and the descriptors are closed last. Called with `lifecycleLock_` held; harmless to
// repeat, since closed descriptors are set to -1.
void InputServiceClient::endReader() {
    isConnected_ = false;
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    }
    if (reader_.joinable()) {
        // A thread cannot join itself, so a call made from one of the handlers lets it go instead.
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    // Waits for a send in progress, so the socket is not closed under it; later sends find -1.
    std::lock_guard sending(sendLock_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

std::optional<InputServiceClient::Disconnect> InputServiceClient::lastDisconnect() const {
    std::lock_guard lock(disconnectLock_);
    return lastDisconnect_;
}

// Encoding happens outside the lock, while the write stays inside it so that frames of two threads
// cannot mix. True means the socket took the whole frame, not that the service has acted on it.
bool InputServiceClient::send(const protocol::ClientMessage& message) {
    std::vector<uint8_t> frame;
    if (!protocol::encodeFrame(message, frame)) {
        return false;
    }
    std::lock_guard sending(sendLock_);
    if (!isConnected_ || fd_ < 0) {
        return false;
    }
    return writeAll(fd_, frame);
}

bool InputServiceClient::sendRules(std::string document, bool isEngineEnabled) {
    return send(protocol::SetRules{std::move(document), isEngineEnabled});
}

bool InputServiceClient::sendFocus(protocol::SetFocus focus) {
    return send(std::move(focus));
}

bool InputServiceClient::startCapture() {
    return send(protocol::StartCapture{});
}

bool InputServiceClient::cancelCapture() {
    return send(protocol::CancelCapture{});
}

bool InputServiceClient::post(const PlatformEvent& event) {
    return send(protocol::Post{event});
}

// The reader thread's body. `pending` may already hold frames that came with the welcome, so it
// decodes before it first polls. The descriptors are passed by value, which spares it `sendLock_`.
void InputServiceClient::readUntilClosed(int fd, int wakeFd, std::vector<uint8_t> pending) {
    std::optional<Disconnect> ending;
    std::array<uint8_t, 16 * 1024> chunk{};
    while (!ending) {
        // Counts the bytes of all frames handled in this round, so the buffer is shifted once.
        // With frames of 20 and 30 bytes and 5 of a third, 50 are erased and 5 wait for the rest.
        std::size_t consumed = 0;
        while (!ending) {
            const auto frame =
                protocol::decodeServiceFrame(std::span<const uint8_t>(pending).subspan(consumed));
            if (!frame) {
                ending = Disconnect{Reason::serviceGone, "protocol error: " + frame.error().reason};
            } else if (!frame.value()) {
                break;
            } else {
                consumed += frame.value()->frameBytes;
                ending = dispatch(frame.value()->message);
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        if (ending) {
            break;
        }
        std::array<pollfd, 2> waits{pollfd{fd, POLLIN, 0}, pollfd{wakeFd, POLLIN, 0}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ending = Disconnect{Reason::serviceGone, "poll: " + errorText(errno)};
            break;
        }
        // Looked at before the socket, so data that arrives together with the wake-up is left
        // unread.
        if (waits[1].revents != 0) {
            // disconnect(): it reports nothing.
            return;
        }
        // Takes at most one chunk; if more is waiting, the next poll() returns at once.
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            ending = Disconnect{Reason::serviceGone, "The input service closed the connection."};
            break;
        }
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + count);
    }
    {
        // Stored before the flag is cleared and the handler runs, so whoever learns of the ending
        // from either can already read the reason.
        std::lock_guard lock(disconnectLock_);
        lastDisconnect_ = ending;
    }
    // A disconnect() racing with the end reports nothing either.
    if (!isConnected_.exchange(false)) {
        return;
    }
    // Runs on the reader thread with none of the client's locks held. Sends already fail by now,
    // though the descriptors stay open until the next connect() or disconnect().
    if (handlers_.disconnected) {
        handlers_.disconnected(*ending);
    }
}

// Passes one message to its handler, if one is set, and returns nothing to keep reading or the
// reason to end. Handlers run on the reader thread, so a slow one holds up the messages behind it.
std::optional<InputServiceClient::Disconnect>
InputServiceClient::dispatch(const protocol::ServiceMessage& message) {
    if (const auto* fired = std::get_if<protocol::QuickActionFired>(&message)) {
        if (handlers_.quickActionFired) {
            handlers_.quickActionFired(fired->ruleID);
        }
    } else if (const auto* performed = std::get_if<protocol::RemapPerformed>(&message)) {
        if (handlers_.remapPerformed) {
            handlers_.remapPerformed(performed->ruleID);
        }
    } else if (const auto* captured = std::get_if<protocol::Captured>(&message)) {
        if (handlers_.captured) {
            handlers_.captured(captured->trigger);
        }
    } else if (const auto* status = std::get_if<protocol::Status>(&message)) {
        if (handlers_.status) {
            handlers_.status(*status);
        }
    } else if (std::holds_alternative<protocol::EmergencyStop>(message)) {
        if (handlers_.emergencyStop) {
            handlers_.emergencyStop();
        }
    } else if (const auto* dropped = std::get_if<protocol::ReportsDropped>(&message)) {
        if (handlers_.reportsDropped) {
            handlers_.reportsDropped(dropped->count);
        }
    } else if (std::holds_alternative<protocol::Replaced>(message)) {
        // No handler of its own: the returned reason ends the loop and reaches the `disconnected`
        // handler.
        return Disconnect{Reason::replaced, "Another connection of this user took over."};
    } else if (const auto* refused = std::get_if<protocol::Refused>(&message)) {
        return refusal(*refused);
    } else {
        return Disconnect{Reason::serviceGone, "protocol error: a second welcome"};
    }
    return std::nullopt;
}

} // namespace brindlewave
