/*
 * Runs real commands through the login shell and compares exit code and captured output with what
 * is expected. The first tests cover ordinary results, the cut after 4096 characters and the
 * repair of invalid UTF-8. The later ones cover time-outs, where the process group gets SIGTERM
 * and, if that is ignored, SIGKILL, and the signal settings and shell a command starts with. A
 * command ended by a signal reports 128 plus the signal's number.
 */
#include "support/ShellRunner.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace brindlewave {

// Internal linkage: other test files of this executable may print results their own way.
static void PrintTo(const ShellResult& result, std::ostream* out) {
    *out << "{" << result.exitCode << ", \"" << result.output << "\"}";
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Time-outs that expect output leave room for the login profile to run first.
constexpr auto profileRoom = 3s;

// Comes on top of the 4096 characters that are kept, and starts on a line of its own.
const std::string suffix = "\n\u2026 (truncated)";

std::string repeated(const std::string& unit, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += unit;
    }
    return result;
}

// A command printing `count` copies of `unit` and nothing else.
std::string printing(const std::string& unit, std::size_t count) {
    // `yes` ends each copy with a newline, which `tr` takes out again. The unit sits in single
    // quotes, so it must not contain one, nor a newline.
    return "yes '" + unit + "' | head -n " + std::to_string(count) + " | tr -d '\\n'";
}

struct RunCase {
    const char* label;
    std::string command;
    ShellResult expected;
};

TEST(ShellRunner, OutputAndExitCodes) {
    ::setenv("BRINDLEWAVE_SHELL_TEST", "inherited", 1);
    // The command inherits the test's working folder, so its $PWD must match this.
    const std::string folder = std::filesystem::current_path().string();
    const RunCase cases[] = {
        {"both streams in order", "echo one; echo two >&2; echo three", {0, "one\ntwo\nthree\n"}},
        {"trimmed command", " \n\techo hi\n ", {0, "hi\n"}},
        {"silent failure", "exit 3", {3, ""}},
        {"output and failure", "printf 'partial'; exit 1", {1, "partial"}},
        {"ended by a signal", "kill -TERM $$", {128 + SIGTERM, ""}},
        {"environment and folder",
         "printf '%s %s' \"$BRINDLEWAVE_SHELL_TEST\" \"$PWD\"",
         {0, "inherited " + folder}},
        {"blank", " \n\t\r\n ", {0, ""}},
        {"empty", "", {0, ""}},
    };
    for (const RunCase& c : cases) {
        EXPECT_EQ(ShellRunner::run(c.command, 10s), c.expected) << c.label;
    }
    ::unsetenv("BRINDLEWAVE_SHELL_TEST");
}

TEST(ShellRunner, UnknownCommandReportsTheShellsStatus) {
    // Shells use 127 for a command that is not found. The wording of their message differs, so
    // only the name is looked for.
    const ShellResult result = ShellRunner::run("brindlewave-no-such-command-xyz", 10s);
    EXPECT_EQ(result.exitCode, 127);
    EXPECT_NE(result.output.find("brindlewave-no-such-command-xyz"), std::string::npos);
}

TEST(ShellRunner, CutsOutputAfter4096Characters) {
    const std::string eAcute = "e\u0301"; // two scalars, one character
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467"; // five scalars
    struct Case {
        std::string unit;
        std::size_t count;
        bool cut;
    };
    // The limit counts user-perceived characters, not bytes or scalars: 4096 families of 18 bytes
    // each, 73728 bytes, pass uncut. Exactly 4096 gets no suffix; one more does.
    const Case cases[] = {
        {"x", 4096, false},   {"x", 4097, true},    {"x", 5000, true},     {"\u00E9", 4096, false},
        {eAcute, 4097, true}, {family, 5000, true}, {family, 4096, false},
    };
    for (const Case& c : cases) {
        const ShellResult result = ShellRunner::run(printing(c.unit, c.count), 10s);
        const std::string expected =
            c.cut ? repeated(c.unit, 4096) + suffix : repeated(c.unit, c.count);
        EXPECT_EQ(result, (ShellResult{0, expected})) << c.unit << " × " << c.count;
    }
}

TEST(ShellRunner, InvalidUtf8IsReplacedOnePerMaximalPart) {
    const std::string r = "\uFFFD";
    // Bytes that begin a valid sequence but stop short share one replacement: E2 82 gives one.
    // Bytes that cannot go together get one each: ED may not be followed by A0, so ED A0 80 gives
    // three.
    const RunCase cases[] = {
        {"stray byte", "printf 'caf\351'", {0, "caf" + r}},
        {"cut short at the end", "printf 'ok\342\202'; exit 2", {2, "ok" + r}},
        {"cut short before more text", "printf '\342\202ok\303\251'", {0, r + "ok\u00E9"}},
        {"overlong slash", "printf '\300\257'", {0, r + r}},
        {"overlong three bytes", "printf '\340\200\257'", {0, r + r + r}},
        {"surrogate", "printf '\355\240\200'", {0, r + r + r}},
        {"above U+10FFFF", "printf '\364\220\200\200'", {0, r + r + r + r}},
        {"only bad bytes", "printf '\377\376'", {0, r + r}},
    };
    for (const RunCase& c : cases) {
        EXPECT_EQ(ShellRunner::run(c.command, 10s), c.expected) << c.label;
    }

    // A bad byte in the dropped part of a flood changes nothing of what is shown.
    std::string lines;
    // Each line is two characters, the x and its newline, so 2048 lines fill the limit of 4096
    // exactly.
    for (int i = 0; i < 2048; ++i) {
        lines += "x\n";
    }
    EXPECT_EQ(ShellRunner::run("yes x | head -c 1000000; printf '\\377'", 10s),
              (ShellResult{0, lines + suffix}));
}

