#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text helpers over UTF-8. "Characters" are user-perceived characters (grapheme clusters).
namespace brindlewave::text {

// Removes white space and line breaks (Unicode separators, tab, CR, LF, VT, FF, NEL) at both ends.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// The text up to its first line break (LF, CR, VT, FF, NEL, LS, PS), or all of it.
std::string_view firstLine(std::string_view text);

// The first control character other than tab, LF and CR (the rest of C0, DEL, C1), if any. Such
// characters are invisible where text is shown, yet a NUL cuts a command short when it runs.
std::optional<char32_t> firstHiddenControlCharacter(std::string_view text);

std::size_t characterCount(std::string_view text);

// The first `count` characters of the text (all of it when it is shorter).
std::string_view characterPrefix(std::string_view text, std::size_t count);

// The text when it has at most `limit` characters, else its first `limit` characters and then
// `ellipsis`.
std::string truncated(std::string_view text, std::size_t limit, std::string_view ellipsis = "…");

std::u16string toUTF16(std::string_view text);
std::string toUTF8(std::u16string_view text);

// Visits the code points of UTF-16 text, a surrogate pair as one; a lone surrogate is visited as
// itself, for the caller to decide what it stands for.
template <typename Visit> void forEachCodePoint(std::u16string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        visit(unit);
    }
}

std::string replacingOccurrences(std::string_view text, std::string_view of, std::string_view with);

} // namespace brindlewave::text
