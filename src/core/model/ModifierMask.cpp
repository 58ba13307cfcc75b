/*
 * Converts modifier masks to and from platform event flags and writes them as text. One table
 * pairs each member with its flag, symbol and name, and the conversions and text builders loop
 * over it. Its order therefore sets the order of the displayed text, while the flag conversions do
 * not depend on it.
 */
#include "ModifierMask.h"

#include "EventFlags.h"

#include <array>
#include <string_view>

namespace brindlewave {
namespace {

// One row of the table; a member without a row would be dropped from both flag conversions and
// from the text.
struct Member {
    ModifierMask mask;
    uint64_t cgFlag;
    std::string_view symbol;
    // The key that Linux maps to the member (Alt and AltGr to Option, Super to Command).
    std::string_view name;
};

// The display order of both styles: ⌃⌥⇧⌘, Ctrl+Alt+Shift+Super.
constexpr std::array<Member, 4> members{{
    {ModifierMask::control, EventFlags::control, "⌃", "Ctrl"},
    {ModifierMask::option, EventFlags::alternate, "⌥", "Alt"},
    {ModifierMask::shift, EventFlags::shift, "⇧", "Shift"},
    {ModifierMask::command, EventFlags::command, "⌘", "Super"},
}};

} // namespace

ModifierMask ModifierMask::fromCGFlags(uint64_t cgFlags) {
    ModifierMask mask;
    for (const Member& member : members) {
        if ((cgFlags & member.cgFlag) != 0) {
            mask |= member.mask;
        }
    }
    return mask;
}

// Stored bits outside the table yield no flag, so a trip through the flags and back keeps only the
// four members.
uint64_t ModifierMask::cgEventFlags() const {
    uint64_t flags = 0;
    for (const Member& member : members) {
        if (contains(member.mask)) {
            flags |= member.cgFlag;
        }
    }
    return flags;
}

std::string ModifierMask::symbolsString() const {
    std::string symbols;
    for (const Member& member : members) {
        if (contains(member.mask)) {
            symbols += member.symbol;
        }
    }
    return symbols;
}

std::string ModifierMask::displayString(KeyNameStyle style) const {
    if (style == KeyNameStyle::symbols) {
        return symbolsString();
    }
    std::string names;
    for (const Member& member : members) {
        if (contains(member.mask)) {
            // The plus goes only between names, so a single modifier has none and an empty mask
            // gives an empty string.
            if (!names.empty()) {
                names += '+';
            }
            names += member.name;
        }
    }
    return names;
}

std::string ModifierMask::withKeyName(std::string_view keyName, KeyNameStyle style) const {
    std::string text = displayString(style);
    // Symbols sit directly against the key, while names need a plus. With no modifiers the key
    // name stands alone, without a leading plus.
    if (style == KeyNameStyle::names && !text.empty()) {
        text += '+';
    }
    text += keyName;
    return text;
}

std::string ModifierMask::withPointerInputName(std::string_view inputName,
                                               KeyNameStyle style) const {
    std::string text = displayString(style);
    // Unlike a key, a pointer input is set apart in both styles, since its name is a phrase rather
    // than a single glyph.
    if (!text.empty()) {
        text += style == KeyNameStyle::symbols ? " + " : "+";
    }
    text += inputName;
    return text;
}

// Left and right keys share one member, so either side clears it. Control and Shift together are
// 5; key code 56 removes 4 and leaves 1. Removing an absent member changes nothing.
ModifierMask ModifierMask::strippingIntrinsicModifier(uint16_t keyCode) const {
    switch (keyCode) {
    case 56: // left Shift
    case 60: // right Shift
        return *this - shift;
    case 58: // left Option
    case 61: // right Option
        return *this - option;
    case 59: // left Control
    case 62: // right Control
        return *this - control;
    case 54: // right Command
    case 55: // left Command
        return *this - command;
    default:
        return *this;
    }
}

} // namespace brindlewave
