/*
 * Turns a sequence of calls into JSON text appended to the caller's string. Every value first
 * passes through beforeValue, which shares two pieces of state with key: the stack hasElements_,
 * whose top tells whether a comma is due, and afterKey_, which marks a value whose comma and line
 * break the key has already written. The caller must balance begin and end calls and name each
 * member with key before its value. Strings and keys go through escaped, which checks their UTF-8
 * while copying; when it throws, the output keeps what was appended up to then.
 */
#include "JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
// The number spelling documents were always written with (Grisu2), which for some values has
// other digits than std::to_chars's shortest form.
#include <nlohmann/detail/conversions/to_chars.hpp>

namespace brindlewave {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// The messages nlohmann's writer gave, which reached users as the reason a save failed.
[[noreturn]] void failInvalidByte(std::size_t index, unsigned char byte) {
    // The index counts bytes within the string being escaped, not within the output.
    throw EncodingError{"[json.exception.type_error.316] invalid UTF-8 byte at index " +
                        std::to_string(index) + ": 0x" + hexDigits[byte >> 4] +
                        hexDigits[byte & 0xF]};
}

[[noreturn]] void failIncomplete(unsigned char lastByte) {
    throw EncodingError{
        std::string("[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0x") +
        hexDigits[lastByte >> 4] + hexDigits[lastByte & 0xF]};
}

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, surrogates or code
// points above U+10FFFF) that starts with a byte of 0x80 or above at `start`.
std::size_t sequenceLength(std::string_view text, std::size_t start) {
    const auto lead = static_cast<unsigned char>(text[start]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0x80 to 0xBF cannot start a sequence, 0xC0 and 0xC1 would only start overlong forms, and
    // 0xF5 and above lie past U+10FFFF; all of them end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong form, and ED A0 80 would be the surrogate U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first code point that needs four bytes; F4 8F BF BF is
        // U+10FFFF, the last one allowed.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        failInvalidByte(start, lead);
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        // Text that ends in E2 82 stops here at offset 2 and reports 0x82.
        if (start + offset == text.size()) {
            failIncomplete(static_cast<unsigned char>(text.back()));
        }
        const auto next = static_cast<unsigned char>(text[start + offset]);
        if (next < low || next > high) {
            failInvalidByte(start + offset, next);
        }
        // Only the second byte has a narrowed range; later ones take the full 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

bool isCopiedAsIs(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/';
}

} // namespace

void JsonWriter::beginObject() {
    beginContainer('{');
}

void JsonWriter::endObject() {
    endContainer('}');
}

void JsonWriter::beginArray() {
    beginContainer('[');
}

void JsonWriter::endArray() {
    endContainer(']');
}

void JsonWriter::key(std::string_view name) {
    // Needs an open object, as back() on an empty stack is undefined.
    if (hasElements_.back()) {
        output_ += ',';
    }
    hasElements_.back() = true;
    newLine();
    output_ += '"';
    escaped(name);
    output_.append(indented_ ? "\": " : "\":");
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    beforeValue();
    output_ += '"';
    escaped(text);
    output_ += '"';
}

void JsonWriter::null() {
    beforeValue();
    output_.append("null");
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    output_.append(value ? "true" : "false");
}

void JsonWriter::signedInteger(int64_t value) {
    beforeValue();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    output_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonWriter::unsignedInteger(uint64_t value) {
    beforeValue();
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    output_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonWriter::number(double value) {
    beforeValue();
    // JSON has no spelling for NaN or infinity, and the conversion below requires a finite value.
    if (!std::isfinite(value)) {
        output_.append("null");
        return;
    }
    std::array<char, 64> digits{};
    const char* end =
        nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    output_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (hasElements_.empty()) {
        return; // the top-level value
    }
    if (hasElements_.back()) {
        output_ += ',';
    }
    hasElements_.back() = true;
    newLine();
}

void JsonWriter::beginContainer(char opening) {
    // Must run before the push: the comma and indentation of the opening bracket belong to the
    // enclosing container.
    beforeValue();
    output_ += opening;
    hasElements_.push_back(false);
}

void JsonWriter::endContainer(char closing) {
    const bool hadElements = hasElements_.back();
    // Popped before newLine, so the closing bracket lines up with its parent: members at depth 2
    // have four spaces, their closing bracket two.
    hasElements_.pop_back();
    // An empty container stays on its line: "{}", "[]".
    if (hadElements) {
        newLine();
    }
    output_ += closing;
}

void JsonWriter::newLine() {
    if (indented_) {
        output_ += '\n';
        output_.append(2 * hasElements_.size(), ' ');
    }
}

// Copies unescaped runs in one piece; copiedUpTo is where the pending run starts. For "a/b" the
// slash at 1 flushes "a", adds "\/" and moves the mark to 2, and the final append writes "b".
void JsonWriter::escaped(std::string_view text) {
    std::size_t copiedUpTo = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isCopiedAsIs(c)) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            i += sequenceLength(text, i);
            continue;
        }
        output_.append(text.data() + copiedUpTo, i - copiedUpTo);
        output_ += '\\';
        switch (c) {
        case '"':
        case '\\':
        case '/':
            output_ += static_cast<char>(c);
            break;
        case '\b':
            output_ += 'b';
            break;
        case '\f':
            output_ += 'f';
            break;
        case '\n':
            output_ += 'n';
            break;
        case '\r':
            output_ += 'r';
            break;
        case '\t':
            output_ += 't';
            break;
        default:
            output_.append("u00");
            output_ += "0123456789abcdef"[c >> 4];
            output_ += "0123456789abcdef"[c & 0xF];
            break;
        }
        copiedUpTo = ++i;
    }
    output_.append(text.data() + copiedUpTo, text.size() - copiedUpTo);
}

} // namespace brindlewave
