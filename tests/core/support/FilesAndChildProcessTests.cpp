/*
 * Tests file helpers and child process spawning against the real system, using scratch folders,
 * links, FIFOs, locks and /bin/sh. The file tests cover atomic replacement, refusing to read what
 * is not a regular file, and clearing temporaries whose writer has gone. The process tests run
 * shell commands through runCollecting and judge spawn by what the child prints about itself. Some
 * tests change process-wide or thread-wide state and put it back before asserting on the result.
 */
#include "support/ChildProcess.h"
#include "support/Files.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "brindlewave-files-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// lstat describes a link itself rather than its target, so a regular file reported here cannot be
// a link.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FilesTest, AtomicWriteSetsTheModeWhateverTheUmaskAndReplacesALinkWithoutFollowingIt) {
    TemporaryFolder folder;
    const fs::path elsewhere = folder.path() / "elsewhere";
    std::ofstream(elsewhere) << "kept";
    const fs::path target = folder.path() / "target";
    fs::create_symlink(elsewhere, target);

    // This umask would cut a requested 0644 down to 0600, so the mode check passes only if the
    // writer sets the mode explicitly. The old mask is restored before the first ASSERT, which
    // could leave the test early.
    const mode_t previousUmask = ::umask(077);
    const std::error_code error = files::writeFileAtomically(target, "new", 0644);
    ::umask(previousUmask);

    ASSERT_FALSE(error) << error.message();
    EXPECT_TRUE(S_ISREG(modeOf(target)));
    EXPECT_EQ(modeOf(target) & 0777, 0644u);
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(contentsOf(elsewhere), "kept");
    // The two entries are elsewhere and target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2)
        << "no temporary file may be left behind";
}

TEST(FilesTest, AtomicWriteIntoAMissingFolderFailsAndLeavesNothing) {
    TemporaryFolder folder;
    // The result is an error code, so true means the write failed.
    EXPECT_TRUE(files::writeFileAtomically(folder.path() / "missing" / "target", "x"));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(FilesTest, ReadingRefusesAnythingButARegularFileWithoutWaiting) {
    TemporaryFolder folder;
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO opened for reading would wait for a writer; here it must be refused at once.
    for (const fs::path& path : {fifo, folder.path(), fs::path("/dev/zero")}) {
        const auto contents = files::readFile(path, 1024);
        ASSERT_FALSE(contents) << path;
        EXPECT_EQ(contents.error(), files::notARegularFileError()) << path;
        EXPECT_EQ(contents.error().message(), "not a regular file");
    }
    const fs::path regular = folder.path() / "regular";
    std::ofstream(regular) << "text";
    EXPECT_EQ(files::readFile(regular, 1024).value(), "text");
}

TEST(FilesTest, OnlyTemporariesWhoseWriterIsGoneAreRemoved) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "rules.json";
    // Each file holds its own name as its text, which is how the target is later recognised as
    // untouched.
    const auto make = [&](const std::string& name) {
        std::ofstream(folder.path() / name) << name;
        return folder.path() / name;
    };
    make("rules.json");
    const fs::path staleA = make(".rules.json.aZ09qX");
    const fs::path staleB = make(".rules.json.QQQQQQ");
    // A writer still at work holds its temporary locked.
    const fs::path live = make(".rules.json.live01");
    // A flock lock belongs to the open file description, so it conflicts with another open of the
    // same file even within this process. Closing the descriptor releases it, which makes the same
    // file stale for the second call.
    const int liveDescriptor = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(liveDescriptor, LOCK_EX), 0);
    // Names that are not this file's temporaries, and a link that must not be followed.
    const std::vector<fs::path> unrelated = {
        make(".rules.json.short"),  make(".rules.json.toolong1"), make(".rules.json.ab-def"),
        make(".other.json.abcdef"), make("rules.json.abcdef"),    make(".rules.json.damaged-x")};
    // The suffix link01 has the right form, so only its being a link keeps it from being removed.
    const fs::path link = folder.path() / ".rules.json.link01";
    fs::create_symlink(folder.path() / "rules.json", link);

    EXPECT_EQ(files::removeStaleTemporaries(target), 2u);
    EXPECT_FALSE(fs::exists(staleA));
    EXPECT_FALSE(fs::exists(staleB));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentsOf(target), "rules.json");
    for (const fs::path& path : unrelated) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }

    ::close(liveDescriptor);
    EXPECT_EQ(files::removeStaleTemporaries(target), 1u) << "its writer has gone now";
    // A missing folder counts as nothing to remove.
    EXPECT_EQ(files::removeStaleTemporaries(folder.path() / "missing" / "rules.json"), 0u);
}

