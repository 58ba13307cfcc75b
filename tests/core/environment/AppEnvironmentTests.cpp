/*
 * Builds the whole application environment on simulated input, permissions and focus, with real
 * rules files in a temporary folder, and checks how its services are wired together. A rule edit
 * is announced at once, while the synchronisation of the engine and the outcome of the save come
 * back through the main queue. The tests therefore wait for pending writes first and drain the
 * queue second, then look at the engine, the activity log or the file. A rules file has to be in
 * place before the environment is made, because it is read at creation. Further tests cover
 * failing saves, rescue copies, termination and the shared instance.
 */
#include "environment/AppEnvironment.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "sim/SimulatedInputSystem.h"
#include "storage/StorageTestSupport.h"
#include "support/DrainedMainQueue.h"
#include "support/Files.h"
#include "support/TerminationSignals.h"

#include <fstream>
#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

// Opens nothing: these tests are about the wiring.
class NoDesktop final : public DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return true; }
    bool fileExists(const std::string&) override { return true; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::string iconNameForFile(const std::string&) override { return {}; }
};

// Reports what a test tells it, on the test's thread.
class ScriptedFocusWatcher final : public FocusWatcher {
public:
    std::optional<std::string> start(Listener listener) override {
        listener_ = std::move(listener);
        return failure;
    }
    void stop() override { listener_ = nullptr; }
    // Calls the listener straight through, so moving the report to the main thread is left to the
    // environment. Valid only between start() and stop(), while a listener is held.
    void report(const FocusReport& report) { listener_(report); }

    std::optional<std::string> failure;

private:
    Listener listener_;
};

class AppEnvironmentTest : public ::testing::Test {
protected:
    AppEnvironmentTest() {
        input->setCallbackTimeout(10s); // sanitizers slow callbacks down; no stall is tested here
        // Both permissions are granted before an environment is made, so a test starts out allowed
        // unless it takes one away itself.
        setAccessibility(true);
        probe->setInputMonitoringGranted(true);
    }

    std::shared_ptr<AppEnvironment>
    makeEnvironment(std::shared_ptr<FocusWatcher> focusWatcher = nullptr) {
        // The simulated input fills the first two places, so what the engine posts and what it
        // lets through end up in one record. The last text is the reason shown for an unknown
        // focus when no watcher is passed.
        return AppEnvironment::create({input,
                                       input,
                                       probe,
                                       std::make_shared<NoDesktop>(),
                                       mainQueue,
                                       rulesFile(),
                                       {},
                                       rescueFolders(),
                                       nullptr,
                                       std::move(focusWatcher),
                                       "No focus watcher here."});
    }
    // Lies inside the temporary folder, so rescue copies stay out of the user's own folders. A
    // test that plants a copy must use the same list, or the environment would not find it.
    std::vector<std::filesystem::path> rescueFolders() const {
        return {folder.path() / "state" / "Brindlewave"};
    }
    std::filesystem::path rulesFile() const { return folder.path() / "rules.json"; }

    void writeRules(const std::vector<MappingRule>& rules, bool isEngineEnabled = true) {
        // A value returned by the write is an error, so none is expected. A failed ASSERT leaves
        // only this helper: the calling test goes on, with the failure recorded.
        const auto bytes = PersistedConfiguration{1, isEngineEnabled, rules}.rulesFileForm();
        ASSERT_FALSE(files::writeFileAtomically(rulesFile(), bytes.value()));
    }

    void setAccessibility(bool granted) { probe->setAccessibilityTrusted(granted); }

    static MappingRule keyRule(uint16_t keyCode) {
        // The random id keeps rules apart even when they share a key. The target is key 11 for
        // each of them, which is what the focus test looks for.
        return MappingRule{Uuid::random(),
                           "",
                           true,
                           InputTrigger(TriggerInput::key(keyCode), {}),
                           {MappingAction::RemapKey{11, {}}},
                           false,
                           Date{}};
    }

