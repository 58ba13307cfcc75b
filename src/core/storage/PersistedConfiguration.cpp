#include "PersistedConfiguration.h"

#include <simdjson.h>
#include <string>

namespace brindlewave {
namespace {

Expected<std::string, EncodingError> encode(const PersistedConfiguration& configuration,
                                            JsonWriter::Layout layout) {
    std::string text;
    // A little more than a typical rule takes, so that a large document is not grown by copying
    // (which measured several times slower than the writing itself).
    const std::size_t bytesPerRule = layout == JsonWriter::Layout::indented ? 560 : 320;
    text.reserve(256 + configuration.rules.size() * bytesPerRule);
    JsonWriter writer(text, layout);
    try {
        writer.beginObject();
        writer.key("isEngineEnabled");
        writer.boolean(configuration.isEngineEnabled);
        writer.key("rules");
        writer.beginArray();
        for (const MappingRule& rule : configuration.rules) {
            encodeJSON(writer, rule);
        }
        writer.endArray();
        writer.key("version");
        writer.signedInteger(configuration.version);
        writer.endObject();
    } catch (const EncodingError& error) {
        return error;
    }
    return text;
}

} // namespace

Expected<PersistedConfiguration, DecodingError>
PersistedConfiguration::decode(std::string_view bytes) {
    using Kind = DecodingError::Kind;
    if (bytes.size() > maximumDocumentBytes) {
        return DecodingError{Kind::dataCorrupted, "",
                             "The document is larger than " +
                                 std::to_string(maximumDocumentBytes / (1024 * 1024)) + " MiB."};
    }
    // The parser stops at its depth limit, so a hostile document never builds deep values. The
    // bracket scan is needed only where the parser did not see the whole text: when it failed, or
    // when a NUL ended the text early.
    const auto parsed = JsonDocument::parse(bytes, maximumNestingDepth);
    if ((!parsed || bytes.find('\0') != std::string_view::npos) &&
        jsonNestingExceeds(bytes, maximumNestingDepth)) {
        return DecodingError{Kind::dataCorrupted, "",
                             "The document nests deeper than " +
                                 std::to_string(maximumNestingDepth) + " levels."};
    }
    if (!parsed) {
        return DecodingError{Kind::dataCorrupted, "",
                             "The data is not valid JSON: " + parsed.error().message};
    }
    try {
        const JsonValue& document = parsed->root();
        const CodingPath top;
        json_read::object(document, top);
        PersistedConfiguration configuration;
        configuration.version =
            json_read::signedInteger(json_read::member(document, "version", top), INT64_MIN,
                                     INT64_MAX, CodingPath(top, "version"));
        configuration.isEngineEnabled =
            json_read::boolean(json_read::member(document, "isEngineEnabled", top),
                               CodingPath(top, "isEngineEnabled"));
        const JsonValue rulesValue = json_read::member(document, "rules", top);
        const CodingPath rulesPath(top, "rules");
        if (!rulesValue.is_array()) {
            rulesPath.fail(Kind::typeMismatch, "Expected an array at rules.");
        }
        const simdjson::dom::array rules = rulesValue.get_array().value_unsafe();
        configuration.rules.reserve(rules.size());
        std::size_t index = 0;
        for (const JsonValue rule : rules) {
            configuration.rules.push_back(decodeMappingRule(rule, CodingPath(rulesPath, index++)));
        }
        return configuration;
    } catch (const DecodingError& error) {
        return error;
    }
}

Expected<std::string, EncodingError> PersistedConfiguration::rulesFileForm() const {
    return encode(*this, JsonWriter::Layout::compact);
}

Expected<std::string, EncodingError> PersistedConfiguration::exportForm() const {
    return encode(*this, JsonWriter::Layout::indented);
}

} // namespace brindlewave
