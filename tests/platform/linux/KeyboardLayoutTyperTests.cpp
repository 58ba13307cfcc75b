/*
 * These tests check how characters are turned into key strokes for a given XKB layout, and which
 * characters of a text have no stroke at all. Layout names, given directly, taken from the
 * environment or parsed from a keyboard defaults file, go into a create function that yields a
 * typer or null. The typer then answers per code point with an evdev key code and the modifiers to
 * hold. Expected values are written as evdev codes, which name a key by its place on a US
 * keyboard, so a German z is KEY_Y.
 */
#include "linux/KeyboardLayoutTyper.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace brindlewave {
namespace {

using Mods = std::vector<uint16_t>;
const Mods kNone{};
const Mods kShift{KEY_LEFTSHIFT};
const Mods kAltGr{KEY_RIGHTALT};
// Modifier lists are compared element by element, so the order counts: Shift comes before AltGr.
const Mods kShiftAltGr{KEY_LEFTSHIFT, KEY_RIGHTALT};

KeyboardLayoutNames namesFor(std::string layout, std::string variant = {}) {
    KeyboardLayoutNames names;
    names.layout = std::move(layout);
    names.variant = std::move(variant);
    return names;
}

// A failure is only noted here, since gtest's ASSERT macros need a function that returns void.
// Callers must therefore check the pointer before they use it.
std::unique_ptr<KeyboardLayoutTyper> typerFor(const std::string& layout) {
    auto typer = KeyboardLayoutTyper::create(namesFor(layout));
    EXPECT_NE(typer, nullptr) << layout;
    return typer;
}

struct StrokeCase {
    char32_t character;
    std::optional<LayoutKeyStroke> expected;
};

// An ASSERT that fails in here leaves only this helper, so the remaining characters of the table
// are skipped but the calling test goes on.
void expectStrokes(const KeyboardLayoutTyper& typer, const std::vector<StrokeCase>& cases) {
    for (const auto& [character, expected] : cases) {
        const auto stroke = typer.strokeForCodePoint(character);
        // The unary plus turns the char32_t into a plain integer, which makes the message show a
        // hexadecimal code point.
        ASSERT_EQ(stroke.has_value(), expected.has_value()) << "U+" << std::hex << +character;
        if (expected) {
            EXPECT_EQ(stroke->evdevCode, expected->evdevCode) << "U+" << std::hex << +character;
            EXPECT_EQ(stroke->modifierEvdevCodes, expected->modifierEvdevCodes)
                << "U+" << std::hex << +character;
        }
    }
}

LayoutKeyStroke key(uint16_t code, Mods mods = {}) {
    return LayoutKeyStroke{code, std::move(mods)};
}

TEST(KeyboardLayoutTyperTest, TypesHelloWorldOnUsLayout) {
    auto typer = typerFor("us");
    ASSERT_TRUE(typer);
    // A nullopt entry demands that there is no stroke: ö is not on the US layout, and backspace
    // and delete are not typed as text, although newline and tab are.
    expectStrokes(*typer, {
                              {U'H', key(KEY_H, kShift)},
                              {U'e', key(KEY_E)},
                              {U'l', key(KEY_L)},
                              {U'o', key(KEY_O)},
                              {U',', key(KEY_COMMA)},
                              {U' ', key(KEY_SPACE)},
                              {U'W', key(KEY_W, kShift)},
                              {U'ö', std::nullopt},
                              {U'r', key(KEY_R)},
                              {U'd', key(KEY_D)},
                              {U'!', key(KEY_1, kShift)},
                              {U'z', key(KEY_Z)},
                              {U'y', key(KEY_Y)},
                              {U'@', key(KEY_2, kShift)},
                              // Main-block keys win even where the keypad needs no Shift.
                              {U'+', key(KEY_EQUAL, kShift)},
                              {U'*', key(KEY_8, kShift)},
                              {U'1', key(KEY_1)},
                              {U'\n', key(KEY_ENTER)},
                              {U'\t', key(KEY_TAB)},
                              {U'\b', std::nullopt},
                              {U'\x7f', std::nullopt},
                          });
}

TEST(KeyboardLayoutTyperTest, TypesHelloWorldOnGermanLayout) {
    auto typer = typerFor("de");
    ASSERT_TRUE(typer);
    // The table covers the spots where German differs from US: z and y trade places, umlauts sit
    // on punctuation keys, < and > use the extra key beside the left Shift, and some characters
    // need AltGr, or Shift and AltGr together for Ø.
    expectStrokes(*typer, {
                              {U'H', key(KEY_H, kShift)},
                              {U'e', key(KEY_E)},
                              {U'l', key(KEY_L)},
                              {U'o', key(KEY_O)},
                              {U',', key(KEY_COMMA)},
                              {U' ', key(KEY_SPACE)},
                              {U'W', key(KEY_W, kShift)},
                              {U'ö', key(KEY_SEMICOLON)},
                              {U'Ö', key(KEY_SEMICOLON, kShift)},
                              {U'r', key(KEY_R)},
                              {U'd', key(KEY_D)},
                              {U'!', key(KEY_1, kShift)},
                              {U'z', key(KEY_Y)},
                              {U'y', key(KEY_Z)},
                              {U'ß', key(KEY_MINUS)},
                              {U'<', key(KEY_102ND)},
                              {U'>', key(KEY_102ND, kShift)},
                              {U'@', key(KEY_Q, kAltGr)},
                              {U'€', key(KEY_E, kAltGr)},
                              {U'{', key(KEY_7, kAltGr)},
                              {U'Ø', key(KEY_O, kShiftAltGr)},
                              {U'\n', key(KEY_ENTER)},
                          });
}

TEST(KeyboardLayoutTyperTest, ReportsUntypableCharactersOnceInOrder) {
    auto us = typerFor("us");
    auto de = typerFor("de");
    ASSERT_TRUE(us && de);

    EXPECT_EQ(us->untypableCharacters(u"Hello, Wörld!"), u"ö");
    EXPECT_EQ(de->untypableCharacters(u"Hello, Wörld!"), u"");
    EXPECT_EQ(us->untypableCharacters(u"line\n\tnext"), u"");

    // Beyond the BMP: a surrogate pair stays whole in the result.
    EXPECT_FALSE(us->strokeForCodePoint(U'😀'));
    EXPECT_FALSE(de->strokeForCodePoint(U'😀'));
    // Traced for US: ä, 😀 and ö are new, the second ä is skipped, x can be typed, the second 😀 is
    // skipped and ß is new. The German layout types all of these but 😀.
    EXPECT_EQ(us->untypableCharacters(u"ä😀öäx😀ß"), u"ä😀öß");
    EXPECT_EQ(de->untypableCharacters(u"ä😀öäx😀ß"), u"😀");

    // Lone surrogates, including a low one before a high one, which is no pair.
    const std::u16string broken{u'a', char16_t{0xd800}, u'b', char16_t{0xdc00}, char16_t{0xd800}};
    // The first high surrogate is followed by b and so stands alone. The low one before the last
    // high one is no pair either, and that last one repeats the first, which leaves two units in
    // order of appearance.
    EXPECT_EQ(us->untypableCharacters(broken),
              (std::u16string{char16_t{0xd800}, char16_t{0xdc00}}));

    // Without a keymap nothing can be typed: every character, each once, pairs whole.
    EXPECT_EQ(untypableCharacters(nullptr, u"ab😀a"), u"ab😀");
    // With a typer the free function leaves out what the layout can type, so a and b vanish and
    // the pair remains.
    EXPECT_EQ(untypableCharacters(us.get(), u"ab😀a"), u"😀");
}

TEST(KeyboardLayoutTyperTest, UnknownLayoutOrVariantGivesNoTyper) {
    // libxkbcommon refuses to compile a keymap whose symbols it cannot find; it does not fall back.
    EXPECT_EQ(KeyboardLayoutTyper::create(namesFor("nosuchlayout")), nullptr);
    EXPECT_EQ(KeyboardLayoutTyper::create(namesFor("us", "nosuchvariant")), nullptr);
    // Empty names are valid and still give a keymap, unlike names that cannot be found.
    EXPECT_NE(KeyboardLayoutTyper::create(KeyboardLayoutNames{}), nullptr);
}

// Sets an environment variable for one scope and puts the old state back at the end, whether that
// was a value or no variable at all. Only the name's pointer is kept, so the name must outlive the
// object; a string literal does.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : name_(name) {
        if (const char* old = std::getenv(name)) {
            // The old value is copied before setenv, because the pointer from getenv may not
            // survive a change to the environment.
            old_ = old;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(KeyboardLayoutTyperTest, SystemLayoutFollowsEnvironmentButExplicitNamesWin) {
    // The variable has to be set before the typer is created and stays set for the whole test, so
    // the second typer below is built while it still says "de".
    ScopedEnvironment layout("XKB_DEFAULT_LAYOUT", "de");

    auto system = KeyboardLayoutTyper::createForSystemLayout();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->strokeForCodePoint(U'z'), key(KEY_Y));

    // Empty names mean XKB's built-in defaults (us), not the environment's.
    auto defaults = KeyboardLayoutTyper::create(KeyboardLayoutNames{});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->strokeForCodePoint(U'z'), key(KEY_Z));
}

