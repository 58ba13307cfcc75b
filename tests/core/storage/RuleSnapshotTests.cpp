/*
 * Builds snapshots from lists of rules and checks which rule a trigger finds, then passes
 * snapshots through a box between a writer and readers. Building files the enabled rules in a
 * table keyed by trigger and separately reports the ids of rules that compete. A lookup takes the
 * trigger and optionally the focused application, and gives a pointer that is null when the table
 * has no entry for the trigger. List order settles ties between rules of equal rank.
 */
#include "StorageTestSupport.h"
#include "storage/RuleSnapshot.h"
#include "storage/RuleSnapshotBox.h"

#include <atomic>
#include <gmock/gmock.h>
#include <thread>

namespace brindlewave {
namespace {

using testing::keyTrigger;
using testing::makeRule;
using ::testing::UnorderedElementsAre;

// The winner counts as conflicting too: three rules on one trigger give one table entry and three
// reported ids.
TEST(RuleSnapshot, FirstEnabledRuleWinsASharedTriggerAndAllAreConflicting) {
    const auto first = makeRule(keyTrigger(0));
    const auto second = makeRule(keyTrigger(0));
    const auto third = makeRule(keyTrigger(0));

    const auto build = RuleSnapshot::build({first, second, third}, true);

    ASSERT_EQ(build.snapshot.rulesByTrigger->size(), 1u);
    EXPECT_EQ(*build.snapshot.rule(keyTrigger(0)), first);
    EXPECT_THAT(build.conflictingRuleIDs, UnorderedElementsAre(first.id, second.id, third.id));
}

TEST(RuleSnapshot, DisabledRulesTakeNoPartInTheTableOrConflicts) {
    const auto first = makeRule(keyTrigger(0), false);
    const auto second = makeRule(keyTrigger(0));

    const auto build = RuleSnapshot::build({first, second}, true);

    EXPECT_EQ(*build.snapshot.rule(keyTrigger(0)), second);
    EXPECT_TRUE(build.conflictingRuleIDs.empty());

    // The switch is independent of the rules: a build can be on with an empty table.
    const auto onlyDisabled = RuleSnapshot::build({first}, true);
    EXPECT_TRUE(onlyDisabled.snapshot.isEnabled);
    EXPECT_TRUE(onlyDisabled.snapshot.rulesByTrigger->empty());
}

TEST(RuleSnapshot, TriggersDifferingInModifiersOrInputKindDoNotConflict) {
    const std::vector<MappingRule> rules = {
        makeRule(keyTrigger(0)),
        makeRule(keyTrigger(0, ModifierMask::shift)),
        makeRule(InputTrigger(TriggerInput::key(3), {})),
        makeRule(InputTrigger(TriggerInput::mouseButton(3), {})),
    };

    const auto build = RuleSnapshot::build(rules, false);

    // Switching off changes the flag alone; the table is still filled with the four distinct
    // triggers.
    EXPECT_FALSE(build.snapshot.isEnabled);
    EXPECT_EQ(build.snapshot.rulesByTrigger->size(), 4u);
    EXPECT_TRUE(build.conflictingRuleIDs.empty());
    EXPECT_EQ(build.snapshot.rule(keyTrigger(1)), nullptr);
}

MappingRule scopedRule(RuleScope scope) {
    MappingRule rule = makeRule(keyTrigger(0));
    rule.scope = std::move(scope);
    return rule;
}

// A scoped rule beside one for everywhere is no conflict, since the latter acts as the fallback.
// Two scoped rules conflict once a single application falls under both: only {firefox, code} and
// except {firefox} meet at code, while only {firefox} and except {Firefox, gedit} meet nowhere,
// because letter case is ignored.
TEST(RuleSnapshot, RulesOfOneTriggerConflictOnlyWhereTheirScopesMeet) {
    using Scope = RuleScope;
    const struct {
        const char* label;
        Scope first, second;
        bool conflict;
    } cases[] = {
        {"both everywhere", Scope::everywhere(), Scope::everywhere(), true},
        {"scoped over everywhere", Scope::only({"firefox"}), Scope::everywhere(), false},
        {"except over everywhere", Scope::except({"firefox"}), Scope::everywhere(), false},
        {"disjoint only-lists", Scope::only({"firefox"}), Scope::only({"org.gnome.Terminal"}),
         false},
        {"only-lists sharing one, named two ways", Scope::only({"firefox", "gedit"}),
         Scope::only({"org.mozilla.firefox.desktop"}), true},
        {"only-list inside the except-list", Scope::only({"firefox"}),
         Scope::except({"Firefox", "gedit"}), false},
        {"only-list reaching outside the except-list", Scope::only({"firefox", "code"}),
         Scope::except({"firefox"}), true},
        {"two except-lists", Scope::except({"firefox"}), Scope::except({"gedit"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const MappingRule first = scopedRule(c.first);
        const MappingRule second = scopedRule(c.second);
        // Swapping the pair must not change the outcome: list order picks a winner but does not
        // decide whether there is a conflict.
        for (const auto& rules : {std::vector{first, second}, std::vector{second, first}}) {
            const auto build = RuleSnapshot::build(rules, true);
            EXPECT_EQ(build.conflictingRuleIDs.size(), c.conflict ? 2u : 0u);
        }
    }
}

// For a focused application, an only-list naming it beats an except-list that admits it, which in
// turn beats a rule for everywhere. List position counts just within one kind, so the rule listed
// first can still be the last choice.
TEST(RuleSnapshot, TheFocusPicksAmongTheRulesOfATrigger) {
    const MappingRule everywhere = makeRule(keyTrigger(0));
    const MappingRule exceptFirefox = scopedRule(RuleScope::except({"firefox", "Terminal"}));
    const MappingRule terminal = scopedRule(RuleScope::only({"org.gnome.Terminal"}));
    const MappingRule secondEverywhere = makeRule(keyTrigger(0));
    const auto build =
        RuleSnapshot::build({everywhere, exceptFirefox, terminal, secondEverywhere}, true);
    const auto in = [](std::string_view application) {
        return ApplicationFocus::of(internApplication(application));
    };
    const RuleSnapshot& snapshot = build.snapshot;
    // Leaving out the focus gives the rule for everywhere, whereas an explicit focus of none
    // counts as outside the except-list.
    EXPECT_EQ(*snapshot.rule(keyTrigger(0)), everywhere);
    EXPECT_EQ(*snapshot.rule(keyTrigger(0), ApplicationFocus::none()), exceptFirefox);
    // Terminal stands for org.gnome.Terminal, but gnome-terminal does not, so that one falls to
    // the except-list rule.
    EXPECT_EQ(*snapshot.rule(keyTrigger(0), in("gnome-terminal")), exceptFirefox);
    EXPECT_EQ(*snapshot.rule(keyTrigger(0), in("Terminal")), terminal);
    EXPECT_EQ(*snapshot.rule(keyTrigger(0), in("Firefox")), everywhere);
    // Among only-lists naming the focused application, the first in list order fires.
    const MappingRule editors = scopedRule(RuleScope::only({"gedit", "org.kde.kate"}));
    const MappingRule kateAndCode = scopedRule(RuleScope::only({"kate", "code"}));
    const auto lists = RuleSnapshot::build({kateAndCode, everywhere, editors}, true).snapshot;
    EXPECT_EQ(*lists.rule(keyTrigger(0), in("gedit")), editors);
    EXPECT_EQ(*lists.rule(keyTrigger(0), in("Kate")), kateAndCode);
    EXPECT_EQ(*lists.rule(keyTrigger(0), in("code")), kateAndCode);
    EXPECT_EQ(*lists.rule(keyTrigger(0), in("vim")), everywhere);
    // The second rule for everywhere never fires, so the table leaves it out.
    EXPECT_EQ(snapshot.rulesByTrigger->at(keyTrigger(0)).entries.size(), 3u);
    EXPECT_THAT(build.conflictingRuleIDs, UnorderedElementsAre(everywhere.id, secondEverywhere.id));
}

// The table is present though empty, so code that holds this snapshot can look into it without a
// null check.
TEST(RuleSnapshot, EmptySnapshotIsSwitchedOffWithNoRules) {
    const RuleSnapshot empty = RuleSnapshot::empty();
    EXPECT_FALSE(empty.isEnabled);
    ASSERT_NE(empty.rulesByTrigger, nullptr);
    EXPECT_TRUE(empty.rulesByTrigger->empty());
}

TEST(RuleSnapshotBox, AReaderKeepsItsCopyAfterAWrite) {
    RuleSnapshotBox box(RuleSnapshot::empty());
    const auto rule = makeRule(keyTrigger(0));
    box.write(RuleSnapshot::build({rule}, true).snapshot);

    // The write below puts another snapshot in the box; the copy held here must keep its own flag
    // and table.
    const RuleSnapshot held = box.read();
    box.write(RuleSnapshot::build({}, false).snapshot);

    EXPECT_TRUE(held.isEnabled);
    EXPECT_EQ(*held.rule(keyTrigger(0)), rule);
    EXPECT_FALSE(box.read().isEnabled);
    EXPECT_EQ(box.read().rule(keyTrigger(0)), nullptr);
}

// Readers on another thread always see a flag and a table from the same build.
TEST(RuleSnapshotBox, ConcurrentReadersSeeConsistentSnapshots) {
    auto box = std::make_shared<RuleSnapshotBox>(RuleSnapshot::empty());
    const auto on = RuleSnapshot::build({makeRule(keyTrigger(0))}, true).snapshot;
    const auto off = RuleSnapshot::build({}, false).snapshot;
    std::atomic<bool> done = false;
    std::atomic<int> inconsistent = 0;

    std::thread reader([&] {
        while (!done) {
            const RuleSnapshot snapshot = box->read();
            const bool hasRule = snapshot.rule(keyTrigger(0)) != nullptr;
            // In the "on" build both sides are true, in the "off" and empty ones both are false,
            // so a mismatch means flag and table came from different builds.
            if (snapshot.isEnabled != hasRule) {
                ++inconsistent;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        box->write(i % 2 ? on : off);
    }
    // The reader loops until this is set, so joining first would hang.
    done = true;
    reader.join();

    EXPECT_EQ(inconsistent, 0);
}

} // namespace
} // namespace brindlewave
