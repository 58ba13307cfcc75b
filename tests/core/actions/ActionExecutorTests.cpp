/*
 * Runs rules through an ActionExecutor with a recording desktop, simulated input and a real
 * two-thread pool, and checks what gets logged, opened, typed or refused. Shell commands really
 * run. executeQuickAction() hands a rule to the executor's own thread, the action runs from there,
 * and its log entry returns through a main queue that the tests drain by hand. A test waits for
 * the executor, drains the queue and then reads the logger. Where actions must still be under way
 * during a check, a long macro delay, a file the command waits for or a gated queue holds them.
 */
#include "CountingAllocator.h"
#include "actions/ActionExecutor.h"
#include "actions/RecordingDesktop.h"
#include "sim/SimulatedInputSystem.h"
#include "support/DrainedMainQueue.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <thread>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

using testing::RecordingDesktop;

class ActionExecutorTest : public ::testing::Test {
protected:
    // No file exists unless a test says so.
    ActionExecutorTest() { desktop->setExistingFiles({}); }

    // Each call makes a fresh id, so two rules with the same action still count as two where runs
    // are limited per rule.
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
        // The wait covers the action but not its entry, which sits in the main queue until drain()
        // passes it to the logger. Draining first could miss it.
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

    // Members are made in this order, as the later ones take the earlier ones, and the executor
    // goes first when the fixture ends.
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
    // Output, when there is some, becomes the detail, with surrounding blanks trimmed and standard
    // output ahead of standard error; the exit code is named when nothing was printed. The error
    // flag follows the exit code alone, so a blank command, which ends with 0, counts as success.
    const struct {
        const char* command;
        bool isError;
        const char* detail;
    } cases[] = {
        {"exit 3", true, "Exit code 3"},
        {"  \n\t ", false, "Exit code 0"},
        {"true", false, "Exit code 0"},
        {"printf 'caf\\351'", false, "caf\uFFFD"}, // the bad byte replaced, the rest shown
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
    // Turns 5000 zero bytes into 5000 letters. The first 4096 are kept and the other 904 give way
    // to the note.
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
    // The two missing applications were stopped by the file check and did not get as far as the
    // desktop.
    EXPECT_THAT(desktop->openedApplications(),
                ::testing::ElementsAre("/apps/term.desktop", home + "/apps/tool"));

    // The file exists, so this failure comes from the launch itself, and the desktop's text is
    // logged unchanged.
    desktop->setLaunchError("Failed to execute child process");
    EXPECT_EQ(outcome({MappingAction::LaunchApp{"/apps/term.desktop", "Term"}}),
              std::make_pair(true, std::optional<std::string>("Failed to execute child process")));
}

TEST_F(ActionExecutorTest, OpeningTargets) {
    // A path becomes a file URL with its space encoded, and a bare name gets https when it has a
    // dot and no space inside. Blanks around the target are trimmed for this, but the error
    // repeats the target untouched: two blanks give three after the colon.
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
    // Delivery may lag behind the log entry, so the events are read once the input has gone quiet.
    input->waitUntilIdle();
    std::vector<std::pair<EventType, std::u16string>> seen;
    for (const auto& delivery : input->delivered()) {
        EXPECT_TRUE(delivery.synthetic);
        seen.emplace_back(delivery.event.type, delivery.event.unicodeString);
    }
    // Two events for the text, which fits in one chunk, and two for each of the two macro steps.
    // The modifier adds none of its own.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], std::make_pair(EventType::keyDown, std::u16string(u"hello")));
}

// After cancelAll nothing of a macro or typing under way is posted; each logs that it was
// stopped, and actions started afterwards run in full.
TEST_F(ActionExecutorTest, CancelAllStopsMacrosAndTypingUnderWay) {
    // The huge delay on the first step keeps this macro from ending on its own within the test.
    const auto macro = std::make_shared<const MappingRule>(
        ruleWith({MappingAction::KeyMacro{{MacroStep(Uuid::random(), 8, {}, 3'600'000),
                                           MacroStep(Uuid::random(), 9, {}, 0)}}},
                 "macro"));
    // 80,000 characters typed 16 at a time, with two events a chunk, make 10,000 events.
    const auto typing = std::make_shared<const MappingRule>(
        ruleWith({MappingAction::TypeText{std::string(16 * 5000, 'x')}}, "typing"));
    executor->executeQuickAction(macro);
    executor->executeQuickAction(typing);
    // Ten events are more than the macro could give, so typing has begun, and it is far from its
    // end.
    while (input->delivered().size() < 10) {
        std::this_thread::yield();
    }
    executor->cancelAll();
    // Read right after cancelAll() returns, before the wait for the actions to wind down: from
    // here on the number must not grow.
    const std::size_t atCancel = input->delivered().size();
    ASSERT_TRUE(executor->waitForCancelledActions(20s));
    input->waitUntilIdle();
    EXPECT_EQ(input->delivered().size(), atCancel);
    // Their entries are queued once the wait returns, and a macro started since is not waited for.
    executor->executeQuickAction(macro);
    // Makes sure the new macro has reached the executor before the wait. Were it waited for, its
    // delay would use up the 20 seconds.
    executor->flushHandOffs();
    ASSERT_TRUE(executor->waitForCancelledActions(20s));
    mainQueue->drain();
    for (const auto& entry : logger->entries()) {
        EXPECT_TRUE(entry.isError) << entry.ruleName;
        EXPECT_EQ(entry.detailOutput, std::string(ActionExecutor::cancelledDetail));
    }
    // Two entries for the cancelled pair; the macro started later is still in its delay and has
    // logged nothing.
    EXPECT_EQ(logger->entries().size(), 2u);
    // Ends that macro too. Its entry is drained here so that it cannot turn up as a second one in
    // the outcome below.
    executor->cancelAll();
    ASSERT_TRUE(executor->waitForRunningActions(20s));
    mainQueue->drain();

    input->waitUntilIdle();
    input->clearDelivered();
    EXPECT_EQ(outcome({MappingAction::TypeText{"after"}}),
              std::make_pair(false, std::optional<std::string>()));
    input->waitUntilIdle();
    EXPECT_EQ(input->delivered().size(), 2u);
}

// Long typing yields the pool between chunks: a link opened behind texts that outnumber the
// pool's threads opens while they are still being typed.
TEST_F(ActionExecutorTest, LongTypingLeavesRoomForOtherActions) {
    // Four texts against two threads: if a text kept its thread to the end, the link would wait
    // for at least three of them.
    for (int i = 0; i < 4; ++i) {
        executor->executeQuickAction(std::make_shared<const MappingRule>(
            ruleWith({MappingAction::TypeText{std::string(16 * 5000, 'x')}})));
    }
    executor->executeQuickAction(std::make_shared<const MappingRule>(
        ruleWith({MappingAction::OpenURLOrFile{"https://example.com"}})));
    while (desktop->openedURLs().empty()) {
        std::this_thread::yield();
    }
    // Counted before cancelAll(), which would cut the typing short and make the check below pass
    // for nothing. Typed in full, the four texts would come to 40,000 events.
    const std::size_t typedEvents = input->delivered().size();
    executor->cancelAll();
    ASSERT_TRUE(executor->waitForRunningActions(20s));
    EXPECT_LT(typedEvents, 4u * 2 * 5000);
}

// Commands past a limit are not started; each logs why. Commands wait for a file, so the first
// ones are surely still running when the later ones fire.
TEST_F(ActionExecutorTest, CommandsRunningAtOnceAreLimited) {
    const auto folder =
        std::filesystem::path(::testing::TempDir()) / ("limits-" + Uuid::random().uuidString());
    std::filesystem::create_directories(folder);
    const std::string waiting =
        "while [ ! -e '" + (folder / "go").string() + "' ]; do sleep 0.01; done; echo done";
    const std::string still(ActionExecutor::stillRunningDetail);
    const std::string tooMany(ActionExecutor::tooManyCommandsDetail);
    // The first limit counts runs of one rule, the second all commands together. With {2, 8} the
    // third run of rule 0 is refused as still running; with {1, 2} two different rules reach the
    // overall limit and the third is refused as one too many.
    const struct {
        CommandLimits limits;
        bool allowsOverlap;
        std::vector<int> firedRules;      // indices into three rules
        std::vector<std::string> refused; // in firing order
    } cases[] = {
        {{1, 8}, false, {0, 0, 1}, {still}},
        {{2, 8}, false, {0, 0, 0}, {still}},
        {{1, 2}, false, {0, 1, 2}, {tooMany}},
        // Overlapping runs of one rule are bounded by the overall limit alone.
        {{1, 8}, true, {0, 0, 0}, {}},
        {{1, 2}, true, {0, 0, 0, 1}, {tooMany, tooMany}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "overlap " << c.allowsOverlap << ", " << c.firedRules.size() << " fired");
        // Left by the case before; with it in place the commands would end at once and the limits
        // might not be reached.
        std::filesystem::remove(folder / "go");
        logger->clear();
        ActionExecutor limited(logger, mainQueue, synthesizer, desktop, pool, c.limits);
        std::vector<std::shared_ptr<const MappingRule>> rules;
        for (int i = 0; i < 3; ++i) {
            rules.push_back(std::make_shared<const MappingRule>(
                ruleWith({MappingAction::RunShellCommand{waiting, c.allowsOverlap}})));
        }
        for (const int index : c.firedRules) {
            limited.executeQuickAction(rules[static_cast<std::size_t>(index)]);
        }
        // The refusals are logged while the others wait for the file.
        limited.flushHandOffs();
        mainQueue->drain();
        std::vector<std::string> refused;
        for (const auto& entry : logger->entries()) {
            // The logger lists the newest entry first, so inserting at the front restores the
            // firing order.
            refused.insert(refused.begin(), entry.detailOutput.value_or(""));
        }
        EXPECT_EQ(refused, c.refused);
        std::ofstream(folder / "go").put('\n');
        ASSERT_TRUE(limited.waitForRunningActions(20s));
        mainQueue->drain();
        ASSERT_EQ(logger->entries().size(), c.firedRules.size());
        std::size_t done = 0;
        for (const auto& entry : logger->entries()) {
            done += entry.detailOutput == "done" ? 1 : 0;
            EXPECT_EQ(entry.isError, entry.detailOutput != "done");
        }
        EXPECT_EQ(done, c.firedRules.size() - c.refused.size());
    }
    std::filesystem::remove_all(folder);
}

// Holds every post at a gate until the test opens it, so the executor's own thread can be kept
// busy while the caller goes on firing.
class GatedMainQueue final : public MainQueue {
public:
    explicit GatedMainQueue(std::shared_ptr<MainQueue> inner)
        : inner_(std::move(inner)) {}

