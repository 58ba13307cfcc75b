/*
 * These tests check how the probe judges input access and how it asks for or removes it through
 * pkexec and a helper program. The fixture builds a temporary folder with a fake pkexec, a helper
 * and paths that stand for uinput and the input devices. Control passes through files there: the
 * fake script appends its arguments to `calls`, waits for `release` when installing and takes its
 * exit status from `status`. Tests arrange these files, the service state and the options, create
 * a probe, and then look at its answers, its last error and the recorded calls.
 */
#include "actions/RecordingDesktop.h"
#include "linux/LinuxPermissionProbe.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::RecordingDesktop;
using State = InputServiceStatus::State;

// A file that does not exist gives an empty list, so "no call yet" and "no calls file" look alike
// to the tests.
std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Polls every 10 ms for up to 10 s. The condition is tried before the deadline is looked at, so it
// is evaluated at least once.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// An empty part is found in any text, so a test that expects no error has to check for emptiness
// instead.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A stand-in for pkexec that records its arguments, exits with the status in `status` (0 when
// there is none) and, for a grant, holds on like a password dialog until the test releases it.
// The helper is a file of the test's own user, which the probe is told to trust in root's place.
class LinuxPermissionProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brindlewave-probe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs::create_directory(folder / "input");
        const fs::path script = folder / "pkexec";
        // The script gets the helper's path as $1 and the action as $2. It writes its line before
        // it starts to wait, so a test can see that a grant has begun while it is still held open.
        // Only `install` waits; `remove` goes straight to the exit status.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$*\" >> '" << calls().string() << "'\n"
                              << "if [ \"$2\" = install ]; then\n"
                              << "  while [ ! -e '" << release().string()
                              << "' ]; do sleep 0.01; done\n"
                              << "fi\n"
                              << "[ -e '" << status().string() << "' ] && exit $(cat '"
                              << status().string() << "')\n"
                              << "exit 0\n";
        ::chmod(script.c_str(), 0755);
        const fs::path helper = folder / "libexec/brindlewave-access-helper";
        fs::create_directories(helper.parent_path());
        std::ofstream(helper) << "#!/bin/sh\n";
        ::chmod(helper.c_str(), 0755);
        options.helpURI = "https://example.org/brindlewave#permissions";
        // The lambda reads the fixture's `service` at each call, so a test can change the state
        // after the probe has been built.
        options.checkService = [this] { return service; };
        options.helperPath = helper.string();
        // The files made here belong to the user who runs the test, so that user has to be named
        // as the expected owner for the helper to pass the ownership check.
        options.helperOwner = ::getuid();
        options.pkexecPath = script.string();
        options.uinputPath = (folder / "uinput").string();
        options.inputDirectory = (folder / "input").string();
    }

    void TearDown() override {
        // The order matters. A held script loops until `release` exists, and it still uses the
        // folder, so the grant is released first, then awaited, and only then is the folder
        // deleted.
        std::ofstream(release()).put('x');
        if (probe) {
            EXPECT_TRUE(eventually([&] { return !probe->isGrantRunning(); }));
        }
        fs::remove_all(folder);
    }

    // Tests that need other options set them before calling this. A second call destroys the
    // earlier probe, so references to that one must not be used any more.
    LinuxPermissionProbe& makeProbe() {
        probe = std::make_unique<LinuxPermissionProbe>(desktop, options);
        return *probe;
    }

    fs::path calls() const { return folder / "calls"; }
    fs::path release() const { return folder / "release"; }
    fs::path status() const { return folder / "status"; }
    void grantUinput() { std::ofstream(folder / "uinput").put('x'); }
    void grantInputDevices() { std::ofstream(folder / "input/event0").put('x'); }
    // The script joins its arguments with single spaces, so a recorded grant is the helper's path,
    // a space and "install".
    std::string install() const { return options.helperPath + " install"; }

    // Long enough for a wrongly started second helper to have written its line.
    static void settle() { std::this_thread::sleep_for(300ms); }

    fs::path folder;
    RecordingDesktop desktop;
    LinuxPermissionProbe::Options options;
    InputServiceStatus service;
    // Declared last and so destroyed first, while the desktop and the service state it was built
    // with still exist.
    std::unique_ptr<LinuxPermissionProbe> probe;
};

