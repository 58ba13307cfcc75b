/*
 * Drives a fresh ActivityLogger in each test and reads the result back through entries(), where
 * the newest entry sits at index 0. The tests cover the limit of a hundred entries, clearing, and
 * rebuilding the display texts in another key name style from the source handed to log() beside an
 * entry. Counters subscribed to objectWillChange() show which calls announce a change and which
 * stay silent.
 */
#include "actions/ActivityLogger.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

ActivityLogEntry entryNamed(std::string name) {
    return ActivityLogEntry{Uuid::random(), Date::now(), std::move(name), "A", "⌘C", false, {}};
}

TEST(ActivityLogger, KeepsTheNewestHundredNewestFirst) {
    ActivityLogger logger;
    int announcements = 0;
    auto subscription = logger.objectWillChange().subscribe([&] { ++announcements; });

    // One entry over the limit, so only the last pass trims: 101 insertions and one trim make 102
    // announcements.
    for (int i = 0; i < 101; ++i) {
        logger.log(entryNamed(std::to_string(i)));
    }

    ASSERT_EQ(logger.entries().size(), 100u);
    EXPECT_EQ(logger.entries().front().ruleName, "100");
    EXPECT_EQ(logger.entries().back().ruleName, "1"); // the first one logged is gone
    EXPECT_EQ(announcements, 102); // the insertion and the trim of the full list both announce
}

TEST(ActivityLogger, ClearEmptiesAndEqualContentIsKeptTwice) {
    ActivityLogger logger;
    logger.log(entryNamed("a"));
    logger.clear();
    EXPECT_TRUE(logger.entries().empty());

    auto entry = entryNamed("same");
    auto twin = entry;
    // Only the id differs, so a logger that dropped repeats by their content would keep one entry
    // here.
    twin.id = Uuid::random();
    logger.log(entry);
    logger.log(twin);
    ASSERT_EQ(logger.entries().size(), 2u);
    EXPECT_EQ(logger.entries()[0], twin);
    EXPECT_EQ(logger.entries()[1], entry);
}

TEST(ActivityLogger, TextsAreBuiltAgainFromTheirSourceInAnotherStyle) {
    ActivityLogger logger;
    const auto rule = std::make_shared<const MappingRule>(MappingRule{
        Uuid::random(), "", true, InputTrigger(TriggerInput::key(0), ModifierMask::shift),
        MappingAction{MappingAction::RemapKey{51, ModifierMask::control}}, false, Date{0}});
    logger.log(entryNamed("no source"));
    // The second argument is the source for later rebuilds: a shared rule, or no rule and true for
    // the emergency stop.
    logger.log(ActivityLogEntry::forRule(*rule, true, "detail"), {rule});
    logger.log(ActivityLogEntry::emergencyStop(), {nullptr, true});
    ASSERT_EQ(logger.entries().size(), 3u);
    EXPECT_EQ(logger.entries()[1].ruleName, "Shift+A → Ctrl+Backspace");
    EXPECT_EQ(logger.entries()[0].triggerDisplay, "Ctrl+Alt+Super+Esc");

    int announcements = 0;
    auto subscription = logger.objectWillChange().subscribe([&] { ++announcements; });
    // A copy, so that the first texts survive the rebuild for the comparisons below.
    const std::vector<ActivityLogEntry> before = logger.entries();
    logger.rebuildTexts(KeyNameStyle::symbols);
    // Two entries change, yet the whole rebuild announces once.
    EXPECT_EQ(announcements, 1);
    const auto& after = logger.entries();
    EXPECT_EQ(after[0].ruleName, "Emergency Stop (⌃⌥⌘⎋)");
    EXPECT_EQ(after[0].triggerDisplay, "⌃⌥⌘Escape ⎋");
    EXPECT_EQ(after[0].actionSummary, "Paused all remapping");
    EXPECT_EQ(after[1].ruleName, "⇧A → ⌃Delete ⌫");
    EXPECT_EQ(after[1].triggerDisplay, "⇧A");
    EXPECT_EQ(after[1].actionSummary, "⌃Delete ⌫");
    // Everything else stays: ids, times, errors, details, and entries without a source.
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(after[index].id, before[index].id);
        EXPECT_EQ(after[index].timestamp, before[index].timestamp);
        EXPECT_EQ(after[index].isError, before[index].isError);
        EXPECT_EQ(after[index].detailOutput, before[index].detailOutput);
    }
    EXPECT_EQ(after[2], before[2]);

    // Nothing to change: no announcement. Back to the Linux names: the first texts again.
    logger.rebuildTexts(KeyNameStyle::symbols);
    EXPECT_EQ(announcements, 1);
    logger.rebuildTexts(KeyNameStyle::names);
    EXPECT_EQ(logger.entries(), before);

    // The sources leave with their entries.
    logger.clear();
    // Logged without a source at an index that held a sourced entry before clear(). A source left
    // behind could replace its "⌘C" in the rebuild.
    logger.log(entryNamed("later"));
    logger.rebuildTexts(KeyNameStyle::symbols);
    EXPECT_EQ(logger.entries()[0].actionSummary, "⌘C");
}

} // namespace
} // namespace brindlewave
