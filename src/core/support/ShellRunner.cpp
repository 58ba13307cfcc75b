#include "ShellRunner.h"

#include "support/ChildProcess.h"
#include "support/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlewave {
namespace {

using Clock = std::chrono::steady_clock;

// Enough bytes for any ordinary 4096 characters; the rest of a flood is only counted.
constexpr std::size_t keptByteLimit = 256 * 1024;
// How long a command has after the polite signal before the group is killed outright.
constexpr auto killGrace = std::chrono::seconds(2);
// After the kill, how long to wait for a writer that escaped the group to close the pipe.
constexpr auto abandonGrace = std::chrono::seconds(2);
constexpr std::string_view truncationSuffix = "\n\u2026 (truncated)";

// How a UTF-8 sequence that starts with `lead` goes on (RFC 3629: no overlong forms, surrogates
// or scalars above U+10FFFF): its length, 0 for a byte that cannot start one, and the range of
// its second byte.
struct SequenceShape {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

SequenceShape sequenceShape(unsigned char lead) {
    if (lead < 0x80) {
        return {1};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {0};
}

constexpr std::string_view replacementCharacter = "\uFFFD";

// The bytes with every ill-formed part replaced by U+FFFD, one per maximal part as Unicode
// recommends, so one stray byte costs one character rather than the whole output. When the
// text goes on beyond `bytes` (the rest was dropped), a sequence cut short at the end is left
// out instead.
std::string replacingInvalidUTF8(std::string_view bytes, bool goesOn) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const SequenceShape shape = sequenceShape(static_cast<unsigned char>(bytes[i]));
        if (shape.length == 0) {
            text += replacementCharacter;
            ++i;
            continue;
        }
        std::size_t taken = 1;
        while (taken < shape.length && i + taken < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char low = taken == 1 ? shape.low : 0x80;
            const unsigned char high = taken == 1 ? shape.high : 0xBF;
            if (byte < low || byte > high) {
                break;
            }
            ++taken;
        }
        if (taken == shape.length) {
            text.append(bytes.substr(i, taken));
        } else if (i + taken == bytes.size() && goesOn) {
            break;
        } else {
            text += replacementCharacter;
        }
        i += taken;
    }
    return text;
}

class OutputCollector {
public:
    void append(const char* bytes, std::size_t count) {
        const std::size_t room = keptByteLimit - kept_.size();
        const std::size_t taken = std::min(room, count);
        kept_.append(bytes, taken);
        dropped_ += count - taken;
    }

    std::string finish() && {
        constexpr std::size_t limit = ShellRunner::outputCharacterLimit;
        const std::string text = replacingInvalidUTF8(kept_, dropped_ > 0);
        if (dropped_ == 0) {
            const std::string_view prefix = text::characterPrefix(text, limit);
            if (prefix.size() == text.size()) {
                return text;
            }
            return std::string(prefix) + std::string(truncationSuffix);
        }
        // The last kept character may go on in the dropped bytes: only characters followed by
        // another one in the kept part are whole.
        std::string_view prefix = text::characterPrefix(text, limit);
        if (prefix.size() == text.size()) {
            const std::size_t count = text::characterCount(text);
            prefix = text::characterPrefix(text, count == 0 ? 0 : count - 1);
        }
        return std::string(prefix) + std::string(truncationSuffix);
    }

private:
    std::string kept_;
    std::size_t dropped_ = 0;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Keeps the pipe away from 0–2, where dup2 onto itself would leave close-on-exec set.
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

std::string failedToStart(int error) {
    return "Failed to start shell: " + std::string(std::strerror(error));
}

// Noticing the shell's exit without reaping it keeps its pid, and so the group id, from being
// reused while signals may still go to the group.
bool hasExited(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) {
            return true;
        }
    }
    return info.si_pid == pid;
}

int32_t reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

int millisecondsUntil(Clock::time_point when) {
    const auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(milliseconds, 60'000));
}

} // namespace

std::string ShellRunner::loginShell() {
    for (const char* shell : {"/bin/zsh", "/bin/bash"}) {
        if (::access(shell, X_OK) == 0) {
            return shell;
        }
    }
    return "/bin/sh";
}

ShellResult ShellRunner::run(std::string_view command, std::chrono::duration<double> timeout) {
    std::string trimmed(text::trimmingWhitespaceAndNewlines(command));
    if (trimmed.empty()) {
        return {0, ""};
    }

    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) < 0) {
        return {-1, failedToStart(errno)};
    }
    FileDescriptor readEnd(aboveStandardStreams(ends[0]));
    FileDescriptor writeEnd(aboveStandardStreams(ends[1]));
    if (readEnd.get() < 0 || writeEnd.get() < 0) {
        return {-1, failedToStart(errno)};
    }

    child_process::SpawnRequest request;
    request.path = loginShell();
    request.arguments = {"-lc", trimmed};
    request.outputDescriptor = writeEnd.get();
    request.leadsProcessGroup = true;
    const child_process::Spawned spawned = child_process::spawn(request);
    if (spawned.error != 0) {
        return {-1, failedToStart(spawned.error)};
    }
    const pid_t pid = spawned.pid;
    writeEnd.reset();

    // A pidfd lets poll wake when the shell exits after closing its output; without one (old
    // kernels, filtered system calls) the loop falls back to short naps.
    FileDescriptor exitNotice(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    constexpr int napMilliseconds = 50;

    const double seconds = timeout.count() > 0 ? std::min(timeout.count(), 1e7) : 0.0;
    const auto started = Clock::now();
    const auto terminateAt = started + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
    const auto killAt = terminateAt + killGrace;
    const auto abandonAt = killAt + abandonGrace;
    bool terminated = false;
    bool killed = false;

    OutputCollector output;
    std::array<char, 64 * 1024> buffer{};
    bool pipeOpen = true;
    bool shellExited = false;
    while (pipeOpen || !shellExited) {
        const auto now = Clock::now();
        if (!terminated && now >= terminateAt) {
            ::kill(-pid, SIGTERM);
            terminated = true;
        }
        if (!killed && now >= killAt) {
            ::kill(-pid, SIGKILL);
            killed = true;
        }
        if (killed && now >= abandonAt && pipeOpen) {
            // Only a writer that left the group can still hold the pipe; stop waiting for it.
            readEnd.reset();
            pipeOpen = false;
        }
        if (killed && !pipeOpen) {
            break; // the shell is gone or about to be; reap blocks only briefly
        }

        const auto nextStep = !terminated ? terminateAt : !killed ? killAt : abandonAt;
        std::array<pollfd, 2> watched{};
        nfds_t count = 0;
        if (pipeOpen) {
            watched[count++] = {readEnd.get(), POLLIN, 0};
        }
        if (!shellExited && exitNotice.get() >= 0) {
            watched[count++] = {exitNotice.get(), POLLIN, 0};
        }
        int wait = millisecondsUntil(nextStep);
        if (!shellExited && exitNotice.get() < 0) {
            wait = std::min(wait, napMilliseconds);
        }
        if (::poll(watched.data(), count, wait) < 0 && errno != EINTR) {
            ::kill(-pid, SIGKILL); // cannot watch it any longer; make sure reaping returns
            break;
        }
        if (pipeOpen && watched[0].revents != 0) {
            const ssize_t got = ::read(readEnd.get(), buffer.data(), buffer.size());
            if (got > 0) {
                output.append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                readEnd.reset();
                pipeOpen = false;
            }
        }
        if (!shellExited) {
            shellExited = hasExited(pid);
        }
    }

    return {reap(pid), std::move(output).finish()};
}

} // namespace brindlewave
