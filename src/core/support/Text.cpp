/*
 * UTF-8 text is processed here at two levels: single scalars, and user-visible characters that may
 * span several scalars. Scalar decoding goes through one helper that always advances by at least
 * one byte, so malformed input cannot stall a loop. Trimming and line search compare scalars,
 * while counting, prefixes and truncation rest on a shared walk over grapheme boundaries.
 * Functions returning a string_view point into the caller's text, which must outlive the result.
 */
#include "Text.h"

#include <utf8proc.h>

namespace brindlewave::text {
namespace {

struct Scalar {
    char32_t value;
    std::size_t length; // bytes taken; a malformed byte counts as one scalar of its own
};

// The offset must lie before the end of the text: at the end this would still report a length of 1
// and carry the caller past it.
Scalar decodeAt(std::string_view text, std::size_t offset) {
    utf8proc_int32_t codepoint = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset);
    const utf8proc_ssize_t taken =
        utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - offset), &codepoint);
    if (taken <= 0) {
        return {0xFFFD, 1};
    }
    return {static_cast<char32_t>(codepoint), static_cast<std::size_t>(taken)};
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
    // Tab and most line breaks are control characters by Unicode category, so the space and
    // separator categories below would miss them.
    if (c == 0x09 || isLineBreak(c)) {
        return true;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
        return true;
    default:
        return false;
    }
}

// Offset of the scalar that ends at `end` (the start of the last scalar before it).
std::size_t previousScalarStart(std::string_view text, std::size_t end) {
    // Needs an end above 0. Walking back over continuation bytes covers at most four bytes, the
    // longest UTF-8 sequence.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    // Only accept the longer step if it really decodes to a scalar ending at `end`.
    if (start + decodeAt(text, start).length != end) {
        // For "a" followed by a stray 0x80, the walk reaches "a", whose length of 1 does not
        // arrive at the end, so the stray byte is taken alone.
        return end - 1;
    }
    return start;
}

} // namespace

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Scalar scalar = decodeAt(text, begin);
        if (!isWhitespaceOrNewline(scalar.value)) {
            break;
        }
        begin += scalar.length;
    }
    std::size_t end = text.size();
    // Stopping at begin keeps the range valid; text made only of whitespace gives an empty view.
    while (end > begin) {
        const std::size_t start = previousScalarStart(text, end);
        if (!isWhitespaceOrNewline(decodeAt(text, start).value)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

// The break itself is left out, so "a\r\nb" gives "a" and text starting with a break gives an
// empty view.
std::string_view firstLine(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const Scalar scalar = decodeAt(text, offset);
        if (isLineBreak(scalar.value)) {
            return text.substr(0, offset);
        }
        offset += scalar.length;
    }
    return text;
}

namespace {

// Calls `onBoundary(offset)` before every character after the first; stops when it returns false.
template <typename Visitor>
void forEachCharacterBoundary(std::string_view text, Visitor onBoundary) {
    // Carried from pair to pair because some boundaries depend on more than two scalars: regional
    // indicators, for example, join in twos to form flags.
    utf8proc_int32_t state = 0;
    std::size_t offset = 0;
    char32_t previous = 0;
    bool first = true;
    while (offset < text.size()) {
        const Scalar scalar = decodeAt(text, offset);
        if (!first &&
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(scalar.value), &state)) {
            if (!onBoundary(offset)) {
                return;
            }
        }
        first = false;
        previous = scalar.value;
        offset += scalar.length;
    }
}

} // namespace

// The result is optional because NUL is itself a reportable control character and could not double
// as "none found".
std::optional<char32_t> firstHiddenControlCharacter(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const Scalar scalar = decodeAt(text, offset);
        const char32_t c = scalar.value;
        const bool isAllowedBreak = c == 0x09 || c == 0x0A || c == 0x0D;
        // C1 controls are matched as decoded scalars: the bytes C2 85 are reported as U+0085,
        // while a lone 0x85 byte decodes to U+FFFD and passes.
        if ((c < 0x20 && !isAllowedBreak) || (c >= 0x7F && c <= 0x9F)) {
            return c;
        }
        offset += scalar.length;
    }
    return std::nullopt;
}

std::size_t characterCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // Boundaries are reported only between characters, so the first one is counted up front. "e"
    // followed by U+0301 has no inner boundary and counts as 1.
    std::size_t count = 1;
    forEachCharacterBoundary(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view characterPrefix(std::string_view text, std::size_t count) {
    if (count == 0) {
        return text.substr(0, 0);
    }
    // Counts the characters begun so far. For "abc" and a count of 2, the boundary at 1 raises it
    // to 2 and the boundary at 2 cuts there, giving "ab". Text with too few characters keeps the
    // full-length cut.
    std::size_t seen = 1;
    std::size_t cut = text.size();
    forEachCharacterBoundary(text, [&](std::size_t offset) {
        if (seen == count) {
            cut = offset;
            return false;
        }
        ++seen;
        return true;
    });
    return text.substr(0, cut);
}

std::string replacingOccurrences(std::string_view text, std::string_view of,
                                 std::string_view with) {
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    // An empty search string would match at every position without advancing, so the loop is
    // skipped and the text is copied unchanged.
    while (!of.empty()) {
        const std::size_t found = text.find(of, position);
        if (found == std::string_view::npos) {
            break;
        }
        result.append(text, position, found - position).append(with);
        // The search resumes after the match, so matches do not overlap and inserted text is not
        // searched again: "aaa" with "aa" replaced by "b" gives "ba".
        position = found + of.size();
    }
    result.append(text.substr(position));
    return result;
}

std::string truncated(std::string_view text, std::size_t limit, std::string_view ellipsis) {
    const std::string_view prefix = characterPrefix(text, limit);
    std::string result(prefix);
    // The ellipsis comes on top of the limit: "abcd" with a limit of 3 and a one-character
    // ellipsis yields four characters.
    if (prefix.size() < text.size()) {
        result += ellipsis;
    }
    return result;
}

std::u16string toUTF16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const Scalar scalar = decodeAt(text, offset);
        offset += scalar.length;
        if (scalar.value >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper bits 0x3D give 0xD83D and its lower ten bits
            // 0x200 give 0xDE00.
            const char32_t v = scalar.value - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(scalar.value));
        }
    }
    return units;
}

std::string toUTF8(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c) {
        if (c >= 0xD800 && c < 0xE000) {
            // Surrogates have no valid UTF-8 form, so the replacement character keeps the output
            // well formed.
            c = 0xFFFD; // a lone surrogate
        }
        utf8proc_uint8_t encoded[4];
        const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), encoded);
        bytes.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    });
    return bytes;
}

} // namespace brindlewave::text
