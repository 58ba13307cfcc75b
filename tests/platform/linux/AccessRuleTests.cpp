/*
 * Runs install and remove against a throwaway folder and compares the resulting tree, contents and
 * modes with the table in AccessRule::files, so a change to that table changes what is expected
 * too. The same table is held against the packaged copies. The built helper takes no root folder,
 * so it is run as an unprivileged child process and judged by its exit status alone.
 */
#include "linux/AccessRule.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, just like an empty file, so a test that
// cares about the difference has to check existence separately.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const fs::path& path, const std::string& contents) {
    // The stream does not create folders, so they must exist first. The stream is a temporary: the
    // file is flushed and closed before the function returns.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

mode_t modeOf(const fs::path& path) {
    // lstat looks at a symlink itself instead of its target. The 07777 mask keeps setuid, setgid
    // and sticky along with the permissions, so a stray special bit also fails a comparison with
    // 0644.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Every regular file under the root with its contents, keyed by relative path.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are left out, so an empty folder that remains after a removal does not show up
        // in a comparison of two maps.
        if (!entry.is_directory()) {
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
        }
    }
    return files;
}

// Same shape as the result of filesUnder, so the two compare directly. The table's paths have to
// be relative, since an absolute one would replace the root in root / file.path.
std::map<std::string, std::string> expectedFiles() {
    std::map<std::string, std::string> files;
    for (const auto& file : AccessRule::files) {
        files[std::string(file.path)] = std::string(file.contents);
    }
    return files;
}

class AccessRuleTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, which is why it gets the string's own buffer and
        // why root is set only afterwards. A fatal failure here makes gtest skip the test body.
        std::string pattern = (fs::temp_directory_path() / "brindlewave-root-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
};

TEST_F(AccessRuleTest, InstallWritesExactlyTheFixedFilesWithTheirModes) {
    // A umask closed to others must not leak into what libinput and udev read.
    const mode_t previous = ::umask(077);
    // With this umask a plain request for 0644 would give 0600, and 0755 would give 0700. The
    // umask belongs to the whole process, so it is restored before the assertion, which could
    // leave the test early.
    const auto installed = AccessRule::install(root);
    ::umask(previous);
    ASSERT_TRUE(installed) << installed.error;

    EXPECT_EQ(filesUnder(root), expectedFiles());
    for (const auto& file : AccessRule::files) {
        EXPECT_EQ(modeOf(root / file.path), 0644) << file.path;
        // Climbs from the file's folder to the root without checking the root: for etc/a/b.conf it
        // visits etc/a, then etc.
        for (fs::path folder = (root / file.path).parent_path(); folder != root;
             folder = folder.parent_path()) {
            EXPECT_EQ(modeOf(folder), 0755) << folder;
        }
    }
}

TEST_F(AccessRuleTest, InstallTwiceOrOverAChangedFileLeavesTheFixedContents) {
    ASSERT_TRUE(AccessRule::install(root));
    // Rewriting an existing file keeps its mode, so the mode is spoiled separately; the second
    // install has to repair both.
    writeFile(root / AccessRule::udevRulePath, "tampered\n");
    ::chmod((root / AccessRule::udevRulePath).c_str(), 0600);

    const auto again = AccessRule::install(root);
    ASSERT_TRUE(again) << again.error;
    EXPECT_EQ(filesUnder(root), expectedFiles());
    EXPECT_EQ(modeOf(root / AccessRule::udevRulePath), 0644);
}

TEST_F(AccessRuleTest, InstallLeavesOtherFilesAndReplacesASymlinkInsteadOfFollowingIt) {
    writeFile(root / "etc/libinput/local-overrides.quirks", "[Admin]\nMatchName=x\n");
    writeFile(root / "elsewhere/target", "keep me\n");
    fs::create_directories((root / AccessRule::quirksPath).parent_path());
    // Writing through this link would change elsewhere/target. readFile follows links as well, so
    // the right contents alone would not prove the link was replaced; the is_symlink check does.
    fs::create_symlink(root / "elsewhere/target", root / AccessRule::quirksPath);

    ASSERT_TRUE(AccessRule::install(root));
    EXPECT_EQ(readFile(root / "etc/libinput/local-overrides.quirks"), "[Admin]\nMatchName=x\n");
    EXPECT_EQ(readFile(root / "elsewhere/target"), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(root / AccessRule::quirksPath));
    EXPECT_EQ(readFile(root / AccessRule::quirksPath), AccessRule::quirks);
}

