#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace brindlewave {

// How texts name keys and modifiers. `names` is what Linux desktops print ("Ctrl+Alt+T",
// "Right Alt", "Esc"); `symbols` is the compact glyph form ("⌃⌥T", "Right ⌥", "Escape ⎋").
// Only texts for people follow it: the rules file and the engine's decisions never do.
enum class KeyNameStyle : uint8_t { names, symbols };

// The style of the whole process, `names` until set. Read wherever a text is built (the main
// thread, the activity relay, action tasks), so it is an atomic that needs no ordering: a text
// built while the style changes takes either style and is built again after the change.
KeyNameStyle currentKeyNameStyle();
void setCurrentKeyNameStyle(KeyNameStyle style);

// Sets the style for a scope and puts the previous one back.
class ScopedKeyNameStyle {
public:
    explicit ScopedKeyNameStyle(KeyNameStyle style)
        : previous_(currentKeyNameStyle()) {
        setCurrentKeyNameStyle(style);
    }
    ~ScopedKeyNameStyle() { setCurrentKeyNameStyle(previous_); }
    ScopedKeyNameStyle(const ScopedKeyNameStyle&) = delete;
    ScopedKeyNameStyle& operator=(const ScopedKeyNameStyle&) = delete;

private:
    KeyNameStyle previous_;
};

// The emergency shortcut as notices and hints name it: "Ctrl+Alt+Super+Esc", or "⌃⌥⌘⎋".
std::string emergencyShortcutText(KeyNameStyle style = currentKeyNameStyle());

// A fixed text that names keys: built in the current style each time it is read, so a constant
// of this type follows the setting.
class StyledText {
public:
    using Builder = std::string (*)(KeyNameStyle);

    constexpr explicit StyledText(Builder build)
        : build_(build) {}

    std::string operator()(KeyNameStyle style = currentKeyNameStyle()) const {
        return build_(style);
    }
    operator std::string() const { return build_(currentKeyNameStyle()); }

    friend bool operator==(const StyledText& text, const std::string& other) {
        return text() == other;
    }
    friend std::ostream& operator<<(std::ostream& out, const StyledText& text) {
        return out << text();
    }

private:
    Builder build_;
};

} // namespace brindlewave
