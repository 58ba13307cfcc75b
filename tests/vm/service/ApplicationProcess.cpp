/*
 * Runs a client of the input service in a forked child and talks to it over a socket pair, one
 * text line per message in both directions. The child drops its credentials, builds the engine,
 * then loops: it drains the main queue, reports what changed and waits briefly for a command. The
 * parent writes commands and gathers the child's lines in a list that grows and is searched, never
 * emptied. runAs stands apart: a child for one function, heard from only through its exit status.
 */
#include "ApplicationProcess.h"

#include "ServiceInputEngine.h"
#include "ServiceOutputSink.h"
#include "VmEngine.h"
#include "support/DrainedMainQueue.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlewave::vm {
namespace {

using Clock = std::chrono::steady_clock;

// The first number after the standard streams, so closing everything above it leaves just 0 to 3
// open.
constexpr int childChannelFd = 3;

// A write may take only part of the text, so the rest is tried again. False means an error other
// than an interruption, and part of the text may already be sent.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The order matters: changing groups needs root, so the uid goes last. The final setuid(0) has to
// fail, which proves that root cannot be regained.
bool takeCredentials(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
           ::setuid(uid) == 0 && ::setuid(0) != 0;
}

// The child keeps nothing of the parent's: no device it opened as root, no other end.
void keepOnlyDescriptor(int fd, int as) {
    // With fd 5 and as 3, the descriptor is copied to 3 and the original 5 is closed with
    // everything from 4 up.
    if (fd != as) {
        ::dup2(fd, as);
    }
    ::close_range(static_cast<unsigned>(as) + 1, ~0u, 0);
}

// Lines to the parent, from any thread.
class LineChannel {
public:
    explicit LineChannel(int fd)
        : fd_(fd) {}

    void say(const std::string& line) {
        // Held for the whole line, so lines from two threads cannot mix even when one takes
        // several writes.
        std::lock_guard lock(mutex_);
        writeAll(fd_, line + "\n");
    }

private:
    int fd_;
    std::mutex mutex_;
};

// Turns the engine's reports into lines, and can hold the thread that delivers a remap. The
// channel is only referenced and must outlive this object.
class RecordingReports final : public EngineReports {
public:
    explicit RecordingReports(LineChannel& channel)
        : channel_(channel) {}

    void quickActionFired(std::shared_ptr<const MappingRule> rule) override {
        channel_.say("quick " + rule->id.uuidString());
    }
    // On the client's reader thread: while blocking, the reader stops here and the service's
    // messages pile up in the socket.
    void remapPerformed(std::shared_ptr<const MappingRule> rule) override {
        {
            // The wait gives up the mutex, which lets setBlocking in to end it. The block drops
            // the lock before the remap line is sent; a held report is late, not lost.
            std::unique_lock lock(mutex_);
            if (isBlocking_) {
                channel_.say("blocked");
                changed_.wait(lock, [&] { return !isBlocking_; });
            }
        }
        channel_.say("remap " + rule->id.uuidString());
    }
    void flush() override {}

