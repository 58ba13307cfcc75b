/*
 * Checks the short text, icon name and application path that a mapping action gives for a compact
 * display. One parameterised test body asks the row's action for its concise display and compares
 * the three fields, while the suites below feed it rows grouped by kind of action. Macro rows go
 * through a helper that fills in what the display leaves out. Rows sit on both sides of the length
 * limits and show what empty input gives.
 */
#include "model/MappingAction.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

constexpr ModifierMask command = ModifierMask::command;
constexpr ModifierMask shift = ModifierMask::shift;

// Only key codes and modifiers matter to the expected texts, so each step gets a random id and the
// same delay of 35.
MappingAction macroOf(std::initializer_list<std::pair<uint16_t, ModifierMask>> keys) {
    MappingAction::KeyMacro macro;
    for (const auto& [keyCode, modifiers] : keys) {
        macro.steps.emplace_back(Uuid::random(), keyCode, modifiers, 35);
    }
    return {macro};
}

struct Case {
    std::string label;
    MappingAction action;
    ConciseTargetDisplay expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. A failing row is then named by its label instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

class ConciseTargetDisplayTest : public ::testing::TestWithParam<Case> {};

// The cases' key texts are in the glyph form; the Linux names are tested with the key-name styles.
TEST_P(ConciseTargetDisplayTest, ShowsTheTarget) {
    // The style is passed explicitly, which keeps the expected glyphs independent of the style set
    // for the process.
    const ConciseTargetDisplay shown =
        GetParam().action.conciseTargetDisplay(KeyNameStyle::symbols);
    EXPECT_EQ(shown.text, GetParam().expected.text);
    EXPECT_EQ(shown.icon, GetParam().expected.icon);
    EXPECT_EQ(shown.appPath, GetParam().expected.appPath);
}

// These are the longest texts shown whole: 22 characters for typed text, 24 for a command. Adding
// one "y" gives the shortest text that is cut.
const std::string x22(22, 'x');
const std::string x24(24, 'x');

// Modifier glyphs join a key name directly, as in "⌘C", but are set apart from a button name by "
// + ". A key remap has no icon.
INSTANTIATE_TEST_SUITE_P(Remaps, ConciseTargetDisplayTest,
                         ::testing::Values(Case{"key",
                                                {MappingAction::RemapKey{8, command}},
                                                {"⌘C", std::nullopt, std::nullopt}},
                                           Case{"button",
                                                {MappingAction::RemapMouseButton{2, shift}},
                                                {"⇧ + Middle Click", "mouse", std::nullopt}}));

// An empty name falls back to "Open App"; the path is handed on in both cases.
INSTANTIATE_TEST_SUITE_P(
    Launch, ConciseTargetDisplayTest,
    ::testing::Values(Case{"named",
                           {MappingAction::LaunchApp{"/usr/share/applications/foot.desktop",
                                                     "Foot"}},
                           {"Foot", "app", "/usr/share/applications/foot.desktop"}},
                      Case{"unnamed",
                           {MappingAction::LaunchApp{"/usr/bin/xterm", ""}},
                           {"Open App", "app", "/usr/bin/xterm"}}));

// The first line that is not blank is shown, trimmed: the script starting with two empty lines
// gives "cd ~/src". The limit counts characters, not bytes, since the check marks take three UTF-8
// bytes each and that row is still shown whole.
INSTANTIATE_TEST_SUITE_P(
    Shell, ConciseTargetDisplayTest,
    ::testing::Values(
        Case{
            "one line", {MappingAction::RunShellCommand{"  ls -la\n"}}, {"ls -la", "terminal", {}}},
        Case{"24 characters", {MappingAction::RunShellCommand{x24}}, {x24, "terminal", {}}},
        Case{"25 characters",
             {MappingAction::RunShellCommand{x24 + "y"}},
             {x24 + "…", "terminal", {}}},
        Case{"multi-line script",
             {MappingAction::RunShellCommand{"\n\n  cd ~/src\nmake\nmake install"}},
             {"cd ~/src", "terminal", {}}},
        Case{"blank", {MappingAction::RunShellCommand{" \n\t\n "}}, {"Script", "terminal", {}}},
        Case{"empty", {MappingAction::RunShellCommand{""}}, {"Script", "terminal", {}}},
        Case{"wide characters",
             {MappingAction::RunShellCommand{"echo ✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓"}},
             {"echo ✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓", "terminal", {}}}));

INSTANTIATE_TEST_SUITE_P(
    OpenTarget, ConciseTargetDisplayTest,
    ::testing::Values(
        Case{"web address",
             {MappingAction::OpenURLOrFile{"https://example.com/a/b?c=d"}},
             {"example.com", "web", {}}},
        Case{"www prefix",
             {MappingAction::OpenURLOrFile{"https://www.github.com/"}},
             {"github.com", "web", {}}},
        Case{"every www. goes",
             {MappingAction::OpenURLOrFile{"http://www.docs.www.example.org"}},
             {"docs.example.org", "web", {}}},
        Case{"port and user",
             {MappingAction::OpenURLOrFile{"ftp://me@files.example.net:2121/x"}},
             {"files.example.net", "web", {}}},
        Case{"file path",
             {MappingAction::OpenURLOrFile{"/home/me/Documents/report.pdf"}},
             {"report.pdf", "folder", {}}},
        Case{"folder with trailing slashes",
             {MappingAction::OpenURLOrFile{"/home/me/Projects//"}},
             {"Projects", "folder", {}}},
        Case{"path with spaces",
             {MappingAction::OpenURLOrFile{"/home/me/My Files"}},
             {"My Files", "folder", {}}},
        Case{"home-relative path",
             {MappingAction::OpenURLOrFile{"~/Desktop"}},
             {"Desktop", "folder", {}}},
        Case{"root", {MappingAction::OpenURLOrFile{"/"}}, {"/", "folder", {}}},
        Case{"bare name", {MappingAction::OpenURLOrFile{"notes.txt"}}, {"notes.txt", "folder", {}}},
        Case{"file URL has no host",
             {MappingAction::OpenURLOrFile{"file:///home/me/a.txt"}},
             {"a.txt", "folder", {}}},
        Case{"scheme without host",
             {MappingAction::OpenURLOrFile{"mailto:me@example.com"}},
             {"mailto:me@example.com", "folder", {}}},
        Case{"host-looking text without scheme",
             {MappingAction::OpenURLOrFile{"www.example.com"}},
             {"www.example.com", "folder", {}}},
        Case{"empty", {MappingAction::OpenURLOrFile{""}}, {"", "folder", {}}}));

// The quotes are not counted in the 22 characters, and the ellipsis goes inside them. Each line
// break turns into one space, so "\n\n" leaves two.
INSTANTIATE_TEST_SUITE_P(
    TypedText, ConciseTargetDisplayTest,
    ::testing::Values(
        Case{"short", {MappingAction::TypeText{"hello"}}, {"“hello”", "text", {}}},
        Case{"22 characters", {MappingAction::TypeText{x22}}, {"“" + x22 + "”", "text", {}}},
        Case{"23 characters", {MappingAction::TypeText{x22 + "y"}}, {"“" + x22 + "…”", "text", {}}},
        Case{"line breaks",
             {MappingAction::TypeText{"Dear Sir,\n\nThanks"}},
             {"“Dear Sir,  Thanks”", "text", {}}},
        Case{"empty", {MappingAction::TypeText{""}}, {"“”", "text", {}}}));

// Up to three steps are spelled out and the rest are counted: five steps give three keys and "+2".
INSTANTIATE_TEST_SUITE_P(
    Macro, ConciseTargetDisplayTest,
    ::testing::Values(
        Case{"no steps", {MappingAction::KeyMacro{}}, {"", "macro", {}}},
        Case{"two steps", macroOf({{8, command}, {9, command}}), {"⌘C ⌘V", "macro", {}}},
        Case{"three steps", macroOf({{0, {}}, {1, {}}, {2, shift}}), {"A S ⇧D", "macro", {}}},
        Case{"four steps",
             macroOf({{0, {}}, {1, {}}, {2, {}}, {36, {}}}),
             {"A S D +1", "macro", {}}},
        Case{"five steps",
             macroOf({{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}}),
             {"A S D +2", "macro", {}}}));

} // namespace
} // namespace brindlewave
