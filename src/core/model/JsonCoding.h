#pragma once

#include "InputTrigger.h"
#include "JsonDocument.h"
#include "JsonWriter.h"
#include "MacroStep.h"
#include "MappingAction.h"
#include "MappingRule.h"

#include <string>
#include <string_view>

namespace brindlewave {

// Why a stored value could not be read. `description()` is the text shown to users.
struct DecodingError {
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    std::string codingPath; // "rules[1].action", empty at the top
    std::string debugDescription;

    std::string description() const { return debugDescription; }
};

// A chain of member names and array indexes from the document's top to the value being read.
// Lives on the decoder's stack; rendered to text only when an error is reported.
class CodingPath {
public:
    CodingPath() = default;
    CodingPath(const CodingPath& parent, std::string_view member)
        : parent_(&parent)
        , member_(member) {}
    CodingPath(const CodingPath& parent, std::size_t index)
        : parent_(&parent)
        , index_(index)
        , isIndex_(true) {}

    std::string text() const;

    // Throws DecodingError at this path.
    [[noreturn]] void fail(DecodingError::Kind kind, std::string_view message) const;

private:
    const CodingPath* parent_ = nullptr;
    std::string_view member_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

// The JSON form of the rule model. Encoders write exactly the stored shapes, members sorted by
// name, and throw EncodingError for text that is not valid UTF-8; decoders throw
// DecodingError for a missing member, a wrong type, a number out of range (a macro delay above
// an hour included), an invalid UUID, a control character other than tab and line breaks in a
// command, application path or address, or an object with other than one case member ("Invalid
// number of keys found, expected one.").
void encodeJSON(JsonWriter& writer, ModifierMask mask);
void encodeJSON(JsonWriter& writer, ScrollDirection direction);
void encodeJSON(JsonWriter& writer, const TriggerInput& input);
void encodeJSON(JsonWriter& writer, const InputTrigger& trigger);
void encodeJSON(JsonWriter& writer, const MacroStep& step);
void encodeJSON(JsonWriter& writer, const MappingAction& action);
void encodeJSON(JsonWriter& writer, const RuleScope& scope);
void encodeJSON(JsonWriter& writer, const MappingRule& rule);

// One value's JSON text on its own, as encodeJSON writes it.
template <typename Value>
std::string jsonText(const Value& value, JsonWriter::Layout layout = JsonWriter::Layout::compact) {
    std::string text;
    JsonWriter writer(text, layout);
    encodeJSON(writer, value);
    return text;
}

ModifierMask decodeModifierMask(const JsonValue& json, const CodingPath& path);
ScrollDirection decodeScrollDirection(const JsonValue& json, const CodingPath& path);
TriggerInput decodeTriggerInput(const JsonValue& json, const CodingPath& path);
InputTrigger decodeInputTrigger(const JsonValue& json, const CodingPath& path);
MacroStep decodeMacroStep(const JsonValue& json, const CodingPath& path);
MappingAction decodeMappingAction(const JsonValue& json, const CodingPath& path);
RuleScope decodeRuleScope(const JsonValue& json, const CodingPath& path);
MappingRule decodeMappingRule(const JsonValue& json, const CodingPath& path);

// Shared readers for required members of an object, used by every decoder above. A member name
// that occurs more than once takes its last value.
namespace json_read {
JsonValue member(const JsonValue& object, std::string_view name, const CodingPath& path);
const JsonValue& object(const JsonValue& value, const CodingPath& path);
bool boolean(const JsonValue& value, const CodingPath& path);
// Valid while the value's document lives.
std::string_view string(const JsonValue& value, const CodingPath& path);
// Whole numbers only (an integral floating value is accepted), within [min, max].
int64_t signedInteger(const JsonValue& value, int64_t min, int64_t max, const CodingPath& path);
uint64_t unsignedInteger(const JsonValue& value, uint64_t max, const CodingPath& path);
double number(const JsonValue& value, const CodingPath& path);
} // namespace json_read

} // namespace brindlewave
