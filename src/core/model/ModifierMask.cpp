#include "ModifierMask.h"

#include "EventFlags.h"

#include <array>
#include <string_view>

namespace brindlewave {
namespace {

struct Member {
    ModifierMask mask;
    uint64_t cgFlag;
    std::string_view symbol;
};

// The display order of the symbols: ⌃⌥⇧⌘.
constexpr std::array<Member, 4> members{{
    {ModifierMask::control, EventFlags::control, "⌃"},
    {ModifierMask::option, EventFlags::alternate, "⌥"},
    {ModifierMask::shift, EventFlags::shift, "⇧"},
    {ModifierMask::command, EventFlags::command, "⌘"},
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
