/*
 * Holds actions and macro steps to three contracts: the text they show, the category they report,
 * and equality together with hashing. Small helpers build steps with random ids, which is enough
 * for texts, whereas the equality tests share one id so that a single other field can differ. Text
 * checks pass their style outright, so they do not depend on the process-wide one. A macro's
 * summary is put together from the text of its steps, so a change to how a step reads affects
 * both.
 */
#include "model/MappingAction.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace brindlewave {
namespace {

constexpr ModifierMask control = ModifierMask::control;
constexpr ModifierMask option = ModifierMask::option;
constexpr ModifierMask shift = ModifierMask::shift;
constexpr ModifierMask command = ModifierMask::command;

// Builds runs of multi-byte characters such as "é", which the count-and-char constructor of
// std::string cannot do, since it repeats a single byte. A count of zero gives an empty string.
std::string repeat(std::string_view text, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// Two calls with equal arguments give unequal steps, because the random id takes part in equality.
MacroStep step(uint16_t keyCode, ModifierMask modifiers = {}) {
    return MacroStep(Uuid::random(), keyCode, modifiers, 35);
}

// Key codes run from 0 upwards, so macro(4) holds A, S, D and F, the keys with codes 0 to 3.
MappingAction macro(std::size_t count) {
    MappingAction::KeyMacro macro;
    for (std::size_t i = 0; i < count; ++i) {
        macro.steps.push_back(step(static_cast<uint16_t>(i)));
    }
    return {macro};
}

TEST(ActionCategoryTest, CasesCarryTheirTexts) {
    struct Case {
        ActionCategory category;
        std::string_view raw, image;
        bool isQuickAction;
    };
    const Case cases[] = {
        {ActionCategory::remapKey, "Remap to Key", "keyboard", false},
        {ActionCategory::remapMouse, "Remap to Mouse", "mouse", false},
        {ActionCategory::launchApp, "Launch / Focus App", "app", true},
        {ActionCategory::runShell, "Run Shell Command", "terminal", true},
        {ActionCategory::openURLOrFile, "Open URL or File", "web", true},
        {ActionCategory::typeText, "Type Text Snippet", "text", true},
        {ActionCategory::keyMacro, "Multi-Key Macro", "macro", true},
    };
    const auto all = ActionCategory::allCases();
    // The table must list the categories in the order of allCases, since one index walks both. A
    // new category fails here until it gets a row.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(all[i], c.category);
        EXPECT_EQ(c.category.rawValue(), c.raw);
        EXPECT_EQ(c.category.id(), c.raw);
        EXPECT_EQ(c.category.symbolName(), c.image);
        EXPECT_EQ(c.category.isQuickAction(), c.isQuickAction);
        EXPECT_EQ(ActionCategory::fromRawValue(c.raw), c.category);
        // The hash has to be that of the raw text, so changing a raw value changes the hash with
        // it.
        EXPECT_EQ(std::hash<ActionCategory>{}(c.category), std::hash<std::string_view>{}(c.raw));
    }
    // Matching is exact: letter case counts, and the enumerator's own name is not a raw value. No
    // match gives an empty optional rather than some default category.
    EXPECT_EQ(ActionCategory::fromRawValue("remap to key"), std::nullopt);
    EXPECT_EQ(ActionCategory::fromRawValue("remapKey"), std::nullopt);
    EXPECT_EQ(ActionCategory::fromRawValue(""), std::nullopt);
}

TEST(MappingActionTest, CategoryFollowsTheCase) {
    // Default-built payloads are enough, as the category comes from which alternative the action
    // holds, not from what is in it.
    const std::pair<MappingAction, ActionCategory> cases[] = {
        {{MappingAction::RemapKey{}}, ActionCategory::remapKey},
        {{MappingAction::RemapMouseButton{}}, ActionCategory::remapMouse},
        {{MappingAction::LaunchApp{}}, ActionCategory::launchApp},
        {{MappingAction::RunShellCommand{}}, ActionCategory::runShell},
        {{MappingAction::OpenURLOrFile{}}, ActionCategory::openURLOrFile},
        {{MappingAction::TypeText{}}, ActionCategory::typeText},
        {{MappingAction::KeyMacro{}}, ActionCategory::keyMacro},
    };
    for (const auto& [action, category] : cases) {
        EXPECT_EQ(action.category(), category) << category.rawValue();
    }
}

TEST(MacroStepTest, InitializerClampsNegativeDelaysAndStoredKeepsThem) {
    const Uuid id = Uuid::random();
    // The constructor raises a delay below zero to zero, while stored keeps the number it is
    // given, so -5 survives there. With a delay such as 12 both routes build equal steps.
    EXPECT_EQ(MacroStep(id, 0, {}, -5).delayAfterMs, 0);
    EXPECT_EQ(MacroStep(id, 0, {}, 35).delayAfterMs, 35);
    EXPECT_EQ(MacroStep::stored(id, 0, {}, -5).delayAfterMs, -5);
    const MacroStep stored = MacroStep::stored(id, 8, command, 12);
    EXPECT_EQ(stored, MacroStep(id, 8, command, 12));
}

TEST(MacroStepTest, DisplayString) {
    const auto symbols = KeyNameStyle::symbols;
    EXPECT_EQ(step(8, command).displayString(symbols), "⌘C");
    EXPECT_EQ(step(36).displayString(symbols), "Return ↩");
    EXPECT_EQ(step(0, {command, shift, control}).displayString(symbols), "⌃⇧⌘A");
    // A code without a name prints as its number, and the modifiers still go in front.
    EXPECT_EQ(step(300, option).displayString(symbols), "⌥Key #300");
    const auto names = KeyNameStyle::names;
    EXPECT_EQ(step(8, command).displayString(names), "Super+C");
    EXPECT_EQ(step(36).displayString(names), "Enter");
    EXPECT_EQ(step(0, {command, shift, control}).displayString(names), "Ctrl+Shift+Super+A");
    EXPECT_EQ(step(300, option).displayString(names), "Alt+Key #300");
}

TEST(MappingActionTest, Summary) {
    // The fourth step has a code without a name, yet it takes up one of the four places the
    // summary shows, which leaves two steps to count.
    std::vector<MacroStep> sixSteps{
        step(0, {command, shift}), step(11), step(8, option), step(999), step(36), step(53)};
    // The summary is an owning string because some rows build theirs by concatenation; a view of
    // such a temporary would dangle by the time the loop reads it.
    struct Case {
        std::string_view label;
        MappingAction action;
        std::string summary;
    };
    // A shell command shows its first line that is not blank, with leading spaces and the line
    // ending removed but trailing spaces kept. Typed text is cut at 28 characters, counted after
    // line feeds are replaced: 26 letters and "⏎ " make exactly 28, so "yz" gives way to "…"; with
    // 27 letters the cut falls between "⏎" and its space. The skin-toned emoji is two code points
    // and counts as one character.
    const Case cases[] = {
        {"remap key", {MappingAction::RemapKey{0, {command, shift}}}, "⇧⌘A"},
        {"remap key alone", {MappingAction::RemapKey{49, {}}}, "Space"},
        {"remap unknown key", {MappingAction::RemapKey{200, control}}, "⌃Key #200"},
        {"middle button", {MappingAction::RemapMouseButton{2, {}}}, "Middle Click"},
        {"button with control", {MappingAction::RemapMouseButton{4, control}}, "⌃ + Mouse 5"},
        {"right button with option",
         {MappingAction::RemapMouseButton{1, option}},
         "⌥ + Right Click"},
        {"launch", {MappingAction::LaunchApp{"/usr/bin/foot", "Foot"}}, "Launch Foot"},
        {"launch unnamed", {MappingAction::LaunchApp{"/usr/bin/foot", ""}}, "Launch App"},
        {"launch unnamed without path", {MappingAction::LaunchApp{"", ""}}, "Launch App"},
        {"shell", {MappingAction::RunShellCommand{"echo hi"}}, "$ echo hi"},
        {"blank shell", {MappingAction::RunShellCommand{"  \n\n \t \n"}}, "Run Shell Script"},
        {"empty shell", {MappingAction::RunShellCommand{""}}, "Run Shell Script"},
        {"shell after blank lines",
         {MappingAction::RunShellCommand{"\n\n   cd /tmp  \nls -l\n"}},
         "$ cd /tmp  "},
        {"shell with CRLF", {MappingAction::RunShellCommand{"make\r\nmake test"}}, "$ make"},
        {"open",
         {MappingAction::OpenURLOrFile{" https://example.com "}},
         "Open  https://example.com "},
        {"open nothing", {MappingAction::OpenURLOrFile{""}}, "Open URL/File"},
        {"type", {MappingAction::TypeText{"hello"}}, "Type “hello”"},
        {"type nothing", {MappingAction::TypeText{""}}, "Type “”"},
        {"type 28",
         {MappingAction::TypeText{std::string(28, 'x')}},
         "Type “" + std::string(28, 'x') + "”"},
        {"type 29",
         {MappingAction::TypeText{std::string(29, 'x')}},
         "Type “" + std::string(28, 'x') + "…”"},
        // Each line feed counts as the two characters "⏎ ".
        {"type line feeds", {MappingAction::TypeText{"a\nb"}}, "Type “a⏎ b”"},
        {"type line feed at the cut",
         {MappingAction::TypeText{std::string(26, 'x') + "\nyz"}},
         "Type “" + std::string(26, 'x') + "⏎ …”"},
        {"type line feed crossing the cut",
         {MappingAction::TypeText{std::string(27, 'x') + "\ny"}},
         "Type “" + std::string(27, 'x') + "⏎…”"},
        // Characters, not bytes: a skin-toned emoji and 27 two-byte letters fit exactly.
        {"type 28 wide characters",
         {MappingAction::TypeText{"👍🏽" + repeat("é", 27)}},
         "Type “👍🏽" + repeat("é", 27) + "”"},
        {"type 29 wide characters",
         {MappingAction::TypeText{"👍🏽" + repeat("é", 28)}},
         "Type “👍🏽" + repeat("é", 27) + "…”"},
        {"empty macro", {MappingAction::KeyMacro{}}, "Empty Macro"},
        {"one step", {MappingAction::KeyMacro{{step(8, command)}}}, "⌘C"},
        {"four steps", macro(4), "A → S → D → F"},
        {"five steps", macro(5), "A → S → D → F (+1)"},
        {"six steps", {MappingAction::KeyMacro{sixSteps}}, "⇧⌘A → B → ⌥C → Key #999 (+2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.action.summary(KeyNameStyle::symbols), c.summary);
    }
}

TEST(MappingActionTest, EqualityAndHashingCoverCaseAndPayload) {
    const std::hash<MappingAction> hash;
    const Uuid id = Uuid::random();
    const MacroStep first(id, 8, command, 35);
    // Some entries share a payload across cases, such as 8 with command for a key and a button, or
    // "x" for a command, a URL and a text. Equality or hashing that looked at the payload alone
    // would merge them.
    const std::vector<MappingAction> distinct{
        {MappingAction::RemapKey{8, command}},
        {MappingAction::RemapKey{8, {}}},
        {MappingAction::RemapKey{9, command}},
        {MappingAction::RemapMouseButton{8, command}},
        {MappingAction::LaunchApp{"/a", "b"}},
        {MappingAction::LaunchApp{"/b", "a"}},
        {MappingAction::LaunchApp{"/a", ""}},
        {MappingAction::RunShellCommand{"x"}},
        {MappingAction::RunShellCommand{"x", true}},
        {MappingAction::OpenURLOrFile{"x"}},
        {MappingAction::TypeText{"x"}},
        {MappingAction::KeyMacro{}},
        {MappingAction::KeyMacro{{first}}},
        {MappingAction::KeyMacro{{MacroStep(id, 8, command, 36)}}},
        {MappingAction::KeyMacro{{first, first}}},
    };
    // Compares the pairs in both orders and each entry with itself: 15 entries give 225
    // comparisons, so symmetry is covered too.
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
        }
    }
    std::unordered_set<std::size_t> hashes;
    for (const auto& action : distinct) {
        hashes.insert(hash(action));
    }
    // Two entries with the same hash would leave the set one short.
    EXPECT_EQ(hashes.size(), distinct.size());
    EXPECT_EQ(hash(MappingAction{MappingAction::KeyMacro{{first}}}),
              hash(MappingAction{MappingAction::KeyMacro{{MacroStep(id, 8, command, 35)}}}));
}

TEST(MacroStepTest, EqualityAndHashingCoverEveryField) {
    const std::hash<MacroStep> hash;
    const Uuid id = Uuid::random();
    const MacroStep base(id, 8, command, 35);
    // The rows change the id, key code, modifiers and delay in turn, so a field left out of
    // equality or hashing fails on its own row.
    const MacroStep others[] = {
        MacroStep(Uuid::random(), 8, command, 35),
        MacroStep(id, 9, command, 35),
        MacroStep(id, 8, shift, 35),
        MacroStep(id, 8, command, 36),
    };
    for (const MacroStep& other : others) {
        EXPECT_NE(base, other);
        EXPECT_NE(hash(base), hash(other));
    }
    EXPECT_EQ(hash(base), hash(MacroStep(id, 8, command, 35)));
}

} // namespace
} // namespace brindlewave