    // Blocks the posting thread before the work reaches the inner queue, so held work cannot be
    // drained yet.
    void post(std::function<void()> work) override {
        pass();
        inner_->post(std::move(work));
    }
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
        pass();
        inner_->postAfter(delay, std::move(work));
    }

    // Also true when the thread came to the gate before this call, since the count stays up until
    // the gate opens. False means nobody came in time.
    bool waitForWaiter(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return waiting_ > 0; });
    }
    // The gate does not close again: threads held now and later posts all go through. Notifying
    // after the lock is released lets them wake without waiting for it.
    void open() {
        {
            std::lock_guard lock(mutex_);
            isOpen_ = true;
        }
        changed_.notify_all();
    }

private:
    // The arrival is counted and announced under the lock, which the wait then gives up, so
    // waitForWaiter() and open() can go on. One condition variable serves both sides, hence
    // notify_all.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return isOpen_; });
        --waiting_;
    }

    std::shared_ptr<MainQueue> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool isOpen_ = false;
};

// Fires beyond the hand-off ring while the executor's thread is held are not started; the first
// of them logs how many there were.
TEST_F(ActionExecutorTest, FiresBeyondTheHandOffRingAreLoggedNotStarted) {
    const auto folder =
        std::filesystem::path(::testing::TempDir()) / ("ring-" + Uuid::random().uuidString());
    std::filesystem::create_directories(folder);
    const auto gate = std::make_shared<GatedMainQueue>(mainQueue);
    ActionExecutor gated(logger, gate, synthesizer, desktop, pool);
    const auto rule = std::make_shared<const MappingRule>(ruleWith({MappingAction::RunShellCommand{
        "while [ ! -e '" + (folder / "go").string() + "' ]; do sleep 0.01; done; echo done"}}));

    // The second fire is refused, and logging the refusal holds the executor's thread.
    gated.executeQuickAction(rule);
    gated.executeQuickAction(rule);
    // From here the executor's thread is stuck in post() and takes nothing from the ring. Firing
    // earlier would let it free places and spoil the count of five.
    ASSERT_TRUE(gate->waitForWaiter(20s));
    for (std::size_t i = 0; i < ActionExecutor::handOffCapacity + 5; ++i) {
        gated.executeQuickAction(rule);
    }
    gate->open();
    // The fires in the ring are dealt with while the first command still waits for its file, so
    // they are refused. With the file written earlier, one could start.
    gated.flushHandOffs();
    const std::string dropped =
        std::string(ActionExecutor::tooManyWaitingDetail) + " (5 not started)";
    std::ofstream(folder / "go").put('\n');
    ASSERT_TRUE(gated.waitForRunningActions(20s));
    mainQueue->drain();

    // Newest first: the command that ran, the dropped fires, then refusals of those in the ring.
    const auto& entries = logger->entries();
    ASSERT_EQ(entries.size(), ActivityLogger::maxEntries);
    EXPECT_EQ(entries[0].detailOutput, "done");
    EXPECT_TRUE(entries[1].isError);
    EXPECT_EQ(entries[1].detailOutput, dropped);
    for (std::size_t i = 2; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].detailOutput, std::string(ActionExecutor::stillRunningDetail)) << i;
    }
    std::filesystem::remove_all(folder);
}

