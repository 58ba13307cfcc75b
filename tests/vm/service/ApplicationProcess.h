#pragma once

#include "model/MappingRule.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brindlewave::vm {

using namespace std::chrono_literals;

// The application's side run by another user, in a child process: the real client library
// (ServiceInputEngine over InputServiceClient, posting through ServiceOutputSink) with its own
// snapshot box and reports that record. It tells the parent what it hears, a line each:
//   status ACTIVE MESSAGE        the engine's status changed (ACTIVE is 0 or 1)
//   mask N                       the service's event mask changed
//   remap ID, quick ID           a report, mapped back to this process's rule
//   captured TRIGGER             a capture's result
//   emergency                    the service's emergency stop
//   disconnected REASON: DETAIL  the connection ended, or could not be made
//   reading stopped              the next report will hold the reader
//   blocked                      a report holds the reader
// and takes commands: capture, stop-reading, resume-reading, stop (says goodbye), exit.
class ApplicationProcess {
public:
    // Forks; the child drops to `uid` (its own group, no other) and connects with `rules`. The
    // caller must have no other thread.
    ApplicationProcess(uid_t uid, const std::string& socketPath, std::vector<MappingRule> rules);
    // Kills the child.
    ~ApplicationProcess();
    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;

    void tell(const std::string& command);
    // Ends the process at once, without a goodbye.
    void kill();

    // How many lines have come so far: a mark for await().
    std::size_t lineCount();
    // The first line starting with `prefix` among those from index `from` on, waiting up to
    // `timeout` for it.
    std::optional<std::string> await(std::string_view prefix, std::size_t from = 0,
                                     std::chrono::milliseconds timeout = 5s);
    std::size_t count(std::string_view prefix);
    // Every line so far, for failure messages.
    std::string transcript();

private:
    void readWaiting();

    pid_t pid_ = -1;
    int channel_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};

// Runs `body` in a child process with these credentials; its result is the exit status (255 when
// the credentials could not be taken). The caller must have no other thread.
int runAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body);

} // namespace brindlewave::vm