TEST_F(LinuxPermissionProbeTest, AccessIsDirectOrAServiceThatServesThisUser) {
    struct Case {
        bool uinput;
        bool devices;
        State service;
        bool granted;
    };
    // Direct access needs both nodes, so uinput alone or devices alone grant nothing. With both
    // present, the state of the service no longer matters, not even a refusal; without them only
    // `serving` grants.
    const std::vector<Case> cases{
        {false, false, State::notInstalled, false}, {true, false, State::notRunning, false},
        {false, true, State::refused, false},       {false, false, State::serving, true},
        {true, true, State::notInstalled, true},    {true, true, State::refused, true},
    };
    auto& probe = makeProbe();
    for (const auto& [uinput, devices, state, granted] : cases) {
        SCOPED_TRACE(::testing::Message() << uinput << devices << static_cast<int>(state));
        // Both nodes are removed first, because the files of an earlier case would otherwise still
        // grant access.
        fs::remove(folder / "uinput");
        fs::remove(folder / "input/event0");
        if (uinput) {
            grantUinput();
        }
        if (devices) {
            grantInputDevices();
        }
        service = {state, state == State::refused ? "not the active session" : ""};
        EXPECT_EQ(probe.isDirectMode(), uinput && devices);
        EXPECT_EQ(probe.isAccessibilityTrusted(), granted);
        EXPECT_EQ(probe.isInputMonitoringGranted(), granted);
    }
}

TEST_F(LinuxPermissionProbeTest, WithoutAServiceCheckTheServiceCountsAsNotInstalled) {
    // An empty function must be taken as "no service" and not be called, since calling an empty
    // std::function throws.
    options.checkService = nullptr;
    auto& probe = makeProbe();
    EXPECT_EQ(probe.serviceStatus(), InputServiceStatus{});
    EXPECT_FALSE(probe.isAccessibilityTrusted());
}

TEST_F(LinuxPermissionProbeTest, PromptStartsOneHelperAtATimeWithoutWaiting) {
    auto& probe = makeProbe();

    // The answer tells of the access at this moment: it is false although a helper has been
    // started, and it comes while that helper is still held.
    EXPECT_FALSE(probe.isAccessibilityTrustedWithPrompt());
    // Waiting for the first line proves that the script is really up, so the requests that follow
    // meet a running grant.
    ASSERT_TRUE(eventually([&] { return linesOf(calls()).size() == 1; }));
    EXPECT_TRUE(probe.isGrantRunning());

    // Both routes share the one helper while its dialog is up.
    EXPECT_FALSE(probe.isAccessibilityTrustedWithPrompt());
    probe.requestInputMonitoring();
    settle();
    // Two more requests came in while the grant was held, yet the one line shows that neither
    // started a second script.
    EXPECT_EQ(linesOf(calls()), std::vector<std::string>{install()});

    std::ofstream(release()).put('x');
    ASSERT_TRUE(eventually([&] { return !probe.isGrantRunning(); }));
    EXPECT_EQ(probe.lastError(), "");
    // The finished grant changed nothing in the folder, so access is still lacking and a new
    // request starts the helper again. `release` already exists, so this second script does not
    // wait.
    probe.requestInputMonitoring();
    ASSERT_TRUE(eventually([&] { return linesOf(calls()).size() == 2; }));
    EXPECT_EQ(linesOf(calls()), (std::vector<std::string>{install(), install()}));
}