// The tap thread hands quick actions over without touching the heap: no copies of the rule or
// its texts, no queued function, no map entry on the caller's side.
TEST_F(ActionExecutorTest, HandingOverAllocatesNothing) {
    std::vector<std::shared_ptr<const MappingRule>> rules;
    // One rule for each kind of action this test hands over. The command allows overlap, so its
    // repeats are not refused as still running.
    for (MappingAction action :
         {MappingAction{MappingAction::LaunchApp{"/apps/none", "None"}},
          MappingAction{MappingAction::RunShellCommand{"true", true}},
          MappingAction{MappingAction::OpenURLOrFile{"example.com"}},
          MappingAction{MappingAction::TypeText{"typed"}},
          MappingAction{MappingAction::KeyMacro{{MacroStep(Uuid::random(), 8, {}, 0)}}}}) {
        rules.push_back(std::make_shared<const MappingRule>(ruleWith(std::move(action))));
    }
    // As the engine does: the references are made before the hand-off.
    constexpr int rounds = 20;
    // Copying the references grows a vector, which allocates, so it happens before counting
    // starts; the loop below just moves them.
    std::vector<std::shared_ptr<const MappingRule>> handed;
    for (int round = 0; round < rounds; ++round) {
        handed.insert(handed.end(), rules.begin(), rules.end());
    }
    bench::AllocationCounter::start();
    for (auto& rule : handed) {
        executor->executeQuickAction(std::move(rule));
    }
    const uint64_t allocations = bench::AllocationCounter::stop();
    EXPECT_EQ(allocations, 0u);

    ASSERT_TRUE(executor->waitForRunningActions(20s));
    mainQueue->drain();
    // Five rules in twenty rounds: 100 entries, one for each hand-off, so none was lost on the
    // way.
    EXPECT_EQ(logger->entries().size(), rules.size() * rounds);
}

TEST(ResolveURLOrFile, FollowsItsRulesInOrder) {
    const std::string home = std::getenv("HOME");
    // Blanks around the target are trimmed first, and nothing left means no URL. A leading slash
    // or tilde then makes a file URL, a scheme is kept as it is, and what remains needs a dot and
    // no space to get https: docs.example.com/path passes, localhost does not.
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
