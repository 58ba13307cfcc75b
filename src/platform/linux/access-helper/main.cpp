// Runs as root through pkexec: installs or removes the input access rule, then has udev apply it.
// It takes one fixed verb and writes fixed content, so the caller controls nothing else.

#include "linux/AccessRule.h"
#include "support/ChildProcess.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int usageError = 2;

std::string findTool(std::string_view name) {
    for (const std::string_view folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        std::string path = std::string(folder) + "/" + std::string(name);
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Fixed arguments, a minimal environment and default signal handling: nothing of the caller's
// session reaches the tools.
bool runTool(std::string_view name, std::vector<std::string> arguments) {
    const std::string path = findTool(name);
    if (path.empty()) {
        std::cerr << "brindlewave-access-helper: " << name << " not found\n";
        return false;
    }
    brindlewave::child_process::SpawnRequest request;
    request.path = path;
    request.arguments = std::move(arguments);
    request.replacesEnvironment = true;
    request.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    const brindlewave::child_process::Spawned spawned = brindlewave::child_process::spawn(request);
    const pid_t pid = spawned.pid;
    const int spawnError = spawned.error;
    if (spawnError != 0) {
        std::cerr << "brindlewave-access-helper: cannot run " << path << ": "
                  << std::strerror(spawnError) << "\n";
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::cerr << "brindlewave-access-helper: lost " << path << "\n";
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "brindlewave-access-helper: " << path << " failed\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view verb = argc == 2 ? argv[1] : "";
    if (verb != "install" && verb != "remove") {
        std::cerr << "usage: brindlewave-access-helper install|remove\n";
        return usageError;
    }
    if (::geteuid() != 0) {
        std::cerr << "brindlewave-access-helper: must run as root (through pkexec)\n";
        return 1;
    }
    ::umask(022);

    const bool installing = verb == "install";
    const auto result =
        installing ? brindlewave::AccessRule::install("/") : brindlewave::AccessRule::remove("/");
    if (!result) {
        std::cerr << "brindlewave-access-helper: " << result.error << "\n";
        return 1;
    }
    // The files are in place; the rest only makes them apply now rather than at the next boot,
    // so a failure there is reported and the run still counts as done.
    if (installing) {
        runTool("modprobe", {"uinput"});
    }
    runTool("udevadm", {"control", "--reload-rules"});
    runTool("udevadm",
            {"trigger", "--subsystem-match=input", "--subsystem-match=misc", "--action=change"});
    return 0;
}
