#include "actions/ActionExecutor.h"
#include "actions/RecordingDesktop.h"
#include "sim/SimulatedInputSystem.h"
#include "support/DrainedMainQueue.h"

#include <cstdlib>
#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

using testing::RecordingDesktop;

class ActionExecutorTest : public ::testing::Test {
protected:
    // No file exists unless a test says so.
    ActionExecutorTest() { desktop->setExistingFiles({}); }

    MappingRule ruleWith(MappingAction action, std::string name = "") {
        return MappingRule{Uuid::random(),
                           std::move(name),
                           true,
                           InputTrigger(TriggerInput::key(122), ModifierMask::command),
                           std::move(action),
                           false,
                           Date::now()};
    }

    // Runs one rule's action and returns the entries logged for it.
    std::vector<ActivityLogEntry> run(const MappingRule& rule) {
        executor->executeQuickAction(std::make_shared<const MappingRule>(rule));
        EXPECT_TRUE(executor->waitForRunningActions(20s));
        mainQueue->drain();
        return logger->entries();
    }

    // The one entry a rule's action logs: its error flag and detail.
    std::pair<bool, std::optional<std::string>> outcome(MappingAction action) {
        logger->clear();
        const auto entries = run(ruleWith(std::move(action)));
        EXPECT_EQ(entries.size(), 1u);
        if (entries.empty()) {
            return {};
        }
        return {entries[0].isError, entries[0].detailOutput};
    }

    std::shared_ptr<ActivityLogger> logger = std::make_shared<ActivityLogger>();
    std::shared_ptr<DrainedMainQueue> mainQueue = std::make_shared<DrainedMainQueue>();
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<SimulatedInputSystem> input = std::make_shared<SimulatedInputSystem>();
    std::shared_ptr<TaskPool> pool = std::make_shared<TaskPool>("test.actions", 2);
    std::shared_ptr<EventSynthesizer> synthesizer = std::make_shared<EventSynthesizer>(input, pool);
    std::unique_ptr<ActionExecutor> executor =
        std::make_unique<ActionExecutor>(logger, mainQueue, synthesizer, desktop, pool);
};

TEST_F(ActionExecutorTest, EntriesNameTheRuleTriggerAndAction) {
    const auto rule = ruleWith({MappingAction::RunShellCommand{"echo hello"}}, "  Greeter ");
    const auto entries = run(rule);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ruleName, "Greeter");
    EXPECT_EQ(entries[0].triggerDisplay, "Super+F1");
    EXPECT_EQ(entries[0].actionSummary, "$ echo hello");
    EXPECT_FALSE(entries[0].isError);
    EXPECT_EQ(entries[0].detailOutput, "hello");

    // The log keeps the rule, so the texts follow a change of the key-name style.
    logger->rebuildTexts(KeyNameStyle::symbols);
    EXPECT_EQ(logger->entries()[0].triggerDisplay, "⌘F1");
    EXPECT_EQ(logger->entries()[0].detailOutput, "hello");
}

TEST_F(ActionExecutorTest, RemapsAreNotItsBusiness) {
    const auto entries = run(ruleWith({MappingAction::RemapKey{8, ModifierMask::command}}));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(mainQueue->isEmpty());
}

TEST_F(ActionExecutorTest, ShellOutcomes) {
    const struct {
        const char* command;
        bool isError;
        const char* detail;
    } cases[] = {
        {"exit 3", true, "Exit code 3"},
        {"  \n\t ", false, "Exit code 0"},
        {"true", false, "Exit code 0"},
        {"printf '\\377\\376'", false, "Exit code 0"}, // not UTF-8: no output
        {"echo out; echo err >&2; exit 1", true, "out\nerr"},
        {"printf '\\n  spaced  \\n\\n'", false, "spaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(outcome({MappingAction::RunShellCommand{c.command}}),
                  std::make_pair(c.isError, std::optional<std::string>(c.detail)));
    }
}

TEST_F(ActionExecutorTest, LongOutputIsCut) {
    const auto [isError, detail] =
        outcome({MappingAction::RunShellCommand{"head -c 5000 /dev/zero | tr '\\0' x"}});
    EXPECT_FALSE(isError);
    EXPECT_EQ(detail, std::string(4096, 'x') + "\n… (truncated)");
}

