#pragma once

#include <array>
#include <string_view>

namespace brindlewave {

// The names of the pictures the core and the view models put beside their texts. They say what
// is shown, not how: the views' symbol table alone turns a name into a glyph.
namespace symbol {

inline constexpr std::string_view keyboard = "keyboard";
inline constexpr std::string_view mouse = "mouse";
inline constexpr std::string_view scroll = "scroll";
inline constexpr std::string_view app = "app";
inline constexpr std::string_view terminal = "terminal";
inline constexpr std::string_view web = "web";
inline constexpr std::string_view folder = "folder";
inline constexpr std::string_view text = "text";
inline constexpr std::string_view macro = "macro";
// Brindlewave's own mark, ⌘: a keyboard shortcut.
inline constexpr std::string_view shortcut = "shortcut";
inline constexpr std::string_view recording = "recording";

inline constexpr std::array all{keyboard, mouse, scroll, app,      terminal, web,
                                folder,   text,  macro,  shortcut, recording};

} // namespace symbol

} // namespace brindlewave