// Runs the request with its output in a pipe; returns the output and the exit status.
std::pair<std::string, int> runCollecting(child_process::SpawnRequest request) {
    std::array<int, 2> ends{};
    EXPECT_EQ(::pipe(ends.data()), 0);
    // The parent must close its own copy of this end after spawning, or the read loop would never
    // see the end of the output.
    request.outputDescriptor = ends[1];
    const child_process::Spawned spawned = child_process::spawn(request);
    ::close(ends[1]);
    std::string output;
    std::array<char, 512> buffer{};
    for (ssize_t got; (got = ::read(ends[0], buffer.data(), buffer.size())) > 0;) {
        output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    EXPECT_EQ(spawned.error, 0);
    int status = -1;
    EXPECT_EQ(::waitpid(spawned.pid, &status, 0), spawned.pid);
    return {output, status};
}

TEST(ChildProcessTest, ChildStartsWithNoBlockedOrIgnoredSignalAndTheGivenEnvironment) {
    // As on the signal-blocking threads that start commands.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigset_t previous;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    const auto previousPipeAction = std::signal(SIGPIPE, SIG_IGN);

    child_process::SpawnRequest request;
    request.path = "/bin/sh";
    // The arguments leave out the program name, so -c is the first option the shell sees. grep
    // reads its own status, which it inherits from the shell. With PATH gone from the environment,
    // the shell finds grep through its default search path.
    request.arguments = {"-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status; echo \"[$GIVEN]\""};
    request.replacesEnvironment = true;
    request.environment = {"GIVEN=yes"};
    const auto [output, status] = runCollecting(request);

    std::signal(SIGPIPE, previousPipeAction);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The C library keeps its own real-time signals (32 and up) out of reach; the standard ones
    // must all be back to their defaults.
    const std::string blockedLine = "SigBlk:\t";
    const std::string ignoredLine = "\nSigIgn:\t";
    ASSERT_EQ(output.rfind(blockedLine, 0), 0u) << output;
    const auto ignoredAt = output.find(ignoredLine);
    ASSERT_NE(ignoredAt, std::string::npos) << output;
    // Each mask is 16 hexadecimal digits in which signal n is bit n - 1. SIGPIPE is 13, so
    // ignoring it would show as 1000 in hexadecimal.
    const auto bits = [&](std::size_t at) {
        return std::stoull(output.substr(at, 16), nullptr, 16);
    };
    // Bits 0 to 30, that is, signals 1 to 31.
    constexpr unsigned long long standardSignals = (1ull << 31) - 1;
    EXPECT_EQ(bits(blockedLine.size()), 0u);
    EXPECT_EQ(bits(ignoredAt + ignoredLine.size()) & standardSignals, 0u) << output;
    EXPECT_NE(output.find("\n[yes]\n"), std::string::npos) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ChildProcessTest, ProcessGroupAndErrors) {
    child_process::SpawnRequest leader;
    leader.path = "/bin/sh";
    // A process leads its group when its group id equals its own process id. tr strips the padding
    // ps puts around the number, which would break the string comparison.
    leader.arguments = {"-c", "[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leads"};
    leader.leadsProcessGroup = true;
    EXPECT_EQ(runCollecting(leader).first, "leads\n");

    child_process::SpawnRequest missing;
    missing.path = "/nonexistent/program";
    const child_process::Spawned spawned = child_process::spawn(missing);
    // A program that cannot be started is reported by spawn itself, and a pid of -1 means there is
    // no child to wait for.
    EXPECT_EQ(spawned.error, ENOENT);
    EXPECT_EQ(spawned.pid, -1);
}

} // namespace
} // namespace brindlewave