TEST_F(AccessRuleTest, RemoveDeletesOnlyOurFilesAndToleratesMissingOnes) {
    const std::map<std::string, std::string> others{
        {"etc/libinput/local-overrides.quirks", "[Admin]\nMatchName=x\n"},
        {"etc/udev/rules.d/60-admin.rules", "# admin\n"},
        {"etc/modules-load.d/other.conf", "loop\n"},
        {"usr/share/libinput/10-generic-keyboard.quirks", "[Generic]\n"},
    };
    for (const auto& [path, contents] : others) {
        writeFile(root / path, contents);
    }
    ASSERT_TRUE(AccessRule::install(root));
    ::unlink((root / AccessRule::moduleLoadPath).c_str());

    // One of the files is already gone here, and the second call below finds none of them; both
    // must count as success.
    const auto removed = AccessRule::remove(root);
    ASSERT_TRUE(removed) << removed.error;
    EXPECT_EQ(filesUnder(root), others);
    EXPECT_TRUE(AccessRule::remove(root));
}

TEST_F(AccessRuleTest, FailuresNameThePath) {
    // A regular file in the place of a parent folder stops even root, so this failure does not
    // depend on who runs the test.
    writeFile(root / "etc", "a file where a folder belongs\n");
    const auto installed = AccessRule::install(root);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error.find((root / "etc").string()), std::string::npos) << installed.error;

    // A folder where our file belongs cannot be unlinked.
    fs::remove(root / "etc");
    fs::create_directories(root / AccessRule::udevRulePath);
    const auto removed = AccessRule::remove(root);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error.find(std::string(AccessRule::udevRulePath)), std::string::npos)
        << removed.error;
}

TEST(AccessRulePackaging, PackagingFilesHoldTheSameBytes) {
    for (const auto& file : AccessRule::files) {
        // Only the file name is used, so the packaging folder is flat and names in the table must
        // differ even between folders.
        const fs::path packaged =
            fs::path(BRINDLEWAVE_PACKAGING_DIR) / fs::path(file.path).filename();
        ASSERT_TRUE(fs::exists(packaged)) << packaged;
        EXPECT_EQ(readFile(packaged), file.contents) << packaged;
    }
}

// Statuses of the child when the helper never started. They must stay distinct from the 1 and 2
// the tests expect from the helper itself.
constexpr int couldNotDrop = 120;
constexpr int couldNotRun = 121;

// Runs the built helper and returns its exit status. As root, the child gives up root first: a
// helper that wrongly accepted its arguments would otherwise write to this machine's /etc.
int runHelper(const std::vector<std::string>& arguments) {
    // The pointers refer to the caller's strings, which outlive the call. The list is built before
    // the fork and must end with a null pointer for execv.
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
        // The order matters: changing groups needs root, so setuid comes last. The final check
        // makes sure root is really gone before the helper starts.
        if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
                         ::setuid(nobody) != 0 || ::geteuid() == 0)) {
            ::_exit(couldNotDrop);
        }
        ::execv(argv[0], argv.data());
        ::_exit(couldNotRun);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // -1 lies outside the 0 to 255 of real exit statuses, so a helper killed by a signal cannot
    // match an expected one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A macro because ASSERT and GTEST_SKIP return from the function they stand in, which has to be
// the test itself. It declares `status` in the caller's scope, so it fits once per scope.
#define RUN_HELPER_OR_SKIP(status, arguments)                                                      \
    const int status = runHelper(arguments);                                                       \
    ASSERT_NE(status, couldNotDrop) << "could not give up root";                                   \
    if (status == couldNotRun) {                                                                   \
        GTEST_SKIP() << "the build folder is closed to an unprivileged user";                      \
    }

TEST(AccessRuleHelper, RejectsAnythingButALoneVerb) {
    const std::vector<std::vector<std::string>> cases{
        {}, {"grant"}, {"INSTALL"}, {"install", "extra"}, {"remove", "/"}, {"--help"}, {""},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& argument : arguments) {
            shown += "[" + argument + "]";
        }
        RUN_HELPER_OR_SKIP(status, arguments);
        // The child is unprivileged, yet gets 2 and not the 1 of a valid verb: arguments are
        // judged before the user.
        EXPECT_EQ(status, 2) << shown;
    }
}

TEST(AccessRuleHelper, RefusesToRunWithoutRoot) {
    for (const char* verb : {"install", "remove"}) {
        RUN_HELPER_OR_SKIP(status, std::vector<std::string>{verb});
        EXPECT_EQ(status, 1) << verb;
    }
}

} // namespace
} // namespace brindlewave
