#include "actions/ActionExecutor.h"
#include "actions/RecordingDesktop.h"
#include "sim/SimulatedInputSystem.h"
#include "support/DrainedMainQueue.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

// The user a root test drops to, so that the process limit binds.
constexpr uid_t unprivilegedID = 65534;

// How many tasks (threads included, as the kernel counts them against the limit) this process can
// see owned by the real user `uid`.
rlim_t tasksOwnedBy(uid_t uid) {
    rlim_t count = 0;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    while (const dirent* process = ::readdir(processes)) {
        if (process->d_name[0] < '0' || process->d_name[0] > '9') {
            continue;
        }
        const std::string tasksPath = std::string("/proc/") + process->d_name + "/task";
        DIR* tasks = ::opendir(tasksPath.c_str());
        if (tasks == nullptr) {
            continue;
        }
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.') {
                continue;
            }
            std::ifstream status(tasksPath + "/" + task->d_name + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.starts_with("Uid:")) {
                    std::istringstream ids(line.substr(4));
                    uid_t real = 0;
                    if (ids >> real && real == uid) {
                        ++count;
                    }
                    break;
                }
            }
        }
        ::closedir(tasks);
    }
    ::closedir(processes);
    return count;
}

// What the forked child found: empty when all was well, "skip: …" when the limit could not be
// set up, anything else a failure.
std::string fireCommandsAtTheProcessLimit() {
    if (::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedID) != 0 ||
            ::setuid(unprivilegedID) != 0) {
            return std::string("skip: cannot become an unprivileged user: ") + std::strerror(errno);
        }
    }

    const auto logger = std::make_shared<ActivityLogger>();
    const auto mainQueue = std::make_shared<DrainedMainQueue>();
    const auto pool = std::make_shared<TaskPool>("test.limit", 2);
    const auto synthesizer =
        std::make_shared<EventSynthesizer>(std::make_shared<SimulatedInputSystem>(), pool);
    ActionExecutor executor(logger, mainQueue, synthesizer,
                            std::make_shared<testing::RecordingDesktop>(), pool);

    // Every thread exists by now. The limit is the count itself: no shell can start. (A shell that
    // did start would fork for its login profile and sit in the shell's own retry loop.)
    const rlim_t owned = tasksOwnedBy(::getuid());
    const rlimit limit{owned, owned};
    if (owned == 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0) {
        return "skip: cannot set the process limit";
    }
    const pid_t probe = ::fork();
    if (probe == 0) {
        ::_exit(0);
    }
    if (probe > 0) {
        ::waitpid(probe, nullptr, 0);
        return "skip: the process limit does not bind here";
    }
    if (errno != EAGAIN) {
        return std::string("skip: fork failed otherwise: ") + std::strerror(errno);
    }

    const auto command = [&](bool allowsOverlap) {
        return std::make_shared<const MappingRule>(
            MappingRule{Uuid::random(), "", true, InputTrigger(TriggerInput::key(122), {}),
                        MappingAction{MappingAction::RunShellCommand{"true", allowsOverlap}}, false,
                        Date::now()});
    };
    const std::string cannotStart = "Failed to start shell: " + std::string(std::strerror(EAGAIN));
    const std::string refusals[] = {std::string(ActionExecutor::stillRunningDetail),
                                    std::string(ActionExecutor::tooManyCommandsDetail)};

    // Scroll-like bursts: one rule allowed to overlap, then many rules at once. A burst stays
    // within the log's hundred entries, so each one is seen.
    const auto overlapping = command(true);
    std::vector<std::shared_ptr<const MappingRule>> many;
    for (int i = 0; i < 25; ++i) {
        many.push_back(command(false));
    }
    std::ostringstream failures;
    for (int burst = 0; burst < 6; ++burst) {
        logger->clear();
        constexpr std::size_t fires = 100;
        for (std::size_t i = 0; i < fires; ++i) {
            executor.executeQuickAction(burst % 2 == 0 ? overlapping : many[i % many.size()]);
        }
        if (!executor.waitForRunningActions(60s)) {
            return "burst " + std::to_string(burst) + ": actions still running after a minute";
        }
        mainQueue->drain();
        if (logger->entries().size() != fires) {
            failures << "burst " << burst << ": " << logger->entries().size() << " entries for "
                     << fires << " fires\n";
        }
        std::size_t failedToStart = 0;
        for (const ActivityLogEntry& entry : logger->entries()) {
            const std::string detail = entry.detailOutput.value_or("");
            const bool refused = detail == refusals[0] || detail == refusals[1];
            failedToStart += detail == cannotStart ? 1 : 0;
            if (!entry.isError || (detail != cannotStart && !refused)) {
                failures << "burst " << burst << ": " << (entry.isError ? "error" : "success")
                         << " \"" << detail << "\"\n";
            }
        }
        if (failedToStart == 0) {
            failures << "burst " << burst << ": no command failed to start\n";
        }
    }
    return failures.str();
}

// At a process limit no command can start: each fire ends as an activity error with the reason
// (or a refusal at the executor's own limits), and the process lives on. The child reports what
// it saw through a pipe; its exit status tells whether it survived.
TEST(CommandProcessLimitTest, CommandsThatCannotStartAreActivityErrors) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        ::close(ends[0]);
        const std::string report = fireCommandsAtTheProcessLimit();
        std::size_t written = 0;
        while (written < report.size()) {
            const ssize_t step = ::write(ends[1], report.data() + written, report.size() - written);
            if (step <= 0) {
                ::_exit(3);
            }
            written += static_cast<std::size_t>(step);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(got, 0) << std::strerror(errno);
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "; "
        << report;
    ASSERT_EQ(WEXITSTATUS(status), 0) << report;
    if (report.starts_with("skip: ")) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "");
}

} // namespace
} // namespace brindlewave