TEST(KeyboardLayoutTyperTest, ParsesDefaultKeyboardFile) {
    // The sample mixes what a shell-style file may hold: a commented-out layout that must not win,
    // a leading indent, both kinds of quotes, a trailing comment, an unrelated key and a line
    // without an equals sign. XKBRULES is present but is expected to be left out of the names.
    const auto names = keyboardLayoutNamesFromDefaults(R"(# KEYBOARD CONFIGURATION FILE
# XKBLAYOUT="fr"

XKBMODEL=pc105 # trailing comment
  XKBLAYOUT="de,us"
XKBVARIANT='nodeadkeys,'
XKBOPTIONS="grp:alt_shift_toggle,lv3:ralt_switch"
BACKSPACE="guess"
XKBRULES="ignored"
not an assignment
)");
    EXPECT_EQ(names.model, "pc105");
    EXPECT_EQ(names.layout, "de,us");
    // The trailing comma is part of the value: variants pair up with layouts by position, so de
    // gets nodeadkeys and us gets none.
    EXPECT_EQ(names.variant, "nodeadkeys,");
    EXPECT_EQ(names.options, "grp:alt_shift_toggle,lv3:ralt_switch");
    EXPECT_EQ(names.rules, "");
    // The first of several layouts is the one typed with.
    auto typer = KeyboardLayoutTyper::create(names);
    ASSERT_TRUE(typer);
    EXPECT_EQ(typer->strokeForCodePoint(U'z'), key(KEY_Y));

    // With Windows line ends the carriage return must not stick to the value, or the layout would
    // be "us\r" and could not be found.
    const auto sparse = keyboardLayoutNamesFromDefaults("XKBLAYOUT=us\r\nXKBVARIANT=\"\"\r\n");
    EXPECT_EQ(sparse.layout, "us");
    EXPECT_EQ(sparse.variant, "");
    EXPECT_EQ(sparse.model, "");
    EXPECT_EQ(sparse.options, "");

    // An empty file gives empty names rather than an error.
    EXPECT_EQ(keyboardLayoutNamesFromDefaults("").layout, "");
}

} // namespace
} // namespace brindlewave