TEST(ShellRunner, HugeOutputIsCutAtWholeCharacters) {
    // About 48 MB of three-byte lines, so reads end inside characters.
    const ShellResult result = ShellRunner::run("yes '\u00E9' | head -n 16000000", 60s);
    EXPECT_EQ(result, (ShellResult{0, repeated("\u00E9\n", 2048) + suffix}));
}

TEST(ShellRunner, TimeOutEndsTheWholeProcessGroup) {
    // The background child holds the pipe and says when the polite signal reaches it; the
    // shell itself waits in the foreground.
    const auto started = Clock::now();
    // The child sleeps in the background and uses `wait` because a trapped signal interrupts
    // `wait` at once, whereas a shell runs its trap only after a foreground command has ended. Its
    // message arrives after the time-out and must still be collected.
    const ShellResult result = ShellRunner::run(
        "(trap 'echo child ended; exit 0' TERM; sleep 30 & wait) & echo waiting; sleep 30",
        profileRoom);
    EXPECT_LT(Clock::now() - started, 20s) << "must not wait for the background child";
    EXPECT_EQ(result, (ShellResult{128 + SIGTERM, "waiting\nchild ended\n"}));
}

TEST(ShellRunner, CommandIgnoringTerminationIsKilled) {
    const auto started = Clock::now();
    // An ignored signal stays ignored in the programs a shell starts, so `sleep` does not react to
    // SIGTERM either and only SIGKILL ends the command.
    const ShellResult result =
        ShellRunner::run("trap '' TERM; echo stubborn; sleep 30", profileRoom);
    // Well below the 30 seconds of the sleep, yet with room for the time-out and the wait before
    // the kill.
    EXPECT_LT(Clock::now() - started, 20s);
    EXPECT_EQ(result, (ShellResult{128 + SIGKILL, "stubborn\n"}));
}

TEST(ShellRunner, WriterOutsideTheGroupIsNotWaitedFor) {
    // `setsid` takes the child out of reach of the group's signals while it keeps the pipe.
    const auto started = Clock::now();
    // `$!` is the process id of the background child, printed so that the test can end it
    // afterwards.
    const ShellResult result = ShellRunner::run("setsid sleep 60 & echo $!; sleep 60", profileRoom);
    EXPECT_LT(Clock::now() - started, 30s);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    // The conversion stops at the newline after the digits.
    const pid_t escaped = std::stoi(result.output);
    // Zero or a negative number would make kill() signal a whole group of processes instead of
    // this one child.
    ASSERT_GT(escaped, 0);
    ::kill(escaped, SIGKILL);
}

TEST(ShellRunner, CommandIgnoresTheCallersSignalSettings) {
    // The application ignores SIGPIPE and its threads may block SIGTERM; neither may reach the
    // command: `yes` must die quietly of SIGPIPE, and the time-out's SIGTERM must end `sleep`.
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);

    ShellResult piped;
    ShellResult timed;
    // A signal mask belongs to a thread, so blocking SIGTERM in a separate one leaves the test's
    // own thread as it was. The SIGPIPE setting belongs to the process and has to be put back
    // after the join.
    std::thread caller([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        piped = ShellRunner::run("yes | head -n 1", 10s);
        // No output is expected here, so the time-out needs no room for the login profile.
        timed = ShellRunner::run("sleep 30", 0.3s);
    });
    caller.join();
    ::sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_EQ(piped, (ShellResult{0, "y\n"}));
    EXPECT_EQ(timed.exitCode, 128 + SIGTERM);
}

TEST(ShellRunner, RunsTheLoginShell) {
    const std::string shell = ShellRunner::loginShell();
    ASSERT_EQ(::access(shell.c_str(), X_OK), 0) << shell;
    // The order of preference is zsh, bash, sh; the first that can be executed is expected.
    if (::access("/bin/zsh", X_OK) == 0) {
        EXPECT_EQ(shell, "/bin/zsh");
    } else if (::access("/bin/bash", X_OK) == 0) {
        EXPECT_EQ(shell, "/bin/bash");
    } else {
        EXPECT_EQ(shell, "/bin/sh");
    }

    // `$0` holds the name the shell was started under, here its full path.
    EXPECT_EQ(ShellRunner::run("printf %s \"$0\"", 10s), (ShellResult{0, shell}));
    const std::string name = std::filesystem::path(shell).filename();
    if (name == "bash") {
        // `shopt -q` prints nothing and answers through its exit status, 0 when the option is on.
        EXPECT_EQ(ShellRunner::run("shopt -q login_shell", 10s).exitCode, 0);
    } else if (name == "zsh") {
        EXPECT_EQ(ShellRunner::run("[[ -o login ]]", 10s).exitCode, 0);
    }
}

} // namespace
} // namespace brindlewave
