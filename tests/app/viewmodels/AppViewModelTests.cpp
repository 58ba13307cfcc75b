/*
 * Checks the application's view model against the rule store, the engine, the permission manager
 * and the activity log whose state it mirrors. A test typically writes its rules, calls start(),
 * then makes a change through store() or app. The change comes back to the view model by a refresh
 * queued for a later turn of the event loop, so settle() has to run before new values or list rows
 * are read. Spies are created after start(), and their counts add up over a test unless they are
 * cleared.
 */
#include "ViewModelTestSupport.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;
using testing::CoreOnQtTest;
using testing::idOf;
using testing::keyRule;
using testing::namedRule;
using testing::rowAt;
using testing::ruleRowOf;

constexpr int waitLimitMs = 10000; // a bound for waiting only, never an expectation

// The path is what the desktop service is expected to be asked to open, and the name is what the
// rows show as the target text.
const MappingAction launchFirefox{MappingAction::LaunchApp{"/apps/firefox.desktop", "Firefox"}};

// One spy per notifying property, to check that exactly the changed ones signal.
struct Spies {
    // The spies count from here on, so build this after start(): app must already exist, and the
    // signals of its creation are then not counted.
    explicit Spies(AppViewModel* app)
        : rules(app, &AppViewModel::rulesChanged)
        , engine(app, &AppViewModel::isEngineEnabledChanged)
        , conflicts(app, &AppViewModel::conflictingRuleIDsChanged)
        , accessibility(app, &AppViewModel::isAccessibilityGrantedChanged)
        , inputMonitoring(app, &AppViewModel::isInputMonitoringGrantedChanged)
        , tap(app, &AppViewModel::isTapActiveChanged)
        , status(app, &AppViewModel::lastStatusMessageChanged)
        , entries(app, &AppViewModel::entriesChanged)
        , panic(app, &AppViewModel::panicAlertTriggeredChanged) {}

    // In the order above.
    std::vector<qsizetype> counts() const {
        // Expected vectors are compared by position, so a new spy needs a place here and in each
        // literal that is compared. For example {1, 0, 0, 0, 0, 0, 0, 0, 0} means one rulesChanged
        // and silence from the other eight.
        return {rules.count(),         engine.count(),          conflicts.count(),
                accessibility.count(), inputMonitoring.count(), tap.count(),
                status.count(),        entries.count(),         panic.count()};
    }

    QSignalSpy rules, engine, conflicts, accessibility, inputMonitoring, tap, status, entries,
        panic;
};

class AppViewModelTest : public CoreOnQtTest {};

