#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brindlewave::vm {

using namespace std::chrono_literals;

// brindlewave-inputd started by root as an init system without systemd would start it: it binds
// its socket, then becomes `user`. Its standard error is kept for the test to read.
class ServiceProcess {
public:
    ServiceProcess(const std::string& program, const std::string& socketPath,
                   const std::string& configPath, const std::string& user);
    // SIGTERM, then SIGKILL if it lingers.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number);
    // The exit status, or none while it still runs after `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // A field of /proc/PID/status ("Uid", "Groups"), its values split; empty once it is gone.
    std::vector<std::string> statusField(std::string_view name) const;
    // Until every uid of the process is `uid`, which it becomes once its socket listens.
    bool waitUntilRunningAs(uid_t uid, std::chrono::milliseconds timeout = 5s);

    // What it has written to standard error so far.
    const std::string& log();
    bool awaitLog(std::string_view text, std::chrono::milliseconds timeout = 3s);

private:
    pid_t pid_ = -1;
    int errorOutput_ = -1;
    std::string log_;
};

} // namespace brindlewave::vm
