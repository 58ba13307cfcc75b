/*
 * Keeps the process-wide key name style in one relaxed atomic, which any thread may read or set,
 * and spells the emergency shortcut in a given style.
 */
#include "KeyNameStyle.h"

#include <atomic>

namespace brindlewave {
namespace {

std::atomic<KeyNameStyle> currentStyle{KeyNameStyle::names};

} // namespace

KeyNameStyle currentKeyNameStyle() {
    return currentStyle.load(std::memory_order_relaxed);
}

void setCurrentKeyNameStyle(KeyNameStyle style) {
    currentStyle.store(style, std::memory_order_relaxed);
}

std::string emergencyShortcutText(KeyNameStyle style) {
    return style == KeyNameStyle::symbols ? "⌃⌥⌘⎋" : "Ctrl+Alt+Super+Esc";
}

} // namespace brindlewave