TEST_F(AppViewModelTest, ReadsEveryServiceAtCreation) {
    // The spaces and the line break around the name tell the raw text from the trimmed one: "name"
    // must return them, the titles must not. The 86400 is the creation time in seconds, one day.
    auto browser = namedRule("  Browser \n", true, 86400, launchFirefox,
                             InputTrigger::stored(TriggerInput::mouseButton(3), {}));
    browser.passThroughOriginal = true;
    const auto remap = namedRule(" ", false, 0);
    // One enabled rule is enough to keep the tap running, which the tap and status checks below
    // rely on; the second rule is disabled.
    writeRules({browser, remap});
    start();

    EXPECT_EQ(app->ruleCount(), 2);
    EXPECT_TRUE(app->isEngineEnabled());
    EXPECT_TRUE(app->isAccessibilityGranted());
    EXPECT_TRUE(app->isInputMonitoringGranted());
    EXPECT_TRUE(app->isTapActive());
    EXPECT_EQ(app->lastStatusMessage(), "Active");
    EXPECT_EQ(app->entries()->count(), 0);
    EXPECT_FALSE(app->panicAlertTriggered());
    EXPECT_TRUE(app->conflictingRuleIDs().isEmpty());

    // Rows are looked up by identifier, so these checks do not depend on the order of the list.
    const auto map = ruleRowOf(*app->rules(), idOf(browser));
    EXPECT_EQ(map.value("ruleId").toString(), idOf(browser));
    EXPECT_EQ(map.value("name").toString(), "  Browser \n");
    EXPECT_EQ(map.value("isEnabled"), true);
    EXPECT_EQ(map.value("passThroughOriginal"), true);
    // One day after 2001-01-01 00:00 UTC.
    EXPECT_EQ(map.value("createdAt").toDateTime(),
              QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    // The expected text comes from the trigger itself, so the check holds whichever key name style
    // is in force.
    EXPECT_EQ(map.value("triggerDisplay").toString(),
              QString::fromStdString(browser.trigger.displayString()));
    EXPECT_EQ(map.value("triggerSymbol").toString(), "mouse");
    EXPECT_EQ(map.value("categorySymbol").toString(), "app");
    EXPECT_EQ(map.value("isQuickAction"), true);
    EXPECT_EQ(map.value("targetText").toString(), "Firefox");
    EXPECT_EQ(map.value("targetIcon").toString(), "app");
    EXPECT_EQ(map.value("targetAppPath").toString(), "/apps/firefox.desktop");
    // All three texts drop the surrounding white space, while "name" above keeps it.
    EXPECT_EQ(map.value("displayTitle").toString(), "Browser");
    EXPECT_EQ(map.value("panelTitle").toString(), "Browser");
    EXPECT_EQ(map.value("customNote").toString(), "Browser");
    EXPECT_EQ(map.value("hasConflict"), false);

    // A blank name and a key trigger: the optional texts are empty, the titles fall back.
    const auto blank = ruleRowOf(*app->rules(), idOf(remap));
    const auto summary = QString::fromStdString(remap.action.summary());
    EXPECT_EQ(blank.value("triggerSymbol").toString(), "");
    EXPECT_EQ(blank.value("isQuickAction"), false);
    EXPECT_EQ(blank.value("targetIcon").toString(), "");
    EXPECT_EQ(blank.value("targetAppPath").toString(), "");
    EXPECT_EQ(blank.value("customNote").toString(), "");
    // With only a space for a name, the panel title is the action's summary alone, and the display
    // title puts the trigger and an arrow in front of it.
    EXPECT_EQ(blank.value("panelTitle").toString(), summary);
    EXPECT_EQ(blank.value("displayTitle").toString(),
              QString::fromStdString(remap.trigger.displayString()) + " → " + summary);

    // Text that is no identifier and a well-formed identifier of no rule end the same way, in a
    // null pointer, so callers must check the result.
    EXPECT_EQ(app->rule("not an id"), nullptr);
    EXPECT_EQ(app->rule(QString::fromStdString(Uuid::random().uuidString())), nullptr);
}

TEST_F(AppViewModelTest, ACoreChangeSignalsOnceOnTheNextTurnAndOnlyWhatChanged) {
    const auto rule = namedRule("One", true, 0);
    // A second enabled rule keeps the engine's status as it is.
    writeRules({rule, keyRule("Other", true, 0, 1)});
    start();
    Spies spies(app.get());

    store().toggleRule(rule.id);
    // The store announces before it changes: nothing is read or signalled inline.
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(rule)).value("isEnabled"), true);
    // A signal at this point would mean the view model had read the store in the middle of its
    // change and published the old value.
    EXPECT_EQ(spies.rules.count(), 0);
    settle();
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(rule)).value("isEnabled"), false);
    // The whole vector is compared, so an extra signal from an untouched property fails the test
    // as surely as a missing one.
    EXPECT_EQ(spies.counts(), (std::vector<qsizetype>{1, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Several edits in one turn are one refresh.
    store().addRule(keyRule("Two", true, 1, 2));
    store().addRule(keyRule("Three", true, 2, 3));
    store().addRule(keyRule("Four", false, 3, 4));
    settle();
    EXPECT_EQ(app->ruleCount(), 5);
    // The count runs on from the toggle: one signal for that turn and one for the three additions
    // together. The five rules are the two written at the start plus these three.
    EXPECT_EQ(spies.rules.count(), 2);
    EXPECT_EQ(spies.engine.count(), 0);
}

TEST_F(AppViewModelTest, TheEngineSwitchGoesThroughTheStoreAndTheEngineStatusFollows) {
    writeRules({namedRule("One", true, 0)});
    start();
    Spies spies(app.get());

    app->setEngineEnabled(false);
    // The store has the new value as soon as the setter returns; the view model's own property is
    // read only after settle(), since it follows by the queued refresh.
    EXPECT_FALSE(store().isEngineEnabled());
    settle();
    EXPECT_FALSE(app->isEngineEnabled());
    EXPECT_EQ(app->lastStatusMessage(), EventTapEngine::statusPaused);
    EXPECT_EQ(spies.engine.count(), 1);
    EXPECT_EQ(spies.status.count(), 1);
    // Switching the engine off leaves the rules untouched, so their list must not be announced as
    // changed.
    EXPECT_EQ(spies.rules.count(), 0);

    app->setEngineEnabled(false); // unchanged: nothing to tell
    settle();
    // Still the one signal from the first call, as the count was not cleared.
    EXPECT_EQ(spies.engine.count(), 1);
}

TEST_F(AppViewModelTest, RulesAreToggledAndDeletedByIdAndUnknownIdsAreIgnored) {
    const auto first = namedRule("First", true, 0);
    const auto second = keyRule("Second", true, 1, 1);
    writeRules({first, second});
    start();
    Spies spies(app.get());

    // Covers a null string, a rule's name in capitals, text that is no identifier, and a valid
    // identifier that belongs to no rule. Each goes through all three operations.
    for (const QString& id : {QString(), QString("FIRST"), QString("0000"),
                              QString::fromStdString(Uuid::random().uuidString())}) {
        app->toggleRule(id);
        app->deleteRule(id);
        app->runQuickAction(id);
    }
    settle();
    // Whole rules are compared, so a changed field would show as well as a missing rule.
    EXPECT_EQ(store().rules(), (std::vector<MappingRule>{first, second}));
    EXPECT_EQ(spies.rules.count(), 0);

    app->toggleRule(idOf(first).toLower()); // identifiers are read in either case
    app->deleteRule(idOf(second));
    // An assertion and not an expectation, because the next line indexes the first rule and would
    // read past the end of an empty list.
    ASSERT_EQ(store().rules().size(), 1u);
    EXPECT_FALSE(store().rules()[0].isEnabled);
    settle();
    // The toggle and the deletion happen in the same turn, so they share one refresh and one
    // signal.
    EXPECT_EQ(spies.rules.count(), 1);
    EXPECT_EQ(app->ruleCount(), 1);
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(first)).value("isEnabled"), false);
}

