#include "linux/InputServiceSetup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The order counts, since whole logs are compared with this list. Index 6 is the enable step and
// index 7 the check after it; the test that fails each command in turn relies on those positions.
const std::vector<std::string> installCommands{
    "systemd-sysusers brindlewave.conf",
    "modprobe uinput",
    "udevadm control --reload",
    "udevadm trigger --action=change --subsystem-match=misc --sysname-match=uinput",
    "udevadm trigger --action=change --subsystem-match=input",
    "systemctl daemon-reload",
    "systemctl enable --now brindlewave-inputd.socket",
    "systemctl is-active --quiet brindlewave-inputd.socket",
};
const std::vector<std::string> stopCommands{
    "systemctl disable --now brindlewave-inputd.socket",
    "systemctl stop brindlewave-inputd.service",
};
// The last line is a question, not an action: after a good removal it has to fail, since the
// socket is then inactive.
const std::vector<std::string> removeCommands{
    "systemctl disable --now brindlewave-inputd.socket",
    "systemctl stop brindlewave-inputd.service",
    "udevadm control --reload",
    "udevadm trigger --action=change --subsystem-match=misc --sysname-match=uinput",
    "udevadm trigger --action=change --subsystem-match=input",
    "systemctl is-active --quiet brindlewave-inputd.socket",
};

// A root folder and a folder of stand-in tools that log each command line and fail the ones
// listed in `fail`. The stand-in systemctl keeps the socket's state, so is-active answers as
// after the enable or disable that ran.
class InputServiceSetupTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brindlewave-setup-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        options.root = folder / "root";
        options.toolFolders = {folder / "tools"};
        // This folder is what marks systemd as running; the test without systemd deletes
        // run/systemd and expects a refusal.
        fs::create_directories(options.root / "run/systemd/system");
        for (const char* tool : {"systemctl", "udevadm", "modprobe", "systemd-sysusers"}) {
            addTool(tool);
        }
    }
    void TearDown() override { fs::remove_all(folder); }

    void addTool(const std::string& name) {
        const fs::path script = folder / "tools" / name;
        // Each tool logs its line first, then exits 1 if the fail file holds exactly that line,
        // and only then acts on the marker. So a failed enable is logged but makes no
        // socket-active file, and a failed disable leaves an existing one. With no fail file grep
        // finds nothing and the tool goes on; a command outside the three cases just succeeds.
        writeFile(script, "#!/bin/sh\n"
                          "line=\"" +
                              name +
                              " $*\"\n"
                              "printf '%s\\n' \"$line\" >> '" +
                              log().string() +
                              "'\n"
                              "if grep -qxF -e \"$line\" '" +
                              (folder / "fail").string() +
                              "' 2>/dev/null; then exit 1; fi\n"
                              "case \"" +
                              name +
                              " $1\" in\n"
                              "'systemctl enable') touch '" +
                              active().string() +
                              "' ;;\n"
                              "'systemctl disable') rm -f '" +
                              active().string() +
                              "' ;;\n"
                              "'systemctl is-active') [ -e '" +
                              active().string() +
                              "' ]; exit $? ;;\n"
                              "esac\n");
        ::chmod(script.c_str(), 0755);
    }

    // The line must be the full command as logged, such as "modprobe uinput". Lines add up over
    // several calls, until the fail file is deleted.
    void failOn(const std::string& line) {
        std::ofstream(folder / "fail", std::ios::app) << line << "\n";
    }

    // What systemd makes when it starts the socket unit.
    void makeServiceSocket() {
        // The path must be relative: joining an absolute one would drop the root folder and touch
        // the real system.
        const fs::path path = options.root / InputServiceSetup::socketPath;
        fs::create_directories(path.parent_path());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, path.c_str());
        // bind creates the socket file and close leaves it there; nothing listens on it. bind
        // fails if the path exists, so the file has to be removed before a second call.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << std::strerror(errno);
        ::close(fd);
    }

    void writeLegacyFiles() {
        for (const auto relative : InputServiceSetup::legacyFiles) {
            writeFile(options.root / relative, "legacy\n");
        }
    }

    bool anyLegacyFileLeft() const {
        for (const auto relative : InputServiceSetup::legacyFiles) {
            if (fs::exists(options.root / relative)) {
                return true;
            }
        }
        return false;
    }

    fs::path log() const { return folder / "log"; }
    fs::path active() const { return folder / "socket-active"; }
    std::vector<std::string> commands() const { return linesOf(log()); }

    fs::path folder;
    InputServiceSetup::Options options;
};

