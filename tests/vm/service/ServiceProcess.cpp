/*
 * Starts the service program as a child and lets a test signal it, wait for it and look into it.
 * Its standard error arrives through a pipe and is gathered when the log is asked for; its
 * credentials are read from /proc. The methods share pid_, which is positive until one of them
 * reaps the child and -1 from then on.
 */
#include "ServiceProcess.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::vm {

using Clock = std::chrono::steady_clock;

ServiceProcess::ServiceProcess(const std::string& program, const std::string& socketPath,
                               const std::string& configPath, const std::string& user) {
    // The pointers below refer into these strings, so the vector must not change before execv.
    // Building both ahead of the fork leaves the child only system calls to make.
    std::vector<std::string> arguments{program,    "--listen", socketPath, "--config",
                                       configPath, "--user",   user};
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // The copy made by dup2 does not close on exec, so it alone of the pipe reaches the program.
    // Status 127 means that the program could not be started.
    if (pid_ == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        ::close_range(3, ~0u, 0);
        ::execv(program.c_str(), pointers.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    // Non-blocking, because log() reads until the pipe is empty.
    errorOutput_ = ends[0];
    ::fcntl(errorOutput_, F_SETFL, ::fcntl(errorOutput_, F_GETFL) | O_NONBLOCK);
}

ServiceProcess::~ServiceProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // A successful wait has already reaped the child, so the forced kill is only for one that
        // outlasts the 5 seconds.
        if (!waitForExit(5s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ::close(errorOutput_);
}

void ServiceProcess::signal(int number) {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

// Gives the raw wait status: an exit with 1 reads as 256, an end by SIGKILL as 9. None also comes
// back when the child was reaped earlier. A zero timeout still checks once.
std::optional<int> ServiceProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// After reaping, the path names no process, the file does not open and the result is empty.
std::vector<std::string> ServiceProcess::statusField(std::string_view name) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(prefix)) {
            std::istringstream values(line.substr(prefix.size()));
            std::vector<std::string> split;
            for (std::string value; values >> value;) {
                split.push_back(value);
            }
            return split;
        }
    }
    return {};
}

bool ServiceProcess::waitUntilRunningAs(uid_t uid, std::chrono::milliseconds timeout) {
    const std::string expected = std::to_string(uid);
    const auto deadline = Clock::now() + timeout;
    do {
        const std::vector<std::string> uids = statusField("Uid");
        // The field lists the real, effective, saved and filesystem uid, and one that is still
        // root's is enough to keep waiting. The empty check is needed because all_of holds for an
        // empty range.
        if (!uids.empty() && std::all_of(uids.begin(), uids.end(),
                                         [&](const std::string& id) { return id == expected; })) {
            return true;
        }
        int status = 0;
        // A service that ended early stops the wait at once instead of at the deadline.
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(5ms);
    } while (Clock::now() < deadline);
    return false;
}

// Returns the whole text since the start; the reference stays valid and its text grows with later
// calls.
const std::string& ServiceProcess::log() {
    char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(errorOutput_, buffer, sizeof buffer)) > 0) {
        log_.append(buffer, static_cast<std::size_t>(length));
    }
    return log_;
}

bool ServiceProcess::awaitLog(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Text logged before the call counts too, since the whole log is searched each time.
    while (log().find(text) == std::string::npos) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{errorOutput_, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    return true;
}

} // namespace brindlewave::vm