TEST_F(AppViewModelTest, ConflictsArePublishedAsSortedIdsAndOnEachRule) {
    // The first two rules are built with the same default trigger, which makes them conflict; the
    // third has a key of its own.
    const auto first = namedRule("First", true, 0);
    const auto second = namedRule("Second", true, 1);
    const auto other = keyRule("Other", true, 2, 5);
    writeRules({first, second, other});
    start();
    QStringList expected{idOf(first), idOf(second)};
    // The string lists are compared in order, and which of the two identifiers sorts first is not
    // known beforehand.
    expected.sort();
    EXPECT_EQ(app->conflictingRuleIDs(), expected);
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(first)).value("hasConflict"), true);
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(other)).value("hasConflict"), false);

    Spies spies(app.get());
    // Removing one of the pair must also clear the mark on the rule that stays, although that rule
    // itself was not edited.
    app->deleteRule(idOf(second));
    settle();
    EXPECT_TRUE(app->conflictingRuleIDs().isEmpty());
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(first)).value("hasConflict"), false);
    EXPECT_EQ(spies.conflicts.count(), 1);
}

TEST_F(AppViewModelTest, ListsChangeTheirRowsInPlaceAndOnlyTheTailComesOrGoes) {
    // The views keep one delegate per position: a toggle must not rebuild the list.
    const auto first = keyRule("One", true, 0, 1);
    const auto second = keyRule("Two", true, 1, 2);
    writeRules({first, second});
    start();
    RuleListModel& rules = *app->rules();
    QSignalSpy reset(&rules, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&rules, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&rules, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rules, &QAbstractItemModel::rowsRemoved);
    QSignalSpy count(&rules, &RowListModel::countChanged);

    store().toggleRule(second.id);
    settle();
    ASSERT_EQ(changed.count(), 1);
    // The signal's first two arguments are the first and last changed index. Both are row 1, so
    // the row of the other rule was not announced.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 1);
    EXPECT_EQ(rowAt(rules, 1).value("isEnabled"), false);
    // A sum of zero means that none of the three signals came.
    EXPECT_EQ(inserted.count() + removed.count() + count.count(), 0);

    store().addRule(keyRule("Three", true, 2, 3));
    settle();
    ASSERT_EQ(inserted.count(), 1);
    // Arguments one and two are the first and last inserted row. With two rows present, the new
    // one lands at position 2.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);
    EXPECT_EQ(rowAt(rules, 2).value("name"), "Three");
    EXPECT_EQ(count.count(), 1);

    // Only this spy is cleared; those for insertion, removal and count keep their earlier signals,
    // which is why the count below reaches 2.
    changed.clear();
    store().deleteRules({first.id});
    settle();
    // The first two positions now show Two and Three; the last one goes.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 2);
    // Each of the two shifted rows is announced by a signal of its own, not by one signal for the
    // range 0 to 1.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(rules.count(), 2);
    EXPECT_EQ(rowAt(rules, 0).value("name"), "Two");
    EXPECT_EQ(rowAt(rules, 1).value("name"), "Three");
    EXPECT_EQ(count.count(), 2);
    // Holds for the toggle, the addition and the deletion together, since this spy was never
    // cleared.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(AppViewModelTest, AQuickActionRunsEvenWhenSwitchedOffAndItsEntryIsPublished) {
    const auto rule = namedRule("Browser", false, 0, launchFirefox);
    writeRules({rule});
    start();
    Spies spies(app.get());

    app->runQuickAction(idOf(rule));
    // The entry is not there yet when runQuickAction() returns. Waiting is asserted because the
    // checks below read entry 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->entries()->count() > 0; }, waitLimitMs));
    EXPECT_EQ(desktop->opened(), std::vector<std::string>{"/apps/firefox.desktop"});
    EXPECT_EQ(spies.entries.count(), 1);
    EXPECT_EQ(spies.rules.count(), 0);

    // The entry's identifier and time are made while the test runs, so the published row is
    // compared with the logger's own entry.
    const auto& logged = environment->activityLogger().entries().at(0);
    const auto entry = rowAt(*app->entries(), 0);
    EXPECT_EQ(entry.value("entryId").toString(), QString::fromStdString(logged.id.uuidString()));
    EXPECT_EQ(entry.value("ruleName").toString(), "Browser");
    EXPECT_EQ(entry.value("triggerDisplay").toString(),
              QString::fromStdString(logged.triggerDisplay));
    EXPECT_EQ(entry.value("actionSummary").toString(),
              QString::fromStdString(logged.actionSummary));
    EXPECT_EQ(entry.value("isError"), false);
    // An entry without output is published as an empty string, not as a missing value.
    EXPECT_EQ(entry.value("detailOutput").toString(),
              QString::fromStdString(logged.detailOutput.value_or("")));
    const auto timestamp = entry.value("timestamp").toDateTime();
    // The logger keeps seconds with a fraction and the row keeps whole milliseconds. Rounding
    // matters: truncating a product such as 1234.9999 would be one millisecond off.
    EXPECT_EQ(timestamp.toMSecsSinceEpoch(), std::llround(logged.timestamp.unixTime() * 1000));
    // Hours and minutes only, even where the locale's short format shows seconds (C does).
    const QString timeText = entry.value("timeText").toString();
    const QTime time = timestamp.toLocalTime().time();
    // Minute 5 must show as "05". The hour is not checked, as a locale may write it in twelve-hour
    // form.
    EXPECT_TRUE(timeText.contains(QString::number(time.minute()).rightJustified(2, '0')))
        << timeText.toStdString();
    // Splitting at everything that is not a digit turns "14:05" into two parts, while "14:05:09"
    // would give three. Skipping empty parts keeps a suffix such as "PM" from counting.
    EXPECT_EQ(timeText.split(QRegularExpression("\\D+"), Qt::SkipEmptyParts).size(), 2)
        << timeText.toStdString();

    app->clearActivity();
    settle();
    EXPECT_EQ(app->entries()->count(), 0);
    // One signal for the entry that was added and one for the clearing.
    EXPECT_EQ(spies.entries.count(), 2);
}

