/*
 * Compiles an XKB keymap and turns it round into a table from Unicode code point to the key stroke
 * that types it. The layout names come from the caller, the environment or the text of
 * /etc/default/keyboard; create() compiles them and the constructor builds the whole table once,
 * so later lookups only read a map. Only the keymap's first layout is searched.
 * untypableCharacters() checks UTF-16 text against the same table, which keeps its answers in step
 * with strokeForCodePoint().
 */
#include "linux/KeyboardLayoutTyper.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <linux/input-event-codes.h>
#include <sstream>
#include <tuple>
#include <unordered_set>
#include <xkbcommon/xkbcommon-names.h>
#include <xkbcommon/xkbcommon.h>

namespace brindlewave {
namespace {

// xkb keycodes are evdev codes shifted by the X server's historical minimum of 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

// Where a key sits decides which of several keys typing a character uses: the main block
// first, then the keypad, then extra keys (EuroSign, media keys) few keyboards have and, last,
// keys whose codes are too high for X11 clients to ever see.
enum class KeyPlace { Main, Keypad, Extra, BeyondX11 };

// `keycode` must be at least 8, or the unsigned subtraction wraps round.
KeyPlace placeOf(xkb_keycode_t keycode, xkb_keysym_t keysym) {
    const xkb_keycode_t code = keycode - kEvdevOffset;
    // Neither test is enough alone: the keysym finds KP_Multiply, whose key code lies outside the
    // KP7 to KPDOT run, while the codes find keypad keys that carry ordinary keysyms.
    const bool keypad = (keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_9) ||
                        (code >= KEY_KP7 && code <= KEY_KPDOT) || code == KEY_KPJPCOMMA ||
                        code == KEY_KPENTER || code == KEY_KPSLASH || code == KEY_KPEQUAL ||
                        code == KEY_KPPLUSMINUS || code == KEY_KPCOMMA || code == KEY_KPLEFTPAREN ||
                        code == KEY_KPRIGHTPAREN;
    if (keypad) {
        return KeyPlace::Keypad;
    }
    if (code < 128) {
        return KeyPlace::Main;
    }
    // X11 keycodes fit in one byte, so evdev code 247 (keycode 255) is the last Extra key and 248
    // is already BeyondX11.
    return keycode <= 255 ? KeyPlace::Extra : KeyPlace::BeyondX11;
}

// Control characters come from function keys (BackSpace, Escape, Delete), not from typing.
bool isControlCharacter(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0);
}

// Gives 0 for a modifier the keymap lacks, so results can be joined with | without checking. An
// index of 32 or more would shift past the end of the mask.
xkb_mod_mask_t maskOf(xkb_keymap* keymap, const char* name) {
    xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    if (index == XKB_MOD_INVALID || index >= 32) {
        return 0;
    }
    return xkb_mod_mask_t{1} << index;
}

struct Candidate {
    KeyPlace place = KeyPlace::Main;
    xkb_level_index_t level = 0;
    xkb_keycode_t keycode = 0;
    LayoutKeyStroke stroke;

    // The smaller rank wins, compared field by field. Place comes before level, so a digit that
    // needs Shift in the main block (Main, 1) beats the same digit unshifted on the keypad
    // (Keypad, 0). The keycode settles ties, which makes the choice the same on each run.
    auto rank() const { return std::tie(place, level, keycode); }
};

std::unordered_map<char32_t, LayoutKeyStroke> buildStrokeTable(xkb_keymap* keymap) {
    const xkb_mod_mask_t shift = maskOf(keymap, XKB_MOD_NAME_SHIFT);
    // Level three arrives as the real modifier it is bound to (Mod5 in xkeyboard-config); the
    // virtual name is accepted too in case a library version reports it.
    const xkb_mod_mask_t levelThree = maskOf(keymap, "Mod5") | maskOf(keymap, "LevelThree");

    std::unordered_map<char32_t, Candidate> best;
    // Starting no lower than 8 keeps the subtraction of kEvdevOffset from wrapping.
    const xkb_keycode_t minKeycode = std::max(xkb_keymap_min_keycode(keymap), kEvdevOffset);
    const xkb_keycode_t maxKeycode = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        if (xkb_keymap_num_layouts_for_key(keymap, keycode) == 0) {
            continue;
        }
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keycode, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* keysyms = nullptr;
            // A level with several keysyms types a sequence, not one character.
            if (xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, level, &keysyms) != 1) {
                continue;
            }
            const char32_t codePoint = xkb_keysym_to_utf32(keysyms[0]);
            // Zero means the keysym has no character, as with dead keys, Shift or the arrows.
            if (codePoint == 0 || isControlCharacter(codePoint)) {
                continue;
            }

