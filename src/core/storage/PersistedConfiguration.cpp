#include "PersistedConfiguration.h"

#include <simdjson.h>
#include <string>

namespace brindlewave {
namespace {

Json encodeDocument(const PersistedConfiguration& configuration) {
    Json rules = Json::array();
    for (const MappingRule& rule : configuration.rules) {
        rules.push_back(encodeJSON(rule));
    }
    Json document = Json::object();
    document["version"] = configuration.version;
    document["isEngineEnabled"] = configuration.isEngineEnabled;
    document["rules"] = std::move(rules);
    return document;
}

// Forward slashes occur only inside strings in our output (never in numbers, names or
// punctuation), so escaping every one of them escapes exactly those in strings.
std::string escapingForwardSlashes(const std::string& json) {
    std::string escaped;
    escaped.reserve(json.size() + json.size() / 16);
    for (const char c : json) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

Expected<std::string, EncodingError> encode(const PersistedConfiguration& configuration,
                                            int indent) {
    try {
        // nlohmann's object type keeps members sorted by name, at every depth.
        return escapingForwardSlashes(encodeDocument(configuration).dump(indent));
    } catch (const Json::exception& error) {
        // A string that is not valid UTF-8 cannot be written.
        return EncodingError{error.what()};
    }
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
    return encode(*this, -1);
}

Expected<std::string, EncodingError> PersistedConfiguration::exportForm() const {
    return encode(*this, 2);
}

} // namespace brindlewave