TEST_F(InputServiceSetupTest, InstallStartsTheServiceAndDeletesOnlyTheLegacyFiles) {
    makeServiceSocket();
    writeLegacyFiles();
    writeFile(options.root / "etc/udev/rules.d/60-admin.rules", "# admin\n");
    writeFile(options.root / "etc/modules-load.d/other.conf", "loop\n");

    const auto result = InputServiceSetup::install(options);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(commands(), installCommands);
    EXPECT_FALSE(anyLegacyFileLeft());
    EXPECT_TRUE(fs::exists(options.root / "etc/udev/rules.d/60-admin.rules"));
    EXPECT_TRUE(fs::exists(options.root / "etc/modules-load.d/other.conf"));
    // Each deletion is named, and the access the old rule gave outlives it until a restart.
    ASSERT_EQ(result.notes.size(), 3u);
    EXPECT_TRUE(contains(result.notes[0], "etc/udev/rules.d/70-brindlewave.rules"));
    EXPECT_TRUE(contains(result.notes[2], "restart"));

    // Again, with nothing left to delete: the same steps, no notes.
    fs::remove(log());
    const auto again = InputServiceSetup::install(options);
    ASSERT_TRUE(again) << again.error;
    EXPECT_EQ(commands(), installCommands);
    EXPECT_TRUE(again.notes.empty());
}

// Fails each install command in turn. A failure before the enable step just ends the run; from
// there on the undo commands follow. With failing = 2 the log holds 3 lines, with 6 it holds 7 + 2
// = 9, and with 7 it holds 8 + 2 = 10.
TEST_F(InputServiceSetupTest, AFailingInstallStopsThereAndStopsTheSocketIfItGotThatFar) {
    const std::size_t enable = 6;
    for (std::size_t failing = 0; failing < installCommands.size(); ++failing) {
        SCOPED_TRACE(installCommands[failing]);
        fs::remove(log());
        fs::remove(active());
        fs::remove(folder / "fail");
        failOn(installCommands[failing]);
        makeServiceSocket();

        const auto result = InputServiceSetup::install(options);
        EXPECT_FALSE(result);
        std::vector<std::string> expected(installCommands.begin(),
                                          installCommands.begin() + failing + 1);
        if (failing >= enable) {
            expected.insert(expected.end(), stopCommands.begin(), stopCommands.end());
            EXPECT_TRUE(contains(result.error, "undone: start the input service's socket"))
                << result.error;
        } else {
            EXPECT_FALSE(contains(result.error, "undone")) << result.error;
            EXPECT_TRUE(contains(result.error, installCommands[failing])) << result.error;
        }
        EXPECT_EQ(commands(), expected);
        // At 6 the enable failed before it set the marker; at 7 the marker was set and the undo's
        // disable removed it.
        EXPECT_FALSE(fs::exists(active()));
        fs::remove(options.root / InputServiceSetup::socketPath);
    }
}

// All 8 commands succeed here, yet install must still fail because no socket file was made; the
// undo brings the log to 10 lines.
TEST_F(InputServiceSetupTest, AnActiveSocketWithoutItsSocketFileIsUndone) {
    const auto result = InputServiceSetup::install(options);
    EXPECT_FALSE(result);
    EXPECT_TRUE(contains(result.error, std::string(InputServiceSetup::socketPath))) << result.error;
    std::vector<std::string> expected = installCommands;
    expected.insert(expected.end(), stopCommands.begin(), stopCommands.end());
    EXPECT_EQ(commands(), expected);
    EXPECT_FALSE(fs::exists(active()));
}

// The first failure triggers the undo and the second breaks it, so the error must name both the
// step that could not be undone and the command that failed.
TEST_F(InputServiceSetupTest, AnUndoThatFailsIsReported) {
    failOn("systemctl is-active --quiet brindlewave-inputd.socket");
    failOn("systemctl stop brindlewave-inputd.service");
    const auto result = InputServiceSetup::install(options);
    EXPECT_FALSE(result);
    EXPECT_TRUE(contains(result.error, "could not undo: start the input service's socket"))
        << result.error;
    EXPECT_TRUE(contains(result.error, "systemctl stop brindlewave-inputd.service"))
        << result.error;
}

TEST_F(InputServiceSetupTest, AMissingToolIsNamedAndNothingAfterItRuns) {
    fs::remove(folder / "tools/modprobe");
    makeServiceSocket();
    const auto result = InputServiceSetup::install(options);
    EXPECT_FALSE(result);
    EXPECT_TRUE(contains(result.error, "modprobe is not installed")) << result.error;
    EXPECT_EQ(commands(), std::vector<std::string>{installCommands.front()});
}

TEST_F(InputServiceSetupTest, WithoutSystemdNothingIsTouched) {
    fs::remove_all(options.root / "run/systemd");
    writeLegacyFiles();
    for (const auto& result :
         {InputServiceSetup::install(options), InputServiceSetup::remove(options)}) {
        EXPECT_FALSE(result);
        EXPECT_TRUE(contains(result.error, "systemd is not running")) << result.error;
    }
    EXPECT_FALSE(fs::exists(log()));
    for (const auto relative : InputServiceSetup::legacyFiles) {
        EXPECT_TRUE(fs::exists(options.root / relative)) << relative;
    }
}