TEST_F(AppViewModelTest, PermissionChangesAndRequestsGoThroughTheManager) {
    writeRules({namedRule("One", true, 0)});
    start();
    Spies spies(app.get());

    setAccessibility(false);
    // Changing the simulated permission tells nobody; the manager has to read it again before
    // anything can reach the view model.
    environment->permissionManager().refreshStatus();
    settle();
    EXPECT_FALSE(app->isAccessibilityGranted());
    EXPECT_EQ(spies.accessibility.count(), 1);
    EXPECT_EQ(spies.inputMonitoring.count(), 0);

    // Forgets the calls made during start and refresh, so that the count below belongs to the
    // request alone.
    probe->clearCalls();
    app->requestAccessibilityPermission();
    EXPECT_EQ(probe->callCount(SimulatedPermissionProbe::Call::accessibilityPrompt), 1u);
}

TEST_F(AppViewModelTest, ResettingStopsTheTapFirstThenAsksAgain) {
    writeRules({namedRule("One", true, 0)});
    start();
    // Without a tap to begin with, the check that it is gone would prove nothing.
    ASSERT_TRUE(environment->engine().hasTap());
    probe->clearCalls();

    app->resetAndRequestAccessibilityPermission();
    // Checked without settling: the tap has to be gone by the time the call returns, while the new
    // prompt comes later and is waited for.
    EXPECT_FALSE(environment->engine().hasTap());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return probe->callCount(SimulatedPermissionProbe::Call::accessibilityPrompt) == 1; },
        waitLimitMs));
    EXPECT_EQ(probe->callCount(SimulatedPermissionProbe::Call::accessibilityReset), 1u);
}

