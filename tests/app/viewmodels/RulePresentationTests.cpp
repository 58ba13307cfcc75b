/*
 * Runs tables of cases through the functions that turn rules, input access and the engine switch
 * into what the tray panel shows: rule order, counts, status chip, gear menu, titles and trigger
 * symbols. Each table is walked by one loop that builds its rules with namedRule and compares
 * whole results, so order and length count as much as content. The cases share no state, and a
 * failing row is named by its description, count, name or trace.
 */
#include "ViewModelTestSupport.h"
#include "viewmodels/RulePresentation.h"

#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using namespace RulePresentation;
using ::testing::ElementsAreArray;
using testing::namedRule;
using ::testing::Optional;

// Expected positions are indices because the rules in these cases all get an empty name and can
// only be told apart by id.
struct OrderCase {
    const char* description;
    std::vector<std::pair<bool, double>> rules; // isEnabled, createdAt, in store order
    std::vector<std::size_t> expected;          // indices into `rules`
};

// The cut to five comes after sorting. In the case of seven, the enabled rules at indices 5 and 6
// lead although they are the newest, then the oldest disabled ones 0, 1 and 2 fill up, and 3 and 4
// drop out. In the case of six the newest rule stands first in the store, so cutting by store
// position would keep the wrong five.
TEST(RulePresentationTest, PanelShowsEnabledFirstThenOlderFirstAndAtMostFive) {
    const std::vector<OrderCase> cases{
        {"no rules", {}, {}},
        {"exactly five",
         {{false, 5}, {false, 4}, {false, 3}, {false, 2}, {false, 1}},
         {4, 3, 2, 1, 0}},
        {"six: the newest is cut",
         {{true, 6}, {true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}},
         {1, 2, 3, 4, 5}},
        {"seven, the two newest enabled",
         {{false, 1}, {false, 2}, {false, 3}, {false, 4}, {false, 5}, {true, 6}, {true, 7}},
         {5, 6, 0, 1, 2}},
        {"equal dates keep the store's order",
         {{false, 1}, {true, 1}, {false, 1}, {true, 1}},
         {1, 3, 0, 2}},
    };
    for (const auto& testCase : cases) {
        std::vector<MappingRule> rules;
        for (const auto& [enabled, createdAt] : testCase.rules) {
            rules.push_back(namedRule("", enabled, createdAt));
        }
        std::vector<Uuid> expected;
        for (const auto index : testCase.expected) {
            expected.push_back(rules[index].id);
        }
        std::vector<Uuid> shown;
        // The result holds pointers, so the ids are copied out while the vector of rules is still
        // alive.
        for (const auto* rule : panelDisplayedRules(rules)) {
            shown.push_back(rule->id);
        }
        EXPECT_THAT(shown, ElementsAreArray(expected)) << testCase.description;
    }
}

// No rules gives a text of its own instead of "0 of 0 enabled". The "See All" text starts at six,
// one more than the panel can show, so five rules still give nullopt.
TEST(RulePresentationTest, CountsSubtitleAndSeeAll) {
    struct Case {
        std::size_t ruleCount;
        std::size_t enabled;
        const char* subtitle;
        std::optional<std::string> seeAll;
    };
    const std::vector<Case> cases{
        {0, 0, "None set up yet", std::nullopt}, {3, 2, "2 of 3 enabled", std::nullopt},
        {5, 0, "0 of 5 enabled", std::nullopt},  {6, 6, "6 of 6 enabled", "See All (6)"},
        {7, 1, "1 of 7 enabled", "See All (7)"},
    };
    for (const auto& testCase : cases) {
        std::vector<MappingRule> rules;
        for (std::size_t index = 0; index < testCase.ruleCount; ++index) {
            // The first rules are the enabled ones: a count of 3 with 2 enabled gives true, true,
            // false. The date is 0 throughout because order plays no part here.
            rules.push_back(namedRule("", index < testCase.enabled, 0));
        }
        EXPECT_EQ(activeCount(rules), testCase.enabled);
        EXPECT_EQ(panelSubtitle(rules.size(), activeCount(rules)), testCase.subtitle);
        EXPECT_EQ(seeAllText(rules.size()), testCase.seeAll) << testCase.ruleCount;
    }
}