    // Declared first and so destroyed last: the folder outlives the other members of the fixture.
    testing::TemporaryFolder folder;
    std::shared_ptr<SimulatedInputSystem> input = std::make_shared<SimulatedInputSystem>();
    std::shared_ptr<SimulatedPermissionProbe> probe = std::make_shared<SimulatedPermissionProbe>();
    // With the manual clock, delayed work becomes due only when a test advances the time, and it
    // runs only when the test drains the queue.
    std::shared_ptr<DrainedMainQueue> mainQueue =
        std::make_shared<DrainedMainQueue>(DrainedMainQueue::ClockMode::manual);
};

TEST_F(AppEnvironmentTest, StartsTheTapAtOnceWhenAllowed) {
    writeRules({keyRule(0)});
    const auto environment = makeEnvironment();
    EXPECT_TRUE(environment->engine().hasTap());
    EXPECT_EQ(environment->engine().lastStatusMessage(), "Active");
    EXPECT_TRUE(environment->permissionManager().isAccessibilityGranted());
    EXPECT_EQ(mainQueue->drain(), 0u); // no callback for a permission granted before start
}

TEST_F(AppEnvironmentTest, EditsInOneTurnGiveOneSynchronisation) {
    writeRules({});
    const auto environment = makeEnvironment();
    int announcements = 0;
    auto subscription = environment->objectWillChange().subscribe([&] { ++announcements; });

    environment->ruleStore().addRule(keyRule(0));
    environment->ruleStore().addRule(keyRule(1));
    environment->ruleStore().addRule(keyRule(2));
    EXPECT_FALSE(environment->engine().hasTap()); // not inline: on a later turn
    EXPECT_GT(announcements, 0);
    // Each save's outcome comes back as a queue item of its own: let them all arrive first.
    environment->ruleStore().waitForPendingWrites();
    EXPECT_EQ(mainQueue->drain(), 1u + 3u) << "one synchronisation and three saves";
    EXPECT_TRUE(environment->engine().hasTap());

    environment->ruleStore().setIsEngineEnabled(false);
    environment->ruleStore().waitForPendingWrites();
    EXPECT_EQ(mainQueue->drain(), 1u + 1u);
    EXPECT_EQ(environment->engine().lastStatusMessage(), "Paused — zero input overhead");
}

TEST_F(AppEnvironmentTest, ServiceChangesAreForwardedWithoutSynchronising) {
    writeRules({keyRule(0)});
    const auto environment = makeEnvironment();
    int announcements = 0;
    auto subscription = environment->objectWillChange().subscribe([&] { ++announcements; });
    environment->permissionManager().refreshStatus();
    EXPECT_GT(announcements, 0);
    // The change reached the observers but queued nothing. The engine is one of the services too,
    // and a synchronisation can change its status, so synchronising on service changes could set
    // off further rounds.
    EXPECT_EQ(mainQueue->drain(), 0u);
}

TEST_F(AppEnvironmentTest, AGrantedPermissionSynchronisesWithoutARuleChange) {
    writeRules({keyRule(0)});
    setAccessibility(false);
    const auto environment = makeEnvironment();
    EXPECT_EQ(environment->engine().lastStatusMessage(), "Waiting for input access");

    setAccessibility(true);
    // Changing the probe tells the environment nothing. The grant is noticed by delayed work on
    // the main queue, so the clock has to move before the drain finds anything to run.
    mainQueue->advanceClock(1500ms);
    mainQueue->drain();
    EXPECT_TRUE(environment->engine().hasTap());
    EXPECT_EQ(environment->engine().lastStatusMessage(), "Active");
}