TEST_F(ActionExecutorTest, LaunchingApplications) {
    const std::string home = std::getenv("HOME");
    desktop->setExistingFiles({"/apps/term.desktop", home + "/apps/tool"});

    EXPECT_EQ(
        outcome({MappingAction::LaunchApp{"/apps/missing.desktop", "Missing"}}),
        std::make_pair(true, std::optional<std::string>("App not found at /apps/missing.desktop")));
    EXPECT_EQ(outcome({MappingAction::LaunchApp{"~/apps/nope", ""}}),
              std::make_pair(true, std::optional("App not found at " + home + "/apps/nope")));
    EXPECT_EQ(outcome({MappingAction::LaunchApp{"/apps/term.desktop", ""}}),
              std::make_pair(false, std::optional<std::string>("Activated term.desktop")));
    EXPECT_EQ(outcome({MappingAction::LaunchApp{"~/apps/tool", "Tool"}}),
              std::make_pair(false, std::optional<std::string>("Activated Tool")));
    EXPECT_THAT(desktop->openedApplications(),
                ::testing::ElementsAre("/apps/term.desktop", home + "/apps/tool"));

    desktop->setLaunchError("Failed to execute child process");
    EXPECT_EQ(outcome({MappingAction::LaunchApp{"/apps/term.desktop", "Term"}}),
              std::make_pair(true, std::optional<std::string>("Failed to execute child process")));
}

TEST_F(ActionExecutorTest, OpeningTargets) {
    const struct {
        const char* target;
        bool isError;
        const char* detail;
    } cases[] = {
        {" /tmp/My File.txt", false, "Opened file:///tmp/My%20File.txt"},
        {"example.com", false, "Opened https://example.com"},
        {"mailto:someone@example.com", false, "Opened mailto:someone@example.com"},
        {"a b.c", true, "Invalid URL or file path: a b.c"},
        {"nodot", true, "Invalid URL or file path: nodot"},
        {"  ", true, "Invalid URL or file path:   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(outcome({MappingAction::OpenURLOrFile{c.target}}),
                  std::make_pair(c.isError, std::optional<std::string>(c.detail)));
    }
    desktop->setAcceptsURLs(false);
    logger->clear();
    EXPECT_EQ(
        outcome({MappingAction::OpenURLOrFile{"https://example.com/x"}}),
        std::make_pair(true, std::optional<std::string>("Failed to open https://example.com/x")));
}

TEST_F(ActionExecutorTest, TypingAndMacrosPostTheirEventsThenLog) {
    EXPECT_EQ(outcome({MappingAction::TypeText{"hello"}}),
              std::make_pair(false, std::optional<std::string>()));
    EXPECT_EQ(outcome({MappingAction::KeyMacro{
                  {MacroStep(Uuid::random(), 8, ModifierMask::command, 0),
                   MacroStep(Uuid::random(), 9, ModifierMask::command, 5)}}}),
              std::make_pair(false, std::optional<std::string>()));
    input->waitUntilIdle();
    std::vector<std::pair<EventType, std::u16string>> seen;
    for (const auto& delivery : input->delivered()) {
        EXPECT_TRUE(delivery.synthetic);
        seen.emplace_back(delivery.event.type, delivery.event.unicodeString);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], std::make_pair(EventType::keyDown, std::u16string(u"hello")));
}

TEST(ResolveURLOrFile, FollowsItsRulesInOrder) {
    const std::string home = std::getenv("HOME");
    const struct {
        const char* target;
        std::optional<std::string> url;
    } cases[] = {
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"/etc/hosts", "file:///etc/hosts"},
        {" ~/notes.txt\n", "file://" + home + "/notes.txt"},
        {"https://www.example.com/a?b=c", "https://www.example.com/a?b=c"},
        {"slack://open", "slack://open"},
        {"example.com", "https://example.com"},
        {"docs.example.com/path", "https://docs.example.com/path"},
        {"example .com", std::nullopt},
        {"localhost", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActionExecutor::resolveURLOrFile(c.target), c.url) << c.target;
    }
}

} // namespace
} // namespace brindlewave
