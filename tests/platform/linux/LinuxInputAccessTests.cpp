/*
 * These tests check how read access to input event devices and write access to uinput are decided,
 * using a temporary folder in place of the system's device paths. Each test puts ordinary files or
 * a FIFO with chosen names and modes there and passes the path to the two static checks. Their
 * answers depend on the node's name and on whether it can be opened.
 */
#include "linux/LinuxInputAccess.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;

class LinuxInputAccessTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brindlewave-input-XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern` itself, so the string is the folder's path
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The mode is set after writing, so the umask does not alter it and even mode 0000 gets its
    // content first.
    fs::path touch(const std::string& name, mode_t mode = 0600) {
        const fs::path path = folder / name;
        std::ofstream(path).put('x');
        ::chmod(path.c_str(), mode);
        return path;
    }

    fs::path folder;
};

TEST_F(LinuxInputAccessTest, OnlyNodesNamedEventAndDigitsCount) {
    struct Case {
        std::vector<std::string> names;
        bool readable;
    };
    // "event" lacks digits, "event1a" has a letter after them and "xevent1" starts wrongly. One
    // good name among others is enough.
    const std::vector<Case> cases{
        {{}, false},
        {{"mouse0", "mice", "event", "eventX", "event1a", "xevent1", "by-id"}, false},
        {{"mice", "event0"}, true},
        {{"event17"}, true},
    };
    for (const auto& [names, readable] : cases) {
        // Each case needs an empty folder, or names from the case before would count too.
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::string shown;
        for (const auto& name : names) {
            touch(name);
            shown += name + " ";
        }
        EXPECT_EQ(LinuxInputAccess::canReadInputDevices(folder.string()), readable) << shown;
    }
}

TEST_F(LinuxInputAccessTest, AFifoNobodyWritesStillCountsWithoutBlocking) {
    // An ordinary blocking open for reading would wait here until a writer came, and the test
    // would hang.
    ASSERT_EQ(::mkfifo((folder / "event4").c_str(), 0600), 0);
    EXPECT_TRUE(LinuxInputAccess::canReadInputDevices(folder.string()));
    // Opening a FIFO for writing without a reader fails at once instead of waiting.
    EXPECT_FALSE(LinuxInputAccess::canWriteUinput((folder / "event4").string()));
}

TEST_F(LinuxInputAccessTest, MissingPathsAreNoAccess) {
    EXPECT_FALSE(LinuxInputAccess::canReadInputDevices((folder / "missing").string()));
    EXPECT_FALSE(LinuxInputAccess::canWriteUinput((folder / "uinput").string()));
    EXPECT_TRUE(LinuxInputAccess::canWriteUinput(touch("uinput").string()));
}

TEST_F(LinuxInputAccessTest, ClosedNodesAreNoAccess) {
    touch("event0", 0000);
    const fs::path uinput = touch("uinput", 0400);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root opens files whatever their mode";
    }
    EXPECT_FALSE(LinuxInputAccess::canReadInputDevices(folder.string()));
    EXPECT_FALSE(LinuxInputAccess::canWriteUinput(uinput.string()));
    // One readable node is enough, even beside event0, which stays closed.
    touch("event1", 0400);
    EXPECT_TRUE(LinuxInputAccess::canReadInputDevices(folder.string()));
}

} // namespace
} // namespace brindlewave