TEST_F(AppEnvironmentTest, TheWatchersFocusReachesTheRulesOnTheMainThread) {
    MappingRule terminalRule = keyRule(0);
    // A scoped rule applies only while the focused application is known and listed. With an
    // unknown focus it is off, and A passes unchanged.
    terminalRule.scope = RuleScope::only({"org.gnome.Terminal"});
    writeRules({terminalRule});
    const auto watcher = std::make_shared<ScriptedFocusWatcher>();
    const auto environment = makeEnvironment(watcher);
    EXPECT_FALSE(environment->focus().isKnown);
    // True when a press of A comes out as exactly one event, for key 11. Earlier deliveries are
    // cleared first because they would spoil the count, and the wait is needed because an injected
    // event may not be delivered yet when inject returns.
    const auto pressA = [&] {
        PlatformEvent press;
        press.type = EventType::keyDown;
        press.setField(EventField::keyboardEventKeycode, 0);
        input->clearDelivered();
        input->inject(press);
        input->waitUntilIdle();
        const auto delivered = input->delivered();
        return delivered.size() == 1 &&
               delivered[0].event.field(EventField::keyboardEventKeycode) == 11;
    };
    EXPECT_FALSE(pressA());

    watcher->report(FocusReport::focused("org.gnome.Terminal"));
    EXPECT_FALSE(environment->focus().isKnown) << "not before the main queue runs";
    mainQueue->drain();
    EXPECT_EQ(environment->focus(), FocusReport::focused("org.gnome.Terminal"));
    EXPECT_TRUE(pressA());

    // Losing the focus has to reach the rules as well: if the last known application were kept,
    // the Terminal rule would stay on with nobody knowing what is focused.
    watcher->report(FocusReport::unknown("KWin went away."));
    mainQueue->drain();
    EXPECT_EQ(environment->focus().reason, "KWin went away.");
    EXPECT_FALSE(pressA());
}

TEST_F(AppEnvironmentTest, WithoutAWorkingWatcherTheFocusIsUnknownAndSaysWhy) {
    writeRules({});
    EXPECT_EQ(makeEnvironment()->focus(), FocusReport::unknown("No focus watcher here."));
    const auto watcher = std::make_shared<ScriptedFocusWatcher>();
    watcher->failure = "No compositor answers.";
    EXPECT_EQ(makeEnvironment(watcher)->focus(), FocusReport::unknown("No compositor answers."));
}

TEST_F(AppEnvironmentTest, TheEmergencyStopPausesPersistsAlertsAndLogsOnce) {
    writeRules({keyRule(0)});
    const auto environment = makeEnvironment();
    PlatformEvent panic;
    panic.type = EventType::keyDown;
    // The bits are Control, Option and Command, 0x1C0000 together, and key 53 is Escape.
    panic.flags = 0x40000 | 0x80000 | 0x100000;
    panic.setField(EventField::keyboardEventKeycode, 53);
    input->inject(panic);
    input->waitUntilIdle();
    // The press is recognised on the input side; the pause, the alert and the log entry follow on
    // the main queue and cannot be seen before it is drained.
    mainQueue->drain();

    EXPECT_FALSE(environment->ruleStore().isEngineEnabled());
    EXPECT_TRUE(environment->panicAlertTriggered());
    EXPECT_FALSE(environment->engine().hasTap());
    EXPECT_EQ(environment->engine().lastStatusMessage(), "Paused — zero input overhead");
    ASSERT_EQ(environment->activityLogger().entries().size(), 1u);
    const ActivityLogEntry& entry = environment->activityLogger().entries()[0];
    EXPECT_EQ(entry.ruleName, "Emergency Stop (Ctrl+Alt+Super+Esc)");
    EXPECT_EQ(entry.ruleName, AppEnvironment::panicRuleName);
    EXPECT_EQ(entry.triggerDisplay, "Ctrl+Alt+Super+Esc");
    EXPECT_EQ(entry.triggerDisplay, AppEnvironment::panicTriggerDisplay);
    EXPECT_EQ(entry.actionSummary, "Paused all remapping");
    EXPECT_TRUE(entry.isError);
    EXPECT_EQ(entry.detailOutput, "Emergency shortcut pressed. Toggle Master Switch on to resume.");
    // In the glyph form, the texts are those of the emergency shortcut's symbols.
    environment->activityLogger().rebuildTexts(KeyNameStyle::symbols);
    const ActivityLogEntry& glyphs = environment->activityLogger().entries()[0];
    EXPECT_EQ(glyphs.ruleName, "Emergency Stop (⌃⌥⌘⎋)");
    EXPECT_EQ(glyphs.triggerDisplay, "⌃⌥⌘Escape ⎋");
    EXPECT_EQ(glyphs.actionSummary, "Paused all remapping");
    EXPECT_EQ(glyphs.detailOutput,
              "Emergency shortcut pressed. Toggle Master Switch on to resume.");
    // panicRuleName reads according to the key name style in force, so the symbols style has to be
    // set for this comparison. The same comparison further up ran under the default style and
    // matched the spelled-out text.
    const ScopedKeyNameStyle symbols(KeyNameStyle::symbols);
    EXPECT_EQ(glyphs.ruleName, AppEnvironment::panicRuleName);

    // The pause is saved in the background like any other edit, so the file can be read only after
    // this wait.
    environment->ruleStore().waitForPendingWrites();
    const auto saved = PersistedConfiguration::decode(
        files::readFile(rulesFile(), PersistedConfiguration::maximumDocumentBytes).value());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->isEngineEnabled);

    environment->setPanicAlertTriggered(false); // the alert dismissed
    EXPECT_FALSE(environment->panicAlertTriggered());
}