            xkb_mod_mask_t masks[32];
            const size_t maskCount =
                xkb_keymap_key_get_mods_for_level(keymap, keycode, 0, level, masks, 32);
            // Of the masks that reach this level, take the one with the fewest modifiers among
            // those we can press; Lock, Control and NumLock are never held for typing.
            std::optional<xkb_mod_mask_t> chosen;
            for (size_t i = 0; i < maskCount; ++i) {
                // A mask with a bit beyond Shift and level three is dropped whole. A capital
                // letter reached by Shift or by Lock therefore keeps only the Shift mask.
                if ((masks[i] & ~(shift | levelThree)) != 0) {
                    continue;
                }
                // A mask of 0 has no bits set and beats Shift alone; among equal counts the first
                // one found stays.
                if (!chosen || std::popcount(masks[i]) < std::popcount(*chosen)) {
                    chosen = masks[i];
                }
            }
            // The level can be reached only with modifiers we do not press, so this key offers no
            // stroke for the character here.
            if (!chosen) {
                continue;
            }

            Candidate candidate;
            candidate.place = placeOf(keycode, keysyms[0]);
            candidate.level = level;
            candidate.keycode = keycode;
            candidate.stroke.evdevCode = static_cast<uint16_t>(keycode - kEvdevOffset);
            if (*chosen & shift) {
                candidate.stroke.modifierEvdevCodes.push_back(KEY_LEFTSHIFT);
            }
            if (*chosen & levelThree) {
                candidate.stroke.modifierEvdevCodes.push_back(KEY_RIGHTALT);
            }

            // try_emplace() copies the candidate, so it is still whole and can be moved in below
            // when it outranks the one already stored.
            auto [it, inserted] = best.try_emplace(codePoint, candidate);
            if (!inserted && candidate.rank() < it->second.rank()) {
                it->second = std::move(candidate);
            }
        }
    }

    std::unordered_map<char32_t, LayoutKeyStroke> strokes;
    strokes.reserve(best.size() + 2);
    for (auto& [codePoint, candidate] : best) {
        strokes.emplace(codePoint, std::move(candidate.stroke));
    }
    // The loop above skips control characters, so Return and Tab have to be added by hand.
    // Assigning them last also fixes them to the main block's keys.
    strokes[U'\n'] = LayoutKeyStroke{KEY_ENTER, {}};
    strokes[U'\t'] = LayoutKeyStroke{KEY_TAB, {}};
    return strokes;
}

// Carriage returns are cut as well, so a file with CRLF line ends gives the same values. Text of
// blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of a shell assignment's right-hand side: quoted, or bare up to blank or comment.
std::string shellValue(std::string_view text) {
    std::string value;
    size_t i = 0;
    // Pieces that touch are joined as in a shell: "us",'de' gives us,de. Backslashes are dropped
    // in favour of the next character outside quotes and in double quotes, but kept in single
    // quotes. A quote that is never closed runs to the end of the text.
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                value += text[i];
            }
            ++i;
        } else if (c == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i) {
                value += text[i];
            }
            ++i;
        } else if (c == ' ' || c == '\t' || c == '#') {
            break;
        } else {
            if (c == '\\' && i + 1 < text.size()) {
                ++i;
            }
            value += text[i];
            ++i;
        }
    }
    return value;
}

// An empty variable counts as unset, so it does not keep createForSystemLayout() from reading the
// file.
const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

// Takes over the caller's references to the context and the keymap; the destructor releases both.
KeyboardLayoutTyper::KeyboardLayoutTyper(xkb_context* context, xkb_keymap* keymap)
    : context_(context)
    , keymap_(keymap)
    , strokes_(buildStrokeTable(keymap)) {}

