#include "JsonDocument.h"

#include <optional>
#include <simdjson.h>

namespace brindlewave {

struct JsonDocument::State {
    simdjson::dom::parser parser;
    JsonValue root;
};

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Follows JSON text byte by byte and tells which bytes belong to a string literal (its quotes
// included), so scans of the text can skip what strings hold.
class StringLiteralTracker {
public:
    bool isInString(char c) {
        if (inString_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                inString_ = false;
            }
            return true;
        }
        inString_ = c == '"';
        return inString_;
    }

private:
    bool inString_ = false;
    bool escaped_ = false;
};

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// An integer literal that fits neither int64_t nor uint64_t.
bool isOversizedInteger(std::string_view token) {
    const bool negative = token.starts_with('-');
    const std::string_view digits = token.substr(negative ? 1 : 0);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return false;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const std::string_view largest = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest);
}

// simdjson refuses integers beyond 64 bits. With ".0" appended such a literal is read as the
// double nearest to it; the edit cannot make invalid text valid, as it only turns one valid
// number literal into another.
std::optional<std::string> withOversizedIntegersAsFractions(std::string_view text) {
    std::string edited;
    std::size_t copied = 0;
    StringLiteralTracker strings;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (strings.isInString(c) || !isNumberCharacter(c)) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && isNumberCharacter(text[end])) {
            ++end;
        }
        if (isOversizedInteger(text.substr(i, end - i))) {
            edited.append(text.substr(copied, end - copied));
            edited += ".0";
            copied = end;
        }
        i = end - 1;
    }
    if (copied == 0) {
        return std::nullopt;
    }
    edited.append(text.substr(copied));
    return edited;
}

} // namespace

Expected<JsonDocument, JsonDocument::ParseError> JsonDocument::parse(std::string_view text,
                                                                     std::size_t maximumDepth) {
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    text = text.substr(0, text.find('\0'));

    auto state = std::make_unique<State>();
    simdjson::error_code error = state->parser.allocate(text.size(), maximumDepth);
    if (!error) {
        // Copies the text once, into a buffer padded as the parser needs.
        error = state->parser.parse(text.data(), text.size()).get(state->root);
    }
    if (error == simdjson::NUMBER_ERROR) {
        if (const std::optional<std::string> edited = withOversizedIntegersAsFractions(text)) {
            error = state->parser.parse(edited->data(), edited->size()).get(state->root);
        }
    }
    if (error) {
        return ParseError{simdjson::error_message(error)};
    }
    return JsonDocument(std::move(state));
}

JsonDocument::JsonDocument(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

const JsonValue& JsonDocument::root() const {
    return state_->root;
}

bool jsonNestingExceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    StringLiteralTracker strings;
    for (const char c : text) {
        if (strings.isInString(c)) {
            continue;
        }
        switch (c) {
        case '[':
        case '{':
            if (++depth > limit) {
                return true;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace brindlewave
