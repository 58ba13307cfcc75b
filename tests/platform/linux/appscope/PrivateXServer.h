/*
 * Looks programs up on PATH and runs an Xvfb child for as long as a PrivateXServer object lives.
 * start() forks the server and reads its display number back through a pipe; display() is filled
 * only once that has worked, and the destructor ends and reaps the child.
 */
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlewave::testing {

// Whether `program` is on PATH.
inline bool programOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        // "/usr/bin:/bin" is tried as "/usr/bin", then "/bin"; empty entries are skipped, and
        // without a colon substr takes the whole rest.
        const auto colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    return false;
}

// An Xvfb of the caller's own, on the first free display number (it says which through
// -displayfd), ended with this object.
class PrivateXServer {
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Empty when it runs; else why not.
    std::string start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return "no pipe";
        }
        const std::string fdText = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            // Clears close-on-exec in the child alone, so the write end survives into Xvfb under
            // the number in fdText.
            fcntl(fds[1], F_SETFD, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        // With the parent's copy closed, an Xvfb that exits or was never found gives end of file
        // below instead of a full wait.
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return "no fork";
        }
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        // The 20 seconds count anew for each byte; a newline ends the number.
        while (poll(&ready, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            return "Xvfb did not say its display";
        }
        display_ = ":" + number;
        return {};
    }

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace brindlewave::testing
