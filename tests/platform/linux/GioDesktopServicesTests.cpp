/*
 * Runs GioDesktopServices against a small desktop built in a temporary folder: desktop entries, a
 * default-handler list and a few programs, with the XDG variables pointing there. A global test
 * environment prepares it before the first test body and removes it after the last. The recorder
 * entries and the script append a line to a text file under that folder, and awaitContents polls
 * for it, so a test sees what was really launched and with which argument. The tests share the
 * folder, but each output file is written by one test.
 */
#include "linux/GioDesktopServices.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn below, so the sleeper gets this process's environment.
extern char** environ;

namespace brindlewave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private desktop: applications, default handlers and configuration all live in a temporary
// folder, set up before GIO reads the environment for the first time.
class PrivateDesktop : public testing::Environment {
public:
    // Static so that entry() and the tests reach the folder without the environment object. It is
    // empty until SetUp has run, so paths must be built inside test bodies, not in static
    // initialisers.
    static inline fs::path root;

    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why it needs a writable buffer
        // and why pattern holds the real folder afterwards.
        std::string pattern = (fs::temp_directory_path() / "brindlewave-gio-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "config");
        fs::create_directories(root / "bin");
        ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "config-dirs").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");

        const std::string folder = root.string();
        writeEntry("recorder", "Name=Recorder\nIcon=brindlewave-recorder\n"
                               "Exec=/bin/sh -c 'echo ran >> " +
                                   folder + "/ran.txt'\n");
        // sh -c takes the first word after its script as $0, so the URI that GIO puts in place of
        // %u is what gets written. Without an Icon key this entry also serves IconNames as the one
        // with no icon.
        writeEntry("uri-recorder", "Name=URI Recorder\nNoDisplay=true\n"
                                   "MimeType=x-scheme-handler/brindlewave-test;\n"
                                   "Exec=/bin/sh -c 'echo \"$0\" >> " +
                                       folder + "/uri.txt' %u\n");
        // TryExec names a program that is not there, so GIO takes the application as not
        // installed. The Icon key is still readable, which IconNames relies on.
        writeEntry("uninstalled", "Name=Uninstalled\nIcon=brindlewave-uninstalled\n"
                                  "TryExec=brindlewave-no-such-program\nExec=true\n");
        write(root / "data/applications/broken.desktop", "no group here\n");
        writeEntry("file-recorder", "Name=File Recorder\nNoDisplay=true\nMimeType=text/plain;\n"
                                    "Exec=/bin/sh -c 'echo \"$0\" >> " +
                                        folder + "/file.txt' %u\n");
        // GIO looks for this file in XDG_CONFIG_HOME, set above to the config folder.
        write(root / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/brindlewave-test=uri-recorder.desktop\n"
              "text/plain=file-recorder.desktop\n");

        // A program of our own, so that a running process can be told apart from all others.
        fs::copy_file("/bin/sleep", root / "bin/brindlewave-sleeper");
        writeEntry("sleeper", "Name=Sleeper\nIcon=brindlewave-sleeper\nExec=" + folder +
                                  "/bin/brindlewave-sleeper 60\n");

        // The name has a space and a semicolon on purpose. A shell given this path would try to
        // run "launch" with the argument "me;" cut at the semicolon, then exit with 1, and
        // exec.txt would never appear.
        write(root / "bin/launch me; exit 1",
              "#!/bin/sh\necho launched >> " + folder + "/exec.txt\n");
        // A file made by ofstream has no execute permission; plain.txt below keeps it that way to
        // stand for a file that is no program.
        fs::permissions(root / "bin/launch me; exit 1", fs::perms::owner_all);
        write(root / "plain.txt", "not a program\n");
    }

    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing at the end of the run.
        fs::remove_all(root, ignored);
    }

    static void write(const fs::path& path, const std::string& contents) {
        std::ofstream(path) << contents;
    }

    static void writeEntry(const std::string& name, const std::string& keys) {
        write(root / "data/applications" / (name + ".desktop"),
              "[Desktop Entry]\nType=Application\n" + keys);
    }
};

// Registered while statics are initialised, hence before the tests run. GoogleTest takes ownership
// of the environment, so it must not be deleted here; the variable exists only to make the call
// happen.
[[maybe_unused]] const auto* const privateDesktop =
    testing::AddGlobalTestEnvironment(new PrivateDesktop);

fs::path entry(const std::string& name) {
    return PrivateDesktop::root / "data/applications" / (name + ".desktop");
}

// The file's contents once it has some; launched programs run on their own time.
std::string awaitContents(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(path);
        std::stringstream contents;
        contents << file.rdbuf();
        // The final newline shows that echo's line is complete; a file that is still empty or half
        // written is read again 20 ms later.
        if (!contents.str().empty() && contents.str().back() == '\n') {
            return contents.str();
        }
        std::this_thread::sleep_for(20ms);
    }
    // After 20 seconds the empty string makes the caller's comparison fail, so a lost launch
    // cannot hang the run.
    return {};
}

