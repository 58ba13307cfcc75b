/*
 * Tests the wlroots focus watcher against a real sway compositor that each fixture test starts for
 * itself. PrivateSway launches it on a headless backend, learns its socket names from a file the
 * compositor's config writes, and then opens client windows or moves the focus through swaymsg.
 * The watcher connects to the same display and its reports are collected in FocusReports, which
 * the tests read one by one after each change. Processes go through spawn(), which gives each a
 * process group, and end(), which signals that group. The start failures are tested apart, with no
 * compositor.
 */
#include "FocusReports.h"
#include "PrivateXServer.h"
#include "linux/WlrootsFocusWatcher.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;
using testing::FocusReports;

// sway refuses to run as root: there it runs as the user the desktop tests use.
constexpr const char* testUser = "brindlewave-desktop-test";

// Runs `arguments` in a process group of its own with `environment`, output into `log`.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const fs::path& log) {
    // The pointers borrow from the caller's strings, and both arrays are complete before the fork,
    // so the child has nothing left to allocate.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leads a new group whose id is its pid, which is what end() signals.
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // execvpe looks the program up on the PATH of this process, not the one in envp; envp is
        // only what the program gets to see.
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only if the exec failed. _exit leaves the test program's exit handlers and
        // buffered output alone in the child.
        _exit(127);
    }
    return pid;
}