TEST_F(AppEnvironmentTest, AFailedSaveIsAnActivityErrorWithTheReason) {
    writeRules({});
    const auto environment = makeEnvironment();
    // A folder where the file was cannot be replaced by a rename.
    std::filesystem::remove(rulesFile());
    std::filesystem::create_directories(rulesFile() / "in the way");

    environment->ruleStore().addRule(keyRule(0));
    environment->ruleStore().addRule(keyRule(1));
    environment->ruleStore().waitForPendingWrites();
    mainQueue->drain();

    const auto& entries = environment->activityLogger().entries();
    ASSERT_EQ(entries.size(), 1u) << "two saves failing alike are one error";
    EXPECT_TRUE(entries[0].isError);
    EXPECT_EQ(entries[0].actionSummary, "Could not save shortcuts");
    EXPECT_EQ(entries[0].detailOutput, "Cannot save " + rulesFile().string() + ": Is a directory");
    // A failed save does not undo the edits: both rules stay in memory.
    EXPECT_EQ(environment->ruleStore().rules().size(), 2u);
}

TEST_F(AppEnvironmentTest, AnUnreadableRulesFileIsAnErrorAtStartAndIsMovedAsideByTheFirstSave) {
    const std::string damaged = R"({"version":1,"rules":[{"broken":)";
    std::ofstream(rulesFile()) << damaged;
    const auto environment = makeEnvironment();
    // Holds a reference, not a copy, so the entry logged after the first save shows up in it
    // further down.
    const auto& entries = environment->activityLogger().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isError);
    EXPECT_EQ(entries[0].actionSummary, "Could not read shortcuts");
    // The part [^.]\\. demands that the parser's message ends in a single full stop, not in two
    // where it is joined to the next sentence.
    EXPECT_THAT(entries[0].detailOutput.value_or(""),
                ::testing::MatchesRegex("Cannot read " + rulesFile().string() +
                                        ": The data is not valid JSON: [^\n]*[^.]\\. The file is "
                                        "left as it is until the next change.*"));

    environment->ruleStore().addRule(keyRule(0));
    environment->ruleStore().waitForPendingWrites();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].isError); // the newest first
    const std::string prefix = "The rules file that could not be read was moved to ";
    ASSERT_THAT(entries[0].detailOutput.value_or(""), ::testing::StartsWith(prefix));
    std::string movedTo = entries[0].detailOutput->substr(prefix.size());
    movedTo.pop_back(); // the full stop
    EXPECT_EQ(files::readFile(movedTo, 1 << 20).value(), damaged);
    EXPECT_EQ(environment->ruleStore().saveError(), std::nullopt);
}

TEST_F(AppEnvironmentTest, ARescueCopyFromAnEarlierRunIsNamedAtStart) {
    writeRules({});
    // Plays the earlier run by leaving a copy in the rescue folder. It has to come before
    // makeEnvironment, since copies are looked for at the start.
    const auto copy = RescueCopies(rescueFolders()).keep("{}");
    ASSERT_TRUE(copy);
    const auto environment = makeEnvironment();
    const auto& entries = environment->activityLogger().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(entries[0].detailOutput.value_or(""),
                ::testing::StartsWith("Unsaved rules were kept in " + copy->string() + " "));
}