bool hasChildren() {
    siginfo_t info{};
    // waitid succeeds when there is any child, running or ended, and fails when there is none.
    // WNOHANG keeps it from blocking, and WNOWAIT leaves an ended child's status in place, so
    // asking changes nothing.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

TEST(GioDesktopServices, OpensADesktopEntry) {
    GioDesktopServices desktop;
    EXPECT_EQ(desktop.openApplication(entry("recorder")), std::nullopt);
    EXPECT_EQ(awaitContents(PrivateDesktop::root / "ran.txt"), "ran\n");
    EXPECT_FALSE(hasChildren()) << "launched programs must not be left for us to reap";
}

TEST(GioDesktopServices, OpensAnExecutableWithoutAShell) {
    GioDesktopServices desktop;
    EXPECT_EQ(desktop.openApplication((PrivateDesktop::root / "bin/launch me; exit 1").string()),
              std::nullopt);
    EXPECT_EQ(awaitContents(PrivateDesktop::root / "exec.txt"), "launched\n");
    EXPECT_FALSE(hasChildren()) << "launched programs must not be left for us to reap";
}

TEST(GioDesktopServices, ReportsWhatCannotBeLaunched) {
    GioDesktopServices desktop;
    const std::string cases[] = {
        entry("missing").string(),                      // no such entry
        entry("broken").string(),                       // not a key file
        entry("uninstalled").string(),                  // its program is not installed
        (PrivateDesktop::root / "plain.txt").string(),  // neither entry nor program
        (PrivateDesktop::root / "bin").string(),        // a folder
        (PrivateDesktop::root / "bin/nothing").string() // nothing at all
    };
    for (const std::string& path : cases) {
        const auto message = desktop.openApplication(path);
        ASSERT_TRUE(message.has_value()) << path;
        EXPECT_FALSE(message->empty()) << path;
    }
}

TEST(GioDesktopServices, OpensURLsWithTheirDefaultHandler) {
    GioDesktopServices desktop;
    // The ? and & must arrive untouched and in a single argument, since the recorder writes only
    // $0.
    const std::string uri = "brindlewave-test:hello/world?x=1&y=two";
    EXPECT_TRUE(desktop.openURL(uri));
    EXPECT_EQ(awaitContents(PrivateDesktop::root / "uri.txt"), uri + "\n");

    EXPECT_FALSE(desktop.openURL("brindlewave-unhandled:anything"));
}

TEST(GioDesktopServices, OpensFilesWithTheHandlerOfTheirType) {
    GioDesktopServices desktop;
    const std::string path = (PrivateDesktop::root / "plain.txt").string();
    EXPECT_TRUE(desktop.openURL("file://" + path));
    // GIO hands a local file to the handler as its path.
    EXPECT_EQ(awaitContents(PrivateDesktop::root / "file.txt"), path + "\n");
}

TEST(GioDesktopServices, FileExists) {
    GioDesktopServices desktop;
    EXPECT_TRUE(desktop.fileExists(entry("recorder").string()));
    EXPECT_TRUE(desktop.fileExists(PrivateDesktop::root.string()));
    EXPECT_FALSE(desktop.fileExists(entry("missing").string()));
    EXPECT_FALSE(desktop.fileExists(""));
}

TEST(GioDesktopServices, IconNames) {
    GioDesktopServices desktop;
    EXPECT_EQ(desktop.iconNameForFile(entry("recorder").string()), "brindlewave-recorder");
    EXPECT_EQ(desktop.iconNameForFile(entry("uninstalled").string()), "brindlewave-uninstalled");
    EXPECT_EQ(desktop.iconNameForFile(entry("uri-recorder").string()), "");
    EXPECT_EQ(desktop.iconNameForFile(entry("missing").string()), "");
    // The .txt ending alone earns no icon: the file has to exist, as plain.txt on the next check
    // does.
    EXPECT_EQ(desktop.iconNameForFile((PrivateDesktop::root / "missing.txt").string()), "");
    EXPECT_EQ(desktop.iconNameForFile((PrivateDesktop::root / "plain.txt").string()),
              "text-x-generic");
}

TEST(GioDesktopServices, ListsRunningApplicationsByTheirProgram) {
    GioDesktopServices desktop;
    const DesktopServices::RunningApplication sleeper{"Sleeper", entry("sleeper").string(),
                                                      "brindlewave-sleeper"};
    // Asks for a fresh list on every call. The match covers the whole RunningApplication, not just
    // its name.
    const auto listed = [&] {
        const auto apps = desktop.runningApplications();
        return std::find(apps.begin(), apps.end(), sleeper) != apps.end();
    };
    // The entry is installed but its program is not running yet, so being installed must not be
    // enough to be listed.
    EXPECT_FALSE(listed());

    // argv wants writable char pointers, so the words live in named strings that outlast the spawn
    // call.
    std::string program = (PrivateDesktop::root / "bin/brindlewave-sleeper").string();
    std::string seconds = "60";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The list is taken while the sleeper lives, and the sleeper is killed and reaped before
    // anything is checked. A failed expectation therefore leaves no process behind, nor a child
    // that hasChildren would find in another test.
    const auto apps = desktop.runningApplications();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    EXPECT_NE(std::find(apps.begin(), apps.end(), sleeper), apps.end());
    // An entry that starts a shell says nothing about which shell process is its own.
    for (const auto& app : apps) {
        EXPECT_NE(app.appPath, entry("recorder").string());
    }
}

} // namespace
} // namespace brindlewave
