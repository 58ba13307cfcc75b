// SIGTERM while a remap is held, in a child process that runs the application as the real one
// does: termination signals installed first, the engine's own handler stopping it.
#include "VmEngine.h"
#include "support/TerminationSignals.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlewave::vm {
namespace {

constexpr const char* readyFdVariable = "BRINDLEWAVE_VM_READY_FD";

// The child: runs only when the parent starts it. Reports readiness on the descriptor the parent
// names, then serves the main queue until a signal ends the process.
TEST(DISABLED_TerminationChild, RunsUntilSignalled) {
    const char* readyFd = std::getenv(readyFdVariable);
    ASSERT_NE(readyFd, nullptr);
    TerminationSignals::shared().install();

    TemporaryFolder folder;
    Application app(folder.path());
    EventReader output = openOutput(app.output());
    ASSERT_TRUE(app.addRules({keyRemap(keys::a, keys::b)}));
    const int fd = std::atoi(readyFd);
    ASSERT_EQ(::write(fd, "r", 1), 1);
    ::close(fd);
    for (;;) {
        app.pumpFor(1s);
    }
}

class ChildProcess {
public:
    ChildProcess() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        // Everything the child needs is made before the fork: other threads of ours may hold
        // locks that the child would wait on forever.
        std::vector<std::string> environment{std::string(readyFdVariable) + "=3"};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        std::vector<char*> environmentPointers;
        for (std::string& variable : environment) {
            environmentPointers.push_back(variable.data());
        }
        environmentPointers.push_back(nullptr);
        char program[] = "vm_e2e_tests";
        char alsoDisabled[] = "--gtest_also_run_disabled_tests";
        char filter[] = "--gtest_filter=DISABLED_TerminationChild.*";
        char* arguments[] = {program, alsoDisabled, filter, nullptr};

        pid_ = ::fork();
        if (pid_ == 0) {
            // Descriptor 3 without close-on-exec, so that it survives exec.
            if (ends[1] == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(ends[1], 3);
            }
            ::execve("/proc/self/exe", arguments, environmentPointers.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        readyEnd_ = ends[0];
    }

    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(readyEnd_);
    }

    pid_t pid() const { return pid_; }

    bool waitUntilReady(std::chrono::milliseconds timeout) {
        pollfd ready{readyEnd_, POLLIN, 0};
        char byte = 0;
        return ::poll(&ready, 1, static_cast<int>(timeout.count())) == 1 &&
               ::read(readyEnd_, &byte, 1) == 1;
    }

    // A descriptor of ours for the child's uinput node: the output device lives on after the
    // child is gone, so what the child wrote last can still be read.
    int takeUinputDescriptor() {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) {
            return -1;
        }
        int taken = -1;
        const auto folder = "/proc/" + std::to_string(pid_) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == "/dev/uinput") {
                const int number = std::stoi(entry.path().filename().string());
                taken = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, number, 0));
                break;
            }
        }
        ::close(pidfd);
        return taken;
    }

    // The exit status, or none when the child is still running after the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int readyEnd_ = -1;
};

TEST_F(VmEngineTest, SigtermWithARemapHeldReleasesTheTargetAndExitsCleanly) {
    ChildProcess child;
    ASSERT_TRUE(child.waitUntilReady(20s));
    const std::optional<std::string> node = findEventNode(outputDeviceName);
    ASSERT_TRUE(node);
    EventReader childOutput(*node);
    ASSERT_TRUE(childOutput.isOpen());
    const int keptUinput = child.takeUinputDescriptor();
    ASSERT_GE(keptUinput, 0);
    childOutput.drain(50ms);
    ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, childOutput, keyboardProbe));

    keyboard.press(KEY_A);
    ASSERT_TRUE(childOutput.expectNext(EV_KEY, KEY_B, 1));

    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    const std::optional<int> status = child.waitForExit(5s);
    ASSERT_TRUE(status) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(childOutput.expectNext(EV_KEY, KEY_B, 0));
    EXPECT_EQ(childOutput.keysDown(), std::vector<uint16_t>{});
    ::close(keptUinput);

    // The device is free again: the release reaches the system directly.
    keyboard.release(KEY_A);
    EXPECT_TRUE(keyboardDirect.expectNext(EV_KEY, KEY_A, 0));
}

} // namespace
} // namespace brindlewave::vm
