/*
 * Runs the tool's simulate command as a child process and checks the JSON lines it prints, its
 * errors, its exit status and what it leaves on disk. SimulateTest writes rules and script files
 * into the test's folder and hands their paths to run, and jsonLines turns the captured output
 * into values to compare. The SIGTERM test starts its child itself, because the signal has to
 * arrive while the tool still waits for input, and follows the output through LineReader.
 */
#include "ToolTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace brindlewave::tool_tests {
namespace {

using nlohmann::json;

// A to B, without pass-through.
const std::string keyRemapDocument =
    R"({"version": 1, "isEngineEnabled": true, "rules": [{"id": "00000000-0000-4000-8000-)"
    R"(000000000001", "name": "", "isEnabled": true, "trigger": {"input": {"key": {"keyCode": )"
    R"(0}}, "modifiers": 0}, "action": {"remapKey": {"keyCode": 11, "modifiers": 0}}, )"
    R"("passThroughOriginal": false, "createdAt": 0}]})";
// A press (type 10) of key code 0, which field 9 holds: the trigger of the rule above. No release
// comes with it.
const std::string aDown = R"({"event": {"type": 10, "fields": {"9": 0}}})";

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

// True for the remapped key, code 11, going down (type 10) or up (type 11). The contains check
// comes first because operator[] on a const json value needs a member that exists.
bool isDeliveredB(const json& line, int type) {
    return line.contains("delivered") && line["synthetic"] == true &&
           line["delivered"]["type"] == type && line["delivered"]["fields"]["9"] == 11;
}

class SimulateTest : public ToolTest {
protected:
    std::filesystem::path writeFile(const std::string& name, const std::string& contents) const {
        const auto path = folder() / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Holds only while nothing has created the configuration folder. SetUp does not, but
    // installing the default rules file does, so a test that installs it checks the temporary
    // folder alone.
    bool leavesNothingBehind() const {
        return std::filesystem::is_empty(temporaryFolder()) &&
               !std::filesystem::exists(configFolder());
    }
};

// Status 2 goes with a wrong command line and the usage, status 1 with a well-formed one that
// names a missing or refused file. The damaged document is valid JSON without isEngineEnabled, so
// it is refused for its content, not its syntax.
TEST_F(SimulateTest, WrongArgumentsPrintTheUsageAndUnreadableInputsAnError) {
    const auto script = writeFile("script.jsonl", "");
    const auto damaged = writeFile("damaged.json", R"({"version": 1, "rules": []})");
    const std::string usage =
        "usage: brindlewave-tool simulate [--rules FILE] [--symbols] [SCRIPT]\n";
    const std::vector<std::pair<std::vector<std::string>, ToolRun>> cases = {
        {{"simulate", script.string(), script.string()}, {2, "", usage}},
        {{"simulate", "--rules"}, {2, "", usage}},
        {{"simulate", "--json", script.string()}, {2, "", usage}},
        {{"simulate", "--symbols=no", script.string()}, {2, "", usage}},
        {{"simulate", (folder() / "missing.jsonl").string()},
         {1, "",
          "error: cannot read " + (folder() / "missing.jsonl").string() +
              ": No such file or directory\n"}},
        {{"simulate", "--rules", (folder() / "missing.json").string(), script.string()},
         {1, "",
          "error: cannot read " + (folder() / "missing.json").string() +
              ": No such file or directory\n"}},
        {{"simulate", "--rules", damaged.string(), script.string()},
         {1, "", "error: No value for \"isEngineEnabled\" at the top level.\n"}},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.err, expected.err);
        EXPECT_TRUE(leavesNothingBehind());
    }
}

TEST_F(SimulateTest, AnInvalidLineEndsThePlayAfterTheStepsBeforeIt) {
    const auto rules = writeFile("rules.json", keyRemapDocument);
    const auto script = writeFile("script.jsonl", aDown + "\n\n{\"jump\": 1}\n" + aDown + "\n");
    const ToolRun result = run({"simulate", "--rules", rules.string(), script.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: line 3: unknown step \"jump\"\n");
    const auto lines = jsonLines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_TRUE(lines[0].contains("status"));
    EXPECT_TRUE(isDeliveredB(lines[1], 10));
    EXPECT_TRUE(lines[2].contains("activity"));
    EXPECT_TRUE(leavesNothingBehind());
}

TEST_F(SimulateTest, PlaysOnAPrivateCopyOfTheUsersRules) {
    const auto script = writeFile("script.jsonl", "{\"engine\": false}\n");
    // No rules file yet: the copy starts with the starter rules, none of them enabled.
    ToolRun result = run({"simulate", script.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(jsonLines(result.out).back(),
              json::parse(R"({"end": {"rules": 3, "isEngineEnabled": false, "activity": 0}})"));
    EXPECT_TRUE(leavesNothingBehind());

    // From here on the configuration folder exists, so the file's bytes are compared with the
    // fixture instead. The play ends with the engine switched off, and that change must not reach
    // the user's file.
    install("seven-action-kinds.json", defaultRulesFile());
    result = run({"simulate", script.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(jsonLines(result.out).back(),
              json::parse(R"({"end": {"rules": 7, "isEngineEnabled": false, "activity": 0}})"));
    EXPECT_EQ(readBytes(defaultRulesFile()), readBytes(documentFixture("seven-action-kinds.json")));
    EXPECT_TRUE(std::filesystem::is_empty(temporaryFolder()));
}

TEST_F(SimulateTest, ActivityNamesKeysAsLinuxDoesOrInSymbols) {
    // Shift-A to Super-C, then the emergency shortcut.
    const auto rules = writeFile(
        "rules.json",
        R"({"version": 1, "isEngineEnabled": true, "rules": [{"id": "00000000-0000-4000-8000-)"
        R"(000000000001", "name": "", "isEnabled": true, "trigger": {"input": {"key": )"
        R"({"keyCode": 0}}, "modifiers": 4}, "action": {"remapKey": {"keyCode": 8, )"
        R"("modifiers": 8}}, "passThroughOriginal": false, "createdAt": 0}]})");
    // The first flags value is a single bit, the second is three, 1048576 + 524288 + 262144 =
    // 1835008, in step with the one and the three modifiers in the expected texts.
    const auto script = writeFile(
        "script.jsonl", R"({"event": {"type": 10, "flags": 131072, "fields": {"9": 0}}})"
                        "\n"
                        R"({"event": {"type": 10, "flags": 1835008, "fields": {"9": 53}}})"
                        "\n");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::vector<std::string>> activity; // rule name, trigger, summary
    };
    const Case cases[] = {
        {{"simulate", "--rules", rules.string(), script.string()},
         {{"Shift+A → Super+C", "Shift+A", "Super+C"},
          {"Emergency Stop (Ctrl+Alt+Super+Esc)", "Ctrl+Alt+Super+Esc", "Paused all remapping"}}},
        {{"simulate", "--symbols", "--rules", rules.string(), script.string()},
         {{"⇧A → ⌘C", "⇧A", "⌘C"},
          {"Emergency Stop (⌃⌥⌘⎋)", "⌃⌥⌘Escape ⎋", "Paused all remapping"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ToolRun result = run(c.arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::vector<std::string>> activity;
        for (const json& line : jsonLines(result.out)) {
            // Only a member at the top level counts: the end line has an activity member too, but
            // inside its end object.
            if (line.contains("activity")) {
                activity.push_back({line["activity"]["ruleName"],
                                    line["activity"]["triggerDisplay"],
                                    line["activity"]["actionSummary"]});
            }
        }
        EXPECT_EQ(activity, c.activity);
    }
}

// Reads a child's output as it comes, giving up after a deadline.
class LineReader {
public:
    explicit LineReader(int fd)
        : fd_(fd) {}

    // The lines read so far, until one matches or the stream ends or the time runs out.
    bool readUntil(const std::function<bool(const json&)>& matches) {
        // One deadline for the whole call: each poll waits only for what is left of it, so output
        // that trickles in cannot stretch the 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Complete lines are used up before more is read. On a match the rest of pending_
            // stays for the next call, so lines that came in the same read are not lost, and a
            // piece without its newline waits for more.
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                lines_.push_back(json::parse(pending_.substr(0, end)));
                pending_.erase(0, end + 1);
                if (matches(lines_.back())) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) {
                return false;
            }
            pending_.append(buffer, static_cast<std::size_t>(count));
        }
    }
    // readUntil returns false both at the end of the stream and at the deadline. A poll without
    // waiting and a read of one byte tell them apart: at the end read gives 0, while an output
    // still open leaves poll at 0 or yields a byte.
    bool readToEnd() {
        readUntil([](const json&) { return false; });
        pollfd readable{fd_, POLLIN, 0};
        char byte;
        return ::poll(&readable, 1, 0) == 1 && ::read(fd_, &byte, 1) == 0;
    }
    const std::vector<json>& lines() const { return lines_; }

private:
    int fd_;
    std::string pending_;
    std::vector<json> lines_;
};

TEST_F(SimulateTest, SigtermReleasesTheHeldTargetPrintsItAndExitsWithZero) {
    const auto rules = writeFile("rules.json", keyRemapDocument);
    int input[2];
    int output[2];
    // O_CLOEXEC keeps the original descriptors out of the child, while the copies that dup2 makes
    // at 0 and 1 stay open there.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (folder() / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{BRINDLEWAVE_TOOL_PATH, "simulate", "--rules", rules.string()};
    std::vector<std::string> environment = childEnvironment();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                                    pointers(environment).data());
    // The child has its own copies now. The parent must close its write end of the output, or
    // readToEnd would never see the stream end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    // Stdin stays open: the tool is waiting for its next step when the signal comes.
    const std::string line = aDown + "\n";
    ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    LineReader reader(output[0]);
    // Waiting for the delivered press makes sure that the target is held when the signal comes; an
    // earlier signal could find nothing to release.
    const bool pressed = reader.readUntil([](const json& out) { return isDeliveredB(out, 10); });
    if (pressed) {
        ::kill(pid, SIGTERM);
    }
    const bool ended = reader.readToEnd();
    // Without this kill, a child that did not end on SIGTERM would block waitpid for ever. The
    // results are asserted only after the cleanup, since a failing ASSERT returns at once.
    if (!ended) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input[1]);
    ::close(output[0]);

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto& lines = reader.lines();
    const auto pressedAt = std::find_if(lines.begin(), lines.end(),
                                        [](const json& out) { return isDeliveredB(out, 10); });
    // Searching from the press onwards, not from the first line, proves that the release came
    // after it.
    EXPECT_NE(
        std::find_if(pressedAt, lines.end(), [](const json& out) { return isDeliveredB(out, 11); }),
        lines.end());
    // A play cut short by the signal prints no end line, although the status is 0.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const json& out) { return out.contains("end"); }),
              0);
    EXPECT_EQ(readBytes(folder() / "stderr"), "");
    EXPECT_TRUE(std::filesystem::is_empty(temporaryFolder()));
}

} // namespace
} // namespace brindlewave::tool_tests