TEST_F(InputServiceSetupTest, ALegacyFileThatCannotBeDeletedStopsTheInstallFirst) {
    // A folder where the old rule was cannot be unlinked.
    fs::create_directories(options.root / InputServiceSetup::legacyFiles.front());
    const auto result = InputServiceSetup::install(options);
    EXPECT_FALSE(result);
    EXPECT_TRUE(contains(result.error, std::string(InputServiceSetup::legacyFiles.front())))
        << result.error;
    // No log means the deletion is tried before the first command, so a failure there leaves the
    // services as they were.
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(InputServiceSetupTest, RemoveStopsTheServiceAndDeletesTheLegacyFiles) {
    makeServiceSocket();
    ASSERT_TRUE(InputServiceSetup::install(options));
    writeLegacyFiles();
    fs::remove(log());

    const auto result = InputServiceSetup::remove(options);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(commands(), removeCommands);
    EXPECT_FALSE(anyLegacyFileLeft());
    EXPECT_FALSE(fs::exists(active()));
}

TEST_F(InputServiceSetupTest, RemoveTriesEveryStepAndReportsEachFailure) {
    // The bound leaves out the last command, is-active, whose failure is the result wanted here.
    // Every round expects all 7 lines in the log, because remove goes on after a failure, unlike
    // install.
    for (std::size_t failing = 0; failing + 1 < removeCommands.size(); ++failing) {
        SCOPED_TRACE(removeCommands[failing]);
        fs::remove(log());
        fs::remove(folder / "fail");
        failOn(removeCommands[failing]);
        std::ofstream(active()).put('x');
        writeLegacyFiles();

        const auto result = InputServiceSetup::remove(options);
        EXPECT_FALSE(result);
        EXPECT_TRUE(contains(result.error, removeCommands[failing])) << result.error;
        EXPECT_EQ(commands(), removeCommands);
        EXPECT_FALSE(anyLegacyFileLeft());
    }
    // A socket that stays active after the disable failed is said so too.
    fs::remove(folder / "fail");
    // The disable exits before it deletes the marker, so the final is-active succeeds and remove
    // has to report that as an error.
    failOn(removeCommands.front());
    std::ofstream(active()).put('x');
    const auto result = InputServiceSetup::remove(options);
    EXPECT_TRUE(contains(result.error, "brindlewave-inputd.socket is still active"))
        << result.error;
}

// Exit codes for a child that never became the helper. They must differ from the helper's own 1
// and 2, or the caller would take a setup problem for an answer.
constexpr int couldNotDrop = 120;
constexpr int couldNotRun = 121;

// Runs the built helper and returns its exit status. As root, the child gives up root first: a
// helper that wrongly accepted its arguments would otherwise change this machine's services.
int runHelper(const std::vector<std::string>& arguments) {
    // The array is ready before the fork, so the child has nothing to allocate.
    std::vector<char*> argv{const_cast<char*>(BRINDLEWAVE_ACCESS_HELPER_BUILD_PATH)};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    constexpr uid_t nobody = 65534;
    const bool dropRoot = ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // Groups and gid go before the uid: once setuid has given up root, the process may no
        // longer change them. The last check makes sure root is really gone.
        if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
                         ::setuid(nobody) != 0 || ::geteuid() == 0)) {
            ::_exit(couldNotDrop);
        }
        // Quiet: the helper's refusals are expected here.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(couldNotRun);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A macro because ASSERT_NE and GTEST_SKIP return from the function they stand in, which has to be
// the test. It declares status in the caller's scope, so use it once per scope with the same name,
// and an argument with a comma outside parentheses would be split in two.
#define RUN_HELPER_OR_SKIP(status, arguments)                                                      \
    const int status = runHelper(arguments);                                                       \
    ASSERT_NE(status, couldNotDrop) << "could not give up root";                                   \
    if (status == couldNotRun) {                                                                   \
        GTEST_SKIP() << "the build folder is closed to an unprivileged user";                      \
    }

TEST(AccessHelper, RejectsAnythingButALoneVerb) {
    const std::vector<std::vector<std::string>> cases{
        {}, {"grant"}, {"INSTALL"}, {"install", "extra"}, {"remove", "/"}, {"--help"}, {""},
    };
    for (const auto& arguments : cases) {
        // Brackets keep the cases apart in a failure message: no argument shows as nothing, an
        // empty one as [] and two as [install][extra].
        std::string shown;
        for (const auto& argument : arguments) {
            shown += "[" + argument + "]";
        }
        RUN_HELPER_OR_SKIP(status, arguments);
        EXPECT_EQ(status, 2) << shown;
    }
}

// The verbs are valid, so the arguments pass and status 1 comes from the missing root, not the 2
// for bad arguments.
TEST(AccessHelper, RefusesToRunWithoutRoot) {
    for (const char* verb : {"install", "remove"}) {
        RUN_HELPER_OR_SKIP(status, std::vector<std::string>{verb});
        EXPECT_EQ(status, 1) << verb;
    }
}

} // namespace
} // namespace brindlewave