    void setBlocking(bool blocking) {
        std::lock_guard lock(mutex_);
        isBlocking_ = blocking;
        changed_.notify_all();
    }

private:
    LineChannel& channel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool isBlocking_ = false;
};

std::string reasonName(InputServiceClient::DisconnectReason reason) {
    using Reason = InputServiceClient::DisconnectReason;
    switch (reason) {
    case Reason::noService:
        return "noService";
    case Reason::refused:
        return "refused";
    case Reason::replaced:
        return "replaced";
    case Reason::versionMismatch:
        return "versionMismatch";
    case Reason::serviceGone:
        return "serviceGone";
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new reason is not handled.
    return "unknown";
}

// Must not return: the child is a copy of the test process and would go on running the tests.
// _exit also skips the exit handlers and the buffered output copied from the parent.
[[noreturn]] void runApplication(uid_t uid, const std::string& socketPath,
                                 const std::vector<MappingRule>& rules) {
    LineChannel channel(childChannelFd);
    if (!takeCredentials(uid, uid, {})) {
        channel.say("error cannot become uid " + std::to_string(uid));
        ::_exit(1);
    }
    {
        // The block around these objects closes before _exit, which runs no destructors, so they
        // are let go first. The channel lives outside it because the callbacks refer to it.
        auto client = std::make_shared<InputServiceClient>(socketPath);
        auto posting = std::make_shared<ServiceOutputSink>(client);
        auto reports = std::make_shared<RecordingReports>(channel);
        auto mainQueue = std::make_shared<DrainedMainQueue>();
        auto snapshotBox =
            std::make_shared<RuleSnapshotBox>(RuleSnapshot::build(rules, true).snapshot);
        auto engine = ServiceInputEngine::create(client, snapshotBox, reports, mainQueue);
        engine->setOnPanicTriggered([&channel] { channel.say("emergency"); });
        engine->syncWithRules();
        if (client->isConnected()) {
            // The service makes its output device on the first post; releasing a key that is up
            // shows nothing.
            PlatformEvent release;
            release.type = EventType::keyUp;
            release.setField(EventField::keyboardEventKeycode, keys::f12);
            posting->post(release);
        }

        // The status at this point is the baseline and is not announced. The mask starts at 0 and
        // the disconnect at none, so a mask already set or a connection already refused is told on
        // the first pass.
        bool wasActive = engine->isTapActive();
        std::string message = engine->lastStatusMessage();
        uint64_t mask = 0;
        std::optional<std::string> disconnect;
        std::string pending;
        for (bool running = true; running;) {
            // Comes first, so that changes made by queued work are seen in the same pass.
            mainQueue->drain();
            if (engine->isTapActive() != wasActive || engine->lastStatusMessage() != message) {
                wasActive = engine->isTapActive();
                message = engine->lastStatusMessage();
                channel.say("status " + std::to_string(wasActive ? 1 : 0) + " " + message);
            }
            if (engine->currentMask() != mask) {
                mask = engine->currentMask();
                channel.say("mask " + std::to_string(mask));
            }
            if (const auto last = client->lastDisconnect()) {
                const std::string text = reasonName(last->reason) + ": " + last->detail;
                // The last disconnect is seen again on every pass, so only a new text is told. An
                // empty optional differs from any string, which lets the first one through.
                if (text != disconnect) {
                    disconnect = text;
                    channel.say("disconnected " + text);
                }
            }

            pollfd ready{childChannelFd, POLLIN, 0};
            // Nothing wakes this loop when the engine changes, so it waits at most 10 ms for a
            // command before looking again.
            if (::poll(&ready, 1, 10) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t length = ::read(childChannelFd, buffer, sizeof buffer);
            // Zero means the parent's end is closed, so the child does not linger after a parent
            // that died without killing it.
            if (length <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(length));
            // One read may hold several commands or part of one: "stop\nex" runs stop and keeps
            // "ex" for the next read. Commands that follow exit are dropped.
            for (std::size_t end; running && (end = pending.find('\n')) != std::string::npos;) {
                const std::string command = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (command == "capture") {
                    engine->startCapturingInput([&channel](const InputTrigger& trigger) {
                        channel.say("captured " + trigger.displayString(KeyNameStyle::names));
                    });
                } else if (command == "stop-reading") {
                    // Set before the answer, so once the parent reads "reading stopped" the next
                    // remap is sure to be held.
                    reports->setBlocking(true);
                    channel.say("reading stopped");
                } else if (command == "resume-reading") {
                    reports->setBlocking(false);
                } else if (command == "stop") {
                    engine->stop();
                } else if (command == "exit") {
                    running = false;
                } else {
                    channel.say("error unknown command " + command);
                }
            }
        }
        // Every way out of the loop passes here, to free a reader thread still held in
        // remapPerformed before the client goes.
        reports->setBlocking(false);
    }
    ::_exit(0);
}

} // namespace

ApplicationProcess::ApplicationProcess(uid_t uid, const std::string& socketPath,
                                       std::vector<MappingRule> rules) {
    int ends[2];
    // A stream keeps no message boundaries, hence the newline after each message.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // Only the parent gets past this branch, since runApplication never returns.
    if (pid_ == 0) {
        ::close(ends[0]);
        keepOnlyDescriptor(ends[1], childChannelFd);
        runApplication(uid, socketPath, rules);
    }
    ::close(ends[1]);
    // Made non-blocking below because readWaiting reads until nothing is left and would otherwise
    // hang there.
    channel_ = ends[0];
    ::fcntl(channel_, F_SETFL, ::fcntl(channel_, F_GETFL) | O_NONBLOCK);
}

ApplicationProcess::~ApplicationProcess() {
    kill();
    ::close(channel_);
}

void ApplicationProcess::tell(const std::string& command) {
    writeAll(channel_, command + "\n");
}

void ApplicationProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Once reaped, the number may be given to another process; -1 makes a second call, such as
        // the destructor's, do nothing.
        pid_ = -1;
    }
}

void ApplicationProcess::readWaiting() {
    char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(channel_, buffer, sizeof buffer)) > 0) {
        partial_.append(buffer, static_cast<std::size_t>(length));
    }
    // Only whole lines move to the list; an unfinished tail stays in partial_ until its newline
    // comes.
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

std::size_t ApplicationProcess::lineCount() {
    readWaiting();
    return lines_.size();
}

// Lines are not used up, so an old one matches again unless `from` is a lineCount() taken before
// the command. Even a zero timeout reads and searches once.
std::optional<std::string> ApplicationProcess::await(std::string_view prefix, std::size_t from,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        readWaiting();
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].starts_with(prefix)) {
                return lines_[i];
            }
        }
        // Rounded up: 0.4 ms left gives a wait of 1 ms, where 0 would make poll return at once and
        // the loop spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{channel_, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
}

// Does not wait, so a line still on its way is not counted.
std::size_t ApplicationProcess::count(std::string_view prefix) {
    readWaiting();
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(),
                      [&](const std::string& line) { return line.starts_with(prefix); }));
}

std::string ApplicationProcess::transcript() {
    readWaiting();
    std::string text;
    for (const std::string& line : lines_) {
        text += "\n  " + line;
    }
    return text;
}

int runAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
          const std::function<int()>& body) {
    // The body works on a copy of this process's memory: nothing it changes comes back.
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        ::close_range(3, ~0u, 0);
        ::_exit(takeCredentials(uid, gid, groups) ? body() : 255);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status carries 8 bits, so a body returning 300 gives 44. A child ended by a signal
    // gives -1, as a failed fork does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace brindlewave::vm
