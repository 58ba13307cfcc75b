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

// Streaming UTF-8 check (RFC 3629: no overlong forms, surrogates or scalars above U+10FFFF).
class Utf8Validator {
public:
    void feed(const unsigned char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count && !invalid_; ++i) {
            step(bytes[i]);
        }
    }
    [[nodiscard]] bool valid() const { return !invalid_ && pending_ == 0; }

private:
    void step(unsigned char byte) {
        if (pending_ > 0) {
            if (byte < low_ || byte > high_) {
                invalid_ = true;
                return;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
            return;
        }
        if (byte < 0x80) {
            return;
        }
        low_ = 0x80;
        high_ = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            pending_ = 1;
        } else if (byte == 0xE0) {
            pending_ = 2;
            low_ = 0xA0;
        } else if (byte == 0xED) {
            pending_ = 2;
            high_ = 0x9F;
        } else if (byte >= 0xE1 && byte <= 0xEF) {
            pending_ = 2;
        } else if (byte == 0xF0) {
            pending_ = 3;
            low_ = 0x90;
        } else if (byte >= 0xF1 && byte <= 0xF3) {
            pending_ = 3;
        } else if (byte == 0xF4) {
            pending_ = 3;
            high_ = 0x8F;
        } else {
            invalid_ = true;
        }
    }

    int pending_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    bool invalid_ = false;
};

// The text without a scalar cut short at its end (the text is known to be valid so far).
std::string_view wholeScalars(std::string_view text) {
    std::size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead == 0) {
        return text.substr(0, 0);
    }
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    return lead - 1 + length <= text.size() ? text : text.substr(0, lead - 1);
}

class OutputCollector {
public:
    void append(const char* bytes, std::size_t count) {
        validator_.feed(reinterpret_cast<const unsigned char*>(bytes), count);
        const std::size_t room = keptByteLimit - kept_.size();
        const std::size_t taken = std::min(room, count);
        kept_.append(bytes, taken);
        dropped_ += count - taken;
    }

    std::string finish() && {
        if (!validator_.valid()) {
            return {};
        }
        constexpr std::size_t limit = ShellRunner::outputCharacterLimit;
        if (dropped_ == 0) {
            const std::string_view prefix = text::characterPrefix(kept_, limit);
            if (prefix.size() == kept_.size()) {
                return std::move(kept_);
            }
            return std::string(prefix) + std::string(truncationSuffix);
        }
        // The kept bytes may end inside a scalar, and their last character may go on in the
        // dropped bytes: only characters followed by another one in the kept part are whole.
        const std::string_view kept = wholeScalars(kept_);
        std::string_view prefix = text::characterPrefix(kept, limit);
        if (prefix.size() == kept.size()) {
            const std::size_t count = text::characterCount(kept);
            prefix = text::characterPrefix(kept, count == 0 ? 0 : count - 1);
        }
        return std::string(prefix) + std::string(truncationSuffix);
    }

private:
    Utf8Validator validator_;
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
