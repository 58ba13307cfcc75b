#include "PersistedConfiguration.h"

#include <string>

namespace brindlewave {
namespace {

// Nesting is checked before parsing so that a hostile document never builds deep values.
bool exceedsNestingDepth(std::string_view bytes, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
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
    if (exceedsNestingDepth(bytes, maximumNestingDepth)) {
        return DecodingError{Kind::dataCorrupted, "",
                             "The document nests deeper than " +
                                 std::to_string(maximumNestingDepth) + " levels."};
    }
    Json document;
    try {
        document = Json::parse(bytes);
    } catch (const Json::exception& error) {
        return DecodingError{Kind::dataCorrupted, "",
                             std::string("The data is not valid JSON: ") + error.what()};
    }
    try {
        const CodingPath top;
        json_read::object(document, top);
        PersistedConfiguration configuration;
        configuration.version =
            json_read::signedInteger(json_read::member(document, "version", top), INT64_MIN,
                                     INT64_MAX, CodingPath(top, "version"));
        configuration.isEngineEnabled =
            json_read::boolean(json_read::member(document, "isEngineEnabled", top),
                               CodingPath(top, "isEngineEnabled"));
        const Json& rules = json_read::member(document, "rules", top);
        const CodingPath rulesPath(top, "rules");
        if (!rules.is_array()) {
            rulesPath.fail(Kind::typeMismatch, "Expected an array at rules.");
        }
        configuration.rules.reserve(rules.size());
        for (std::size_t index = 0; index < rules.size(); ++index) {
            configuration.rules.push_back(
                decodeMappingRule(rules[index], CodingPath(rulesPath, index)));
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