TEST_F(AppViewModelTest, ThePanicAlertIsTheEnvironmentsFlag) {
    start();
    Spies spies(app.get());
    app->setPanicAlertTriggered(true);
    EXPECT_TRUE(environment->panicAlertTriggered());
    settle();
    // The environment's flag changes at once, the view model's copy only with the next refresh.
    EXPECT_TRUE(app->panicAlertTriggered());
    app->setPanicAlertTriggered(true);
    settle();
    // Setting the flag to the value it already has adds no second signal.
    EXPECT_EQ(spies.counts(), (std::vector<qsizetype>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(AppViewModelTest, ARefreshStillQueuedWhenTheViewModelGoesIsDropped) {
    writeRules({namedRule("One", true, 0)});
    start();
    store().addRule(namedRule("Two", true, 1));
    // Done before the event loop runs again, so the refresh caused by the added rule is still
    // waiting when its target is destroyed.
    app.reset();
    // A subscription left behind would call into the destroyed view model at the next change, so
    // both publishers must have lost theirs.
    EXPECT_EQ(environment->objectWillChange().subscriberCount(), 0u);
    EXPECT_EQ(environment->activityLogger().objectWillChange().subscriberCount(), 0u);
    settle(); // the sanitizers see any use of the freed view model
}

} // namespace
} // namespace brindlewave