// The negative pid reaches the whole group, so a sway started beneath runuser gets the signal too;
// only the leader is waited for. The guard matters because 0 would signal the tests' own group.
// For a pid already reaped, waitpid fails with ECHILD and the loop ends, which is how TearDown
// gets past windows a test has closed.
void end(pid_t pid) {
    if (pid > 0) {
        kill(-pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Gives the exit code, 127 when the program could not be executed, or -1 when a signal ended it.
int run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
        const fs::path& log) {
    const pid_t pid = spawn(arguments, environment, log);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// sway on its headless backend in a runtime folder of its own, ended with this object.
class PrivateSway {
public:
    PrivateSway() = default;
    PrivateSway(const PrivateSway&) = delete;
    PrivateSway& operator=(const PrivateSway&) = delete;
    ~PrivateSway() {
        // The compositor goes first, as its socket and log lie in the folder removed next.
        end(pid_);
        if (!folder_.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    // Empty once it runs; else why not.
    std::string start() {
        char folder[] = "/tmp/brindlewave-appscope.XXXXXX";
        if (!mkdtemp(folder)) {
            return "no temporary folder";
        }
        // Kept before anything else can fail, so the destructor removes the folder on every later
        // return.
        folder_ = folder;
        std::vector<std::string> launcher;
        if (geteuid() == 0) {
            if (!getpwnam(testUser) &&
                run({"useradd", "--system", "--user-group", "--no-create-home", "--home-dir",
                     "/nonexistent", "--shell", "/usr/sbin/nologin", testUser},
                    {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, folder_ / "useradd.log") != 0) {
                return "cannot add the user " + std::string(testUser);
            }
            // Looked up again because useradd may have created the user just now.
            const passwd* user = getpwnam(testUser);
            if (!user || chown(folder, user->pw_uid, user->pw_gid) != 0) {
                return "cannot give the runtime folder to " + std::string(testUser);
            }
            launcher = {"runuser", "-u", testUser, "--"};
        }
        chmod(folder, 0700);
        {
            // The inner block closes the file, and so flushes it, before sway reads it.
            std::ofstream config(folder_ / "sway.conf");
            // The exec line writes to env.new and then renames it within the same folder. The wait
            // below looks for "env" and so cannot find it half written.
            config << "output HEADLESS-1 resolution 640x480\n"
                   << "xwayland disable\n"
                   << "exec echo \"$WAYLAND_DISPLAY $SWAYSOCK\" >" << (folder_ / "env.new").string()
                   << " && mv " << (folder_ / "env.new").string() << ' '
                   << (folder_ / "env").string() << '\n';
        }
        const char* path = std::getenv("PATH");
        std::vector<std::string> command = launcher;
        // env stands after runuser, so HOME is set last, right before sway starts.
        command.insert(command.end(), {"env", "HOME=" + folder_.string(), "sway", "-c",
                                       (folder_ / "sway.conf").string()});
        pid_ = spawn(command,
                     {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                      "XDG_RUNTIME_DIR=" + folder_.string(), "WLR_BACKENDS=headless",
                      "WLR_HEADLESS_OUTPUTS=1", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"},
                     folder_ / "sway.log");
        // At most 200 waits of 100 ms, about 20 seconds.
        for (int i = 0; i < 200 && !fs::exists(folder_ / "env"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::ifstream env(folder_ / "env");
        std::string display;
        // Both words must be there; a missing file or a lone word counts as a failed start and
        // returns sway's log.
        if (!(env >> display >> socket_)) {
            std::ifstream log(folder_ / "sway.log");
            return "sway did not start: " + std::string(std::istreambuf_iterator<char>(log), {});
        }
        // A bare name such as "wayland-1" is resolved against XDG_RUNTIME_DIR, which is different
        // in the test process. Joined with the folder it becomes an absolute path that works in
        // both.
        display_ = display.starts_with('/') ? display : (folder_ / display).string();
        return {};
    }

    const std::string& display() const { return display_; }

    // A window of the application `appId`, ended with the returned process.
    pid_t openWindow(const std::string& appId) const {
        return spawn({BRINDLEWAVE_APP_ID_CLIENT, appId},
                     {"WAYLAND_DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + folder_.string()},
                     folder_ / "clients.log");
    }

    // The criterion is a regular expression, anchored so that "org.example.First" does not also
    // match "org.example.First2". True means swaymsg exited with 0.
    bool focus(const std::string& appId) const {
        const char* path = std::getenv("PATH");
        return run({"swaymsg", "[app_id=\"^" + appId + "$\"] focus"},
                   {"SWAYSOCK=" + socket_, "PATH=" + std::string(path ? path : "/usr/bin:/bin")},
                   folder_ / "swaymsg.log") == 0;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    std::string display_;
    std::string socket_;
};

// nullopt stands for a known focus without an application, not for an unknown one.
FocusReport focused(std::optional<std::string> application) {
    return FocusReport::focused(std::move(application));
}

class WlrootsFocusWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::programOnPath("sway") || !testing::programOnPath("swaymsg")) {
            GTEST_SKIP() << "sway is not installed";
        }
        // A fatal failure here keeps the test body from running against a compositor that is not
        // there.
        ASSERT_EQ(sway_.start(), "");
    }
    // Runs before the members are destroyed, so the clients end while their compositor still
    // lives.
    void TearDown() override {
        for (const pid_t window : windows_) {
            end(window);
        }
    }

    pid_t openWindow(const std::string& appId) {
        windows_.push_back(sway_.openWindow(appId));
        return windows_.back();
    }

    PrivateSway sway_;
    std::vector<pid_t> windows_;
};

TEST_F(WlrootsFocusWatcherTest, FollowsTheActivatedWindowFromStartToStop) {
    FocusReports reports;
    WlrootsFocusWatcher watcher(sway_.display());
    ASSERT_EQ(watcher.start(reports.listener()), std::nullopt);
    EXPECT_EQ(reports.next(), focused(std::nullopt));

    // Each report is awaited before the next window opens, which fixes the order of the focus
    // changes.
    const pid_t first = openWindow("org.example.First");
    EXPECT_EQ(reports.next(), focused("org.example.First"));
    const pid_t second = openWindow("org.example.Second");
    EXPECT_EQ(reports.next(), focused("org.example.Second"));

    ASSERT_TRUE(sway_.focus("org.example.First"));
    EXPECT_EQ(reports.next(), focused("org.example.First"));
    // Already focused: nothing changes, nothing is reported before the next change.
    ASSERT_TRUE(sway_.focus("org.example.First"));
    ASSERT_TRUE(sway_.focus("org.example.Second"));
    // Had the repeated focus been reported, this would read First instead of Second.
    EXPECT_EQ(reports.next(), focused("org.example.Second"));

    // A second watcher started now hears of the focused window at once.
    FocusReports late;
    WlrootsFocusWatcher lateWatcher(sway_.display());
    ASSERT_EQ(lateWatcher.start(late.listener()), std::nullopt);
    EXPECT_EQ(late.next(), focused("org.example.Second"));
    lateWatcher.stop();

    // Closing the focused window hands the focus back to the remaining one; closing that one
    // leaves none.
    end(second);
    EXPECT_EQ(reports.next(), focused("org.example.First"));
    end(first);
    EXPECT_EQ(reports.next(), focused(std::nullopt));

    watcher.stop();
    openWindow("org.example.Third");
    // Silence can only be shown by waiting: half a second for the first watcher. By then the
    // second collector has had the same time, so it is checked without a wait.
    EXPECT_EQ(reports.next(std::chrono::milliseconds(500)), std::nullopt);
    EXPECT_EQ(late.next(std::chrono::milliseconds(0)), std::nullopt);
}

// Needs no sway, so it is not skipped where sway is missing. The ASSERTs guard the dereferences
// that follow them.
TEST(WlrootsFocusWatcherStart, SaysWhyWithoutACompositor) {
    WlrootsFocusWatcher nowhere("/nonexistent/wayland-9");
    const auto failure = nowhere.start([](const FocusReport&) {});
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Cannot connect to the Wayland display \"/nonexistent/wayland-9\""),
              std::string::npos)
        << *failure;
    WlrootsFocusWatcher unset("");
    const auto unsetFailure = unset.start([](const FocusReport&) {});
    ASSERT_TRUE(unsetFailure);
    EXPECT_NE(unsetFailure->find("WAYLAND_DISPLAY"), std::string::npos) << *unsetFailure;
}

} // namespace
} // namespace brindlewave
