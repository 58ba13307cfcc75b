#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace brindlewave {

// The layout's names as XKB knows them; empty members take the system's defaults.
struct KeyboardLayoutNames {
    std::string rules;
    std::string model;
    std::string layout;
    std::string variant;
    std::string options;
};

// One key stroke that types a character: the key (KEY_* code) and the modifier keys (KEY_*
// codes, Shift and AltGr) held around it.
struct LayoutKeyStroke {
    uint16_t evdevCode = 0;
    std::vector<uint16_t> modifierEvdevCodes;
    friend bool operator==(const LayoutKeyStroke&, const LayoutKeyStroke&) = default;
};

// Finds, with libxkbcommon, the key strokes that produce characters in a keyboard layout.
class KeyboardLayoutTyper {
public:
    // The layout the system is configured with: XKB_DEFAULT_* in the environment, else
    // /etc/default/keyboard, else XKB's defaults. None when no keymap can be compiled.
    static std::unique_ptr<KeyboardLayoutTyper> createForSystemLayout();
    static std::unique_ptr<KeyboardLayoutTyper> create(const KeyboardLayoutNames& names);
    ~KeyboardLayoutTyper();
    KeyboardLayoutTyper(const KeyboardLayoutTyper&) = delete;
    KeyboardLayoutTyper& operator=(const KeyboardLayoutTyper&) = delete;

    // The strokes for one Unicode code point, preferring the lowest shift level; none when the
    // layout has no key for it (dead-key compositions are not attempted). "\n" is Return, "\t"
    // Tab.
    std::optional<LayoutKeyStroke> strokeForCodePoint(char32_t codePoint) const;
    // The characters of a UTF-16 text that have no stroke, each once, in order of appearance.
    std::u16string untypableCharacters(std::u16string_view text) const;

private:
    KeyboardLayoutTyper(xkb_context* context, xkb_keymap* keymap);
    xkb_context* context_;
    xkb_keymap* keymap_;
    std::unordered_map<char32_t, LayoutKeyStroke> strokes_;
};

// The untypable characters of a text with this layout; without a layout (no keymap compiles)
// every character.
std::u16string untypableCharacters(const KeyboardLayoutTyper* layout, std::u16string_view text);

// Reads XKBLAYOUT, XKBVARIANT, XKBMODEL and XKBOPTIONS from a /etc/default/keyboard text.
KeyboardLayoutNames keyboardLayoutNamesFromDefaults(std::string_view text);

} // namespace brindlewave