KeyboardLayoutTyper::~KeyboardLayoutTyper() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::unique_ptr<KeyboardLayoutTyper> KeyboardLayoutTyper::create(const KeyboardLayoutNames& names) {
    // The caller's names are final: XKB_DEFAULT_* must not fill in the blanks behind its back.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) {
        return nullptr;
    }
    // A null pointer makes libxkbcommon use its own default for that name. The pointers lead into
    // `names`, which outlives the compile call.
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    const xkb_rule_names ruleNames{orNull(names.rules), orNull(names.model), orNull(names.layout),
                                   orNull(names.variant), orNull(names.options)};
    xkb_keymap* keymap =
        xkb_keymap_new_from_names(context, &ruleNames, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // No typer exists yet to own the context, so it has to be released by hand.
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<KeyboardLayoutTyper>(new KeyboardLayoutTyper(context, keymap));
}

std::unique_ptr<KeyboardLayoutTyper> KeyboardLayoutTyper::createForSystemLayout() {
    const char* rules = environmentValue("XKB_DEFAULT_RULES");
    const char* model = environmentValue("XKB_DEFAULT_MODEL");
    const char* layout = environmentValue("XKB_DEFAULT_LAYOUT");
    const char* variant = environmentValue("XKB_DEFAULT_VARIANT");
    const char* options = environmentValue("XKB_DEFAULT_OPTIONS");
    // One variable is enough to leave the file unread; the two sources are never mixed. With only
    // XKB_DEFAULT_LAYOUT=de set, the other four names stay empty and take libxkbcommon's defaults.
    if (rules || model || layout || variant || options) {
        return create(KeyboardLayoutNames{rules ? rules : "", model ? model : "",
                                          layout ? layout : "", variant ? variant : "",
                                          options ? options : ""});
    }
    std::ifstream file("/etc/default/keyboard");
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        return create(keyboardLayoutNamesFromDefaults(text.str()));
    }
    return create(KeyboardLayoutNames{});
}

std::optional<LayoutKeyStroke> KeyboardLayoutTyper::strokeForCodePoint(char32_t codePoint) const {
    const auto it = strokes_.find(codePoint);
    if (it == strokes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

namespace {

// `canType` is asked about whole code points, so surrogate pairs are joined first. `seen` takes in
// only characters that failed, which gives each once in order of appearance: "€x€" with no stroke
// for the euro sign gives "€".
template <typename CanType>
std::u16string untypableCharactersOf(std::u16string_view text, CanType canType) {
    std::u16string untypable;
    std::unordered_set<char32_t> seen;
    for (size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xd800 && unit <= 0xdbff;
        const bool low = unit >= 0xdc00 && unit <= 0xdfff;
        // The bounds check comes before the look at the next unit, so a high surrogate at the end
        // of the text counts as lone. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, and both units are copied to the result.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
            const char32_t codePoint =
                0x10000 + ((char32_t{unit} - 0xd800) << 10) + (char32_t{text[i + 1]} - 0xdc00);
            if (!canType(codePoint) && seen.insert(codePoint).second) {
                untypable += text.substr(i, 2);
            }
            i += 2;
            continue;
        }
        // A lone surrogate is no character at all, so it cannot be typed.
        if ((high || low || !canType(unit)) && seen.insert(unit).second) {
            untypable += unit;
        }
        ++i;
    }
    return untypable;
}

} // namespace

std::u16string KeyboardLayoutTyper::untypableCharacters(std::u16string_view text) const {
    return untypableCharactersOf(
        text, [this](char32_t codePoint) { return strokes_.contains(codePoint); });
}

std::u16string untypableCharacters(const KeyboardLayoutTyper* layout, std::u16string_view text) {
    if (layout != nullptr) {
        return layout->untypableCharacters(text);
    }
    return untypableCharactersOf(text, [](char32_t) { return false; });
}

KeyboardLayoutNames keyboardLayoutNamesFromDefaults(std::string_view text) {
    KeyboardLayoutNames names;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // The last line may lack a newline: substr() then takes all that is left, and the empty
        // view ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.starts_with("export ")) {
            line = trim(line.substr(7));
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // The key has to touch the equals sign, as in a shell, so "XKBLAYOUT =de" is passed over.
        // Other variables are ignored, and when a name is assigned twice the later value stays.
        // `rules` is never set here and keeps its default.
        const std::string_view key = line.substr(0, equals);
        std::string* target = key == "XKBLAYOUT"    ? &names.layout
                              : key == "XKBVARIANT" ? &names.variant
                              : key == "XKBMODEL"   ? &names.model
                              : key == "XKBOPTIONS" ? &names.options
                                                    : nullptr;
        if (target) {
            *target = shellValue(line.substr(equals + 1));
        }
    }
    return names;
}

} // namespace brindlewave