TEST_F(LinuxPermissionProbeTest, OnlyAMissingOrStoppedServiceStartsTheHelper) {
    struct Case {
        State service;
        bool direct;
        bool startsHelper;
    };
    // The case with direct access has to stay last: the nodes it creates are not removed between
    // cases and would give direct access to any case after it.
    const std::vector<Case> cases{
        {State::notInstalled, false, true}, {State::notRunning, false, true},
        {State::refused, false, false},     {State::serving, false, false},
        {State::notInstalled, true, false},
    };
    for (const auto& [state, direct, startsHelper] : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(state) << direct);
        fs::remove(calls());
        if (direct) {
            grantUinput();
            grantInputDevices();
        }
        service = {state, state == State::refused ? "another user is at the seat" : ""};
        auto& probe = makeProbe();
        // A serving service or direct access makes the prompt answer true at once. In the other
        // cases it is false, whether or not a helper was started.
        EXPECT_EQ(probe.isAccessibilityTrustedWithPrompt(), state == State::serving || direct);
        // The second route is tried in each case too, so a helper started by either one would show
        // in `calls`.
        probe.requestInputMonitoring();
        if (startsHelper) {
            ASSERT_TRUE(eventually([&] { return linesOf(calls()).size() == 1; }));
        }
        // The file is written in each case, even when no script waits for it. It may be removed
        // again only after the grant has ended, or a script still waiting would never leave its
        // loop; the next case needs it gone so that its helper is held again.
        std::ofstream(release()).put('x');
        ASSERT_TRUE(eventually([&] { return !probe.isGrantRunning(); }));
        fs::remove(release());
        // Cases that expect no helper have nothing to wait for, so this pause gives a wrongly
        // started one time to show itself.
        settle();
        EXPECT_EQ(linesOf(calls()).size(), startsHelper ? 1u : 0u);
        // A refusal is a reason of the service's, which the user is told.
        EXPECT_EQ(contains(probe.lastError(), "another user is at the seat"),
                  state == State::refused)
            << probe.lastError();
    }
}

TEST_F(LinuxPermissionProbeTest, ResetRunsRemoveAndTellsHowItEnded) {
    struct Case {
        const char* status;
        std::string error;
    };
    // The script exits with these numbers. 126 and 127 are pkexec's own results for a closed
    // dialog and a missing authorization, so they get their own sentences, while 1 comes from the
    // helper and is reported as a failed change.
    const std::vector<Case> cases{
        {"0", ""},
        {"126", "dismissed"},
        {"127", "not accepted"},
        {"1", "could not change input access"},
    };
    auto& probe = makeProbe();
    for (const auto& [exitStatus, error] : cases) {
        SCOPED_TRACE(exitStatus);
        fs::remove(calls());
        std::ofstream(status()) << exitStatus;
        // Unlike a grant, a reset waits for the script to end: its line and its error are checked
        // straight after the call, without polling.
        probe.resetAccessibility();
        EXPECT_EQ(linesOf(calls()), std::vector<std::string>{options.helperPath + " remove"});
        // Success must leave the error empty. That needs its own check, as the search for an empty
        // text would succeed with any message.
        EXPECT_TRUE(error.empty() ? probe.lastError().empty() : contains(probe.lastError(), error))
            << probe.lastError();
    }
}