// Logging out ends the application by a signal, with no window left and the save still failing.
TEST_F(AppEnvironmentTest, ATerminatingSignalKeepsUnsavedRulesAndSaysWhere) {
    // In this style the child starts the test program afresh and runs this test up to the
    // statement below. A plain fork would copy only the calling thread, which is unreliable once a
    // process has started others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is looked for in what the child prints to standard error. Exit code 0 is
    // expected although the save failed: the rules were kept elsewhere, and the message says
    // where.
    EXPECT_EXIT(
        {
            writeRules({});
            const auto environment = makeEnvironment();
            std::filesystem::remove(rulesFile());
            std::filesystem::create_directories(rulesFile() / "in the way");
            environment->ruleStore().addRule(keyRule(0));
            // The child ends without destructors: its folder goes with the last handler.
            TerminationSignals::shared().addHandler(
                [path = folder.path()] { std::filesystem::remove_all(path); });
            TerminationSignals::shared().terminate();
        },
        ::testing::ExitedWithCode(0),
        "could not save its rules \\(Cannot save .*: Is a directory\\)\\. They were kept in "
        ".*/state/Brindlewave/unsaved-rules-.*\\.json");
}

TEST_F(AppEnvironmentTest, AtQuitAStillFailingSaveLeavesACopyTheNextStartNames) {
    writeRules({});
    auto environment = makeEnvironment();
    std::filesystem::remove(rulesFile());
    std::filesystem::create_directories(rulesFile() / "in the way");
    const auto rule = keyRule(0);
    environment->ruleStore().addRule(rule);

    ::testing::internal::CaptureStderr();
    // No wait for pending writes comes before this, since the call itself has to settle whether
    // the rules were saved. A returned value means that they were not. The same message goes to
    // standard error, hence the capture around just this call.
    const auto unsaved = environment->saveBeforeQuitting();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(unsaved && unsaved->rescueCopy);
    EXPECT_EQ(printed, unsaved->message() + "\n");
    environment.reset();

    std::filesystem::remove_all(rulesFile());
    // The new file is valid and has no rules, so the rule found at the end can only have come from
    // the rescue copy.
    writeRules({});
    const auto next = makeEnvironment();
    ASSERT_EQ(next->activityLogger().entries().size(), 1u);
    EXPECT_THAT(next->activityLogger().entries()[0].detailOutput.value_or(""),
                ::testing::HasSubstr(unsaved->rescueCopy->string()));
    ASSERT_EQ(next->ruleStore().importJSONData(
                  files::readFile(*unsaved->rescueCopy, 1 << 20).value(), false),
              std::nullopt);
    EXPECT_THAT(next->ruleStore().rules(), ::testing::ElementsAre(rule));
}

TEST_F(AppEnvironmentTest, QueuedWorkOutlivingTheEnvironmentDoesNothing) {
    writeRules({});
    auto environment = makeEnvironment();
    environment->ruleStore().addRule(keyRule(0));
    // The edit has left work in the main queue. That the pointer has expired shows that this work
    // does not own the environment; the drain then runs it with the environment gone, and it must
    // notice that and do nothing.
    const std::weak_ptr<AppEnvironment> weak = environment;
    environment.reset();
    EXPECT_TRUE(weak.expired());
    mainQueue->drain();
}

} // namespace
} // namespace brindlewave

namespace brindlewave {
namespace {

TEST(SharedAppEnvironment, IsMadeOnceFromTheConfiguredPlatform) {
    static testing::TemporaryFolder folder; // outlives the shared environment's last write
    auto input = std::make_shared<SimulatedInputSystem>();
    auto probe = std::make_shared<SimulatedPermissionProbe>(true, true);
    int made = 0;
    // The factory refers to this test's locals, so it must run before the test ends; the first
    // call of shared() below sees to that at the latest.
    AppEnvironment::configureShared([&] {
        ++made;
        // The list stops before the rescue folders and the focus watcher, so these and the fields
        // after them take their defaults.
        return AppEnvironment::Platform{input,
                                        input,
                                        probe,
                                        std::make_shared<NoDesktop>(),
                                        std::make_shared<DrainedMainQueue>(),
                                        folder.path() / "rules.json",
                                        {}};
    });
    const auto& first = AppEnvironment::shared();
    const auto& second = AppEnvironment::shared();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first->ruleStore().rules().size(), 3u); // a fresh rules file: the starter rules
}

} // namespace
} // namespace brindlewave
