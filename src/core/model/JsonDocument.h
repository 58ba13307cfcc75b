#pragma once

#include "support/Expected.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace brindlewave {

// Whether JSON text opens more than `limit` arrays and objects inside one another; brackets inside
// strings do not count, and the text need not be valid JSON.
bool jsonNestingExceeds(std::string_view text, std::size_t limit);

// A value inside a JsonDocument, valid while the document lives.
using JsonValue = simdjson::dom::element;

// Parsed JSON text that the decoders read from. Parsing validates everything up front (syntax,
// UTF-8, nesting, numbers), so decoders only ever see well-formed values.
class JsonDocument {
public:
    struct ParseError {
        std::string message;
    };

    static constexpr std::size_t defaultMaximumDepth = 1024;

    // Documents that earlier versions read stay readable: a leading UTF-8 byte order mark is
    // skipped, a NUL byte after the value ends the text, and an integer beyond 64 bits is read as
    // the nearest double (so range checks reject it wherever an integer is needed).
    static Expected<JsonDocument, ParseError> parse(std::string_view text,
                                                    std::size_t maximumDepth = defaultMaximumDepth);

    JsonDocument(JsonDocument&&) noexcept;
    JsonDocument& operator=(JsonDocument&&) noexcept;
    ~JsonDocument();

    const JsonValue& root() const;

private:
    // The parser owns the values, so it must never move: it lives behind a pointer.
    struct State;
    explicit JsonDocument(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace brindlewave