TEST_F(LinuxPermissionProbeTest, AHelperOthersCouldChangeIsNeverRun) {
    // A copy of the good path, so the files can still be rebuilt here after a case has changed
    // options.helperPath.
    const fs::path helper = options.helperPath;
    const fs::path libexec = helper.parent_path();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    };
    // Each case starts from a helper that would be accepted and spoils one thing about it, and the
    // reason must name just that. Together they cover the path, the owner, the file's mode and the
    // folder around it.
    const std::vector<Case> cases{
        {"missing", [&] { fs::remove(helper); }, "not installed"},
        {"relative path", [&] { options.helperPath = "libexec/brindlewave-access-helper"; },
         "not an absolute path"},
        {"group may write it", [&] { ::chmod(helper.c_str(), 0775); }, "may change"},
        {"others may write its folder", [&] { ::chmod(libexec.c_str(), 0777); },
         "may change the folder"},
        {"another owner",
         [&] {
             // As root the files are root's, which is always trusted.
             options.helperOwner = ::getuid() == 0 ? 1 : ::getuid() + 1;
             // Ordinary users cannot give files away, so for them the expected owner is moved to
             // the next user number instead. Root can, and must: its files would pass whatever
             // owner is expected, so the helper goes to user 2 while 1 is expected, and neither
             // rule lets it through.
             if (::getuid() == 0) {
                 ::chown(helper.c_str(), 2, 2);
             }
         },
         "does not belong to root"},
        {"a link to a helper in an open folder",
         [&] {
             // The link itself sits in a well-kept folder and the helper keeps its good mode when
             // moved. Only the folder that the link leads to is open, so the check must follow the
             // link to find the fault.
             fs::create_directory(folder / "open");
             ::chmod((folder / "open").c_str(), 0777);
             fs::rename(helper, folder / "open/helper");
             fs::create_symlink(folder / "open/helper", helper);
         },
         "may change the folder"},
        {"not a program", [&] { ::chmod(helper.c_str(), 0644); }, "is not a program"},
    };
    // Some cases change the options and not the files, so the accepted set is kept here and
    // restored before each case.
    const LinuxPermissionProbe::Options trusted = options;
    for (const auto& [name, arrange, reason] : cases) {
        SCOPED_TRACE(name);
        options = trusted;
        // Building the folders and the helper anew also undoes changed modes, a changed owner and
        // the link left by an earlier case.
        fs::remove_all(libexec);
        fs::remove_all(folder / "open");
        fs::create_directories(libexec);
        std::ofstream(helper) << "#!/bin/sh\n";
        ::chmod(helper.c_str(), 0755);
        // The spoiling has to come after the rebuild and before the probe is made, as it may
        // change files as well as options.
        arrange();
        auto& probe = makeProbe();
        EXPECT_FALSE(probe.isAccessibilityTrustedWithPrompt());
        EXPECT_FALSE(probe.isGrantRunning());
        EXPECT_TRUE(contains(probe.lastError(), reason)) << probe.lastError();
        // Removing access runs the same helper, so it must be refused for the same reason as
        // granting it.
        probe.resetAccessibility();
        EXPECT_TRUE(contains(probe.lastError(), reason)) << probe.lastError();
        // The calls file is created by the script's first line, so its absence shows that neither
        // route got as far as pkexec.
        EXPECT_FALSE(fs::exists(calls()));
    }
}

TEST_F(LinuxPermissionProbeTest, WithoutPkexecNothingStartsButTheHelpOpens) {
    // The helper is still fine here, so the missing pkexec is the one thing that can stop the
    // grant.
    options.pkexecPath = (folder / "no-pkexec").string();
    auto& probe = makeProbe();
    EXPECT_FALSE(probe.isAccessibilityTrustedWithPrompt());
    EXPECT_FALSE(probe.isGrantRunning());
    EXPECT_TRUE(contains(probe.lastError(), "pkexec is not installed")) << probe.lastError();
    probe.resetAccessibility();

    probe.openAccessibilityHelp();
    probe.openInputMonitoringHelp();
    // Both kinds of help open the same address, so two calls leave two equal entries.
    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string>(2, options.helpURI));
}

// This one needs no fixture: it looks only at the built-in path, not at whether a file is there.
// The path must be absolute, since a relative helper path is refused.
TEST(LinuxPermissionProbeHelperPath, TheDefaultIsTheInstalledHelper) {
    const fs::path installed = LinuxPermissionProbe::installedHelperPath();
    EXPECT_TRUE(installed.is_absolute()) << installed;
    EXPECT_EQ(installed.filename(), "brindlewave-access-helper");
    EXPECT_EQ(installed.parent_path().filename(), "brindlewave");
}

} // namespace
} // namespace brindlewave
