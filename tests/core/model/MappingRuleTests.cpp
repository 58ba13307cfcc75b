/*
 * Covers two things a rule offers: the title shown for it and its use as a value in hashed
 * containers. Rules come from one helper, and the tests then change just the fields they are
 * about. The title is worked out from the name or, when that is blank, from the trigger and the
 * action, so the style passed in reaches both halves.
 */
#include "model/MappingRule.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace brindlewave {
namespace {

// Each call draws a new id, so two rules with one name are unequal; a test that needs equal rules
// copies one. The scope is not passed and keeps its default.
MappingRule makeRule(std::string name) {
    return MappingRule{Uuid::random(),
                       std::move(name),
                       true,
                       InputTrigger(TriggerInput::mouseButton(2), {}),
                       {MappingAction::RemapKey{8, ModifierMask::command}},
                       false,
                       Date{800000000.5}};
}

TEST(MappingRuleTest, DisplayTitle) {
    struct Case {
        std::string name;
        std::string title;
        std::string linuxTitle;
    };
    // A name is trimmed at both ends, and a blank one, no-break space included, gives way to
    // trigger and action. The space inside "Copy it" stays.
    const Case cases[] = {
        {"", "Middle Click → ⌘C", "Middle Click → Super+C"},
        {"   ", "Middle Click → ⌘C", "Middle Click → Super+C"},
        {" \n\t\u00a0", "Middle Click → ⌘C", "Middle Click → Super+C"},
        {"  Copy  ", "Copy", "Copy"},
        {"\nCopy\n", "Copy", "Copy"},
        {"Copy it", "Copy it", "Copy it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MappingRule rule = makeRule(c.name);
        EXPECT_EQ(rule.displayTitle(KeyNameStyle::symbols), c.title);
        EXPECT_EQ(rule.displayTitle(KeyNameStyle::names), c.linuxTitle);
        // Trimming is for the title alone and must leave the stored name as it was.
        EXPECT_EQ(rule.name, c.name);
    }

    MappingRule scroll = makeRule("   ");
    scroll.trigger = InputTrigger(TriggerInput::scrollWheel(ScrollDirection::down), {});
    scroll.action = {MappingAction::LaunchApp{"/usr/bin/foot", ""}};
    EXPECT_EQ(scroll.displayTitle(KeyNameStyle::symbols), "↓ Scroll Down → Launch App");
    EXPECT_EQ(scroll.displayTitle(KeyNameStyle::names), "Scroll Down → Launch App");
}

TEST(MappingRuleTest, EqualityAndHashingCoverEveryField) {
    const std::hash<MappingRule> hash;
    const MappingRule base = makeRule("Copy");
    std::vector<MappingRule> variants(9, base);
    variants[0].id = Uuid::random();
    variants[1].name = "copy";
    variants[2].isEnabled = false;
    variants[3].trigger.modifiers = ModifierMask::shift;
    variants[4].action = {MappingAction::RemapKey{9, ModifierMask::command}};
    variants[5].passThroughOriginal = true;
    // Differs from the base by a quarter of a second, so comparing or hashing whole seconds would
    // not be enough.
    variants[6].createdAt = Date{800000000.25};
    variants[7].scope = RuleScope::only({"firefox"});
    variants[8].scope = RuleScope::except({"firefox"});
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(variants[i], base);
        EXPECT_NE(hash(variants[i]), hash(base));
    }
    const MappingRule copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(hash(copy), hash(base));

    std::unordered_set<MappingRule> rules(variants.begin(), variants.end());
    rules.insert(base);
    rules.insert(copy);
    // Nine variants and the base make ten; the copy equals the base and is not added.
    EXPECT_EQ(rules.size(), 10u);
}

} // namespace
} // namespace brindlewave
