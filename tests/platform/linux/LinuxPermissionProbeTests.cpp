#include "actions/RecordingDesktop.h"
#include "linux/LinuxPermissionProbe.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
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

std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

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

// A stand-in for pkexec that records its arguments and, for a grant, holds on like a password
// dialog until the test releases it.
class LinuxPermissionProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brindlewave-probe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs::create_directory(folder / "input");
        const fs::path script = folder / "pkexec";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$*\" >> '" << calls().string() << "'\n"
                              << "if [ \"$2\" = install ]; then\n"
                              << "  while [ ! -e '" << release().string()
                              << "' ]; do sleep 0.01; done\n"
                              << "fi\n";
        ::chmod(script.c_str(), 0755);
        options.helpURI = "https://example.org/brindlewave#permissions";
        options.helperPath = "/opt/brindlewave/brindlewave-access-helper";
        options.pkexecPath = script.string();
        options.uinputPath = (folder / "uinput").string();
        options.inputDirectory = (folder / "input").string();
    }

    void TearDown() override {
        std::ofstream(release()).put('x');
        if (probe) {
            EXPECT_TRUE(eventually([&] { return !probe->isGrantRunning(); }));
        }
        fs::remove_all(folder);
    }

    LinuxPermissionProbe& makeProbe() {
        probe = std::make_unique<LinuxPermissionProbe>(desktop, options);
        return *probe;
    }

    fs::path calls() const { return folder / "calls"; }
    fs::path release() const { return folder / "release"; }
    void grantUinput() { std::ofstream(folder / "uinput").put('x'); }
    void grantInputDevices() { std::ofstream(folder / "input/event0").put('x'); }

    // Long enough for a wrongly started second helper to have written its line.
    static void settle() { std::this_thread::sleep_for(300ms); }

    fs::path folder;
    RecordingDesktop desktop;
    LinuxPermissionProbe::Options options;
    std::unique_ptr<LinuxPermissionProbe> probe;
};

TEST_F(LinuxPermissionProbeTest, PermissionsFollowWhatOpens) {
    auto& probe = makeProbe();
    EXPECT_FALSE(probe.isAccessibilityTrusted());
    EXPECT_FALSE(probe.isInputMonitoringGranted());

    grantInputDevices();
    EXPECT_FALSE(probe.isAccessibilityTrusted());
    EXPECT_TRUE(probe.isInputMonitoringGranted());

    grantUinput();
    EXPECT_TRUE(probe.isAccessibilityTrusted());
    EXPECT_TRUE(probe.isInputMonitoringGranted());
}

TEST_F(LinuxPermissionProbeTest, PromptStartsOneHelperAtATimeWithoutWaiting) {
    auto& probe = makeProbe();
    const std::string install = options.helperPath + " install";

    EXPECT_FALSE(probe.isAccessibilityTrustedWithPrompt());
    ASSERT_TRUE(eventually([&] { return linesOf(calls()).size() == 1; }));
    EXPECT_TRUE(probe.isGrantRunning());

    // Both routes share the one helper while its dialog is up.
    EXPECT_FALSE(probe.isAccessibilityTrustedWithPrompt());
    probe.requestInputMonitoring();
    settle();
    EXPECT_EQ(linesOf(calls()), std::vector<std::string>{install});

    std::ofstream(release()).put('x');
    ASSERT_TRUE(eventually([&] { return !probe.isGrantRunning(); }));
    probe.requestInputMonitoring();
    ASSERT_TRUE(eventually([&] { return linesOf(calls()).size() == 2; }));
    EXPECT_EQ(linesOf(calls()), (std::vector<std::string>{install, install}));
}

TEST_F(LinuxPermissionProbeTest, GrantedPermissionsStartNoHelper) {
    auto& probe = makeProbe();
    grantInputDevices();
    probe.requestInputMonitoring();
    grantUinput();
    EXPECT_TRUE(probe.isAccessibilityTrustedWithPrompt());
    settle();
    EXPECT_FALSE(fs::exists(calls()));
}

TEST_F(LinuxPermissionProbeTest, ResetRunsRemoveAndReturnsWhenItIsDone) {
    makeProbe().resetAccessibility();
    EXPECT_EQ(linesOf(calls()), std::vector<std::string>{options.helperPath + " remove"});
}

TEST_F(LinuxPermissionProbeTest, WithoutPkexecNothingStartsButTheHelpOpens) {
    options.pkexecPath = (folder / "no-pkexec").string();
    auto& probe = makeProbe();
    EXPECT_FALSE(probe.isAccessibilityTrustedWithPrompt());
    EXPECT_FALSE(probe.isGrantRunning());
    probe.resetAccessibility();

    probe.openAccessibilityHelp();
    probe.openInputMonitoringHelp();
    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string>(2, options.helpURI));
}

TEST(LinuxPermissionProbeHelperPath, EnvironmentOverridesTheInstalledHelper) {
    ::setenv("BRINDLEWAVE_ACCESS_HELPER", "/tmp/dev-helper", 1);
    EXPECT_EQ(LinuxPermissionProbe::defaultHelperPath(), "/tmp/dev-helper");
    ::unsetenv("BRINDLEWAVE_ACCESS_HELPER");
    // No helper beside the test program, so the installed one, the path the policy names.
    const fs::path installed = LinuxPermissionProbe::defaultHelperPath();
    EXPECT_TRUE(installed.is_absolute()) << installed;
    EXPECT_EQ(installed.filename(), "brindlewave-access-helper");
    EXPECT_EQ(installed.parent_path().filename(), "brindlewave");
}

} // namespace
} // namespace brindlewave