// All four combinations are covered. Missing access wins over the switch for the chip, while the
// toggle's label follows the switch alone, so without access the menu can still offer "Pause All
// Shortcuts". The master card is active only when both are true.
TEST(RulePresentationTest, ChipMasterCardAndGearMenuFollowAccessThenSwitch) {
    struct Case {
        bool access;
        bool engine;
        StatusChip chip;
        bool master;
        // Compared as a whole, including the empty items between the groups, so a moved or missing
        // one fails too.
        std::vector<MenuItem> menu;
    };
    const std::vector<Case> cases{
        {false,
         true,
         {"Needs Access", StatusDot::orange},
         false,
         {{MenuCommand::openWindow, "Open Brindlewave…"},
          {MenuCommand::toggleEngine, "Pause All Shortcuts"},
          {MenuCommand::allowInputAccess, "Allow Input Access…"},
          {},
          {MenuCommand::startAtLogin, "Start at login"},
          {MenuCommand::showModifierSymbols, "Show modifier symbols"},
          {},
          {MenuCommand::quit, "Quit Brindlewave"}}},
        {false,
         false,
         {"Needs Access", StatusDot::orange},
         false,
         {{MenuCommand::openWindow, "Open Brindlewave…"},
          {MenuCommand::toggleEngine, "Resume Shortcuts"},
          {MenuCommand::allowInputAccess, "Allow Input Access…"},
          {},
          {MenuCommand::startAtLogin, "Start at login"},
          {MenuCommand::showModifierSymbols, "Show modifier symbols"},
          {},
          {MenuCommand::quit, "Quit Brindlewave"}}},
        {true,
         false,
         {"Paused", StatusDot::secondary},
         false,
         {{MenuCommand::openWindow, "Open Brindlewave…"},
          {MenuCommand::toggleEngine, "Resume Shortcuts"},
          {},
          {MenuCommand::startAtLogin, "Start at login"},
          {MenuCommand::showModifierSymbols, "Show modifier symbols"},
          {},
          {MenuCommand::quit, "Quit Brindlewave"}}},
        {true,
         true,
         {"Active", StatusDot::green},
         true,
         {{MenuCommand::openWindow, "Open Brindlewave…"},
          {MenuCommand::toggleEngine, "Pause All Shortcuts"},
          {},
          {MenuCommand::startAtLogin, "Start at login"},
          {MenuCommand::showModifierSymbols, "Show modifier symbols"},
          {},
          {MenuCommand::quit, "Quit Brindlewave"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "access " << testCase.access << " engine " << testCase.engine);
        EXPECT_EQ(panelStatusChip(testCase.access, testCase.engine), testCase.chip);
        EXPECT_EQ(isMasterActive(testCase.access, testCase.engine), testCase.master);
        EXPECT_EQ(panelMenuItems(testCase.access, testCase.engine), testCase.menu);
    }
}

// Trimming covers Unicode spaces such as the em space, the no-break space and the line separator,
// not just ASCII ones. A name containing "→" counts as no custom name, but one with the ASCII "->"
// is kept as it stands.
TEST(RulePresentationTest, NamesAreTrimmedAndArrowOrBlankNamesFallBackToTheTarget) {
    // Two lines, so that the fallback title shows that only the first, "echo hi", is used.
    const MappingAction shell{MappingAction::RunShellCommand{"echo hi\nexit"}};
    struct Case {
        const char* name;
        const char* title;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases{
        {"  Copy  ", "Copy", "Copy"},
        {"\n\tCopy line\r\n", "Copy line", "Copy line"},
        {"\u2003Word\u00a0\u2028", "Word", "Word"},
        {"A → B", "echo hi", std::nullopt},
        {"→", "echo hi", std::nullopt},
        {"   ", "echo hi", std::nullopt},
        {"\n", "echo hi", std::nullopt},
        {"", "echo hi", std::nullopt},
        {"A -> B", "A -> B", "A -> B"},
    };
    for (const auto& testCase : cases) {
        const auto rule = namedRule(testCase.name, true, 0, shell);
        // The title is made from the rule and can fall back to its action; the note gets only the
        // raw name, so it has nothing to fall back to and is nullopt.
        EXPECT_EQ(panelTitleText(rule), testCase.title) << '"' << testCase.name << '"';
        EXPECT_EQ(optionalCustomNote(testCase.name), testCase.note) << '"' << testCase.name << '"';
    }
}

// A key trigger has no symbol even with a modifier held; only mouse buttons and the scroll wheel
// get one.
TEST(RulePresentationTest, TriggerSymbolByKindOfInput) {
    EXPECT_EQ(triggerSymbol(testing::keyTrigger(0, ModifierMask::command)), std::nullopt);
    EXPECT_THAT(triggerSymbol(InputTrigger::stored(TriggerInput::mouseButton(3), {})),
                Optional(std::string("mouse")));
    EXPECT_THAT(
        triggerSymbol(InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::down), {})),
        Optional(std::string("scroll")));
}

} // namespace
} // namespace brindlewave
