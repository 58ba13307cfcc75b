#pragma once

#include "KeyNameStyle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// The fixed vocabulary of keys and mouse buttons: names, picker categories, modifier key codes.
class KeyCodeCatalog {
public:
    struct KeyInfo {
        uint16_t code = 0;
        std::string name;
        std::string category;
        friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
    };
    struct MouseButtonInfo {
        int32_t number = 0;
        std::string name;
        friend bool operator==(const MouseButtonInfo&, const MouseButtonInfo&) = default;
    };

    KeyCodeCatalog() = delete;

    // The 109 named keys in display order, grouped by category, named in the style: the same
    // keys and categories in both.
    static const std::vector<KeyInfo>& allKeys(KeyNameStyle style = currentKeyNameStyle());
    // The catalog's name, or "Key #<code>" for a code it does not hold. The Linux style also
    // names the few PC keys outside the catalog that have codes of the vocabulary (Insert, Menu,
    // the volume keys); reserved codes stay "Key #<code>" in both.
    static std::string displayNameForKeyCode(uint16_t keyCode,
                                             KeyNameStyle style = currentKeyNameStyle());

    static const std::array<uint16_t, 10>& modifierKeyCodes();
    static bool isModifierKey(uint16_t keyCode);

    // The buttons offered for choice, with their long names ("Mouse 4 (Back)").
    static const std::vector<MouseButtonInfo>& commonMouseButtons();
    // The short name shown wherever a trigger or action is displayed ("Mouse 4").
    static std::string displayNameForMouseButton(int32_t buttonNumber);
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::KeyCodeCatalog::KeyInfo> {
    size_t operator()(const brindlewave::KeyCodeCatalog::KeyInfo& info) const noexcept;
};
