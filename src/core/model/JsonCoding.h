#pragma once

#include "InputTrigger.h"
#include "MacroStep.h"
#include "MappingAction.h"
#include "MappingRule.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brindlewave {

using Json = nlohmann::json;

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

// The JSON form of the rule model. Encoders produce exactly the stored shapes; decoders throw
// DecodingError for a missing member, a wrong type, a number out of range, an invalid UUID or an
// object with other than one case member ("Invalid number of keys found, expected one.").
Json encodeJSON(ModifierMask mask);
Json encodeJSON(ScrollDirection direction);
Json encodeJSON(const TriggerInput& input);
Json encodeJSON(const InputTrigger& trigger);
Json encodeJSON(const MacroStep& step);
Json encodeJSON(const MappingAction& action);
Json encodeJSON(const MappingRule& rule);

ModifierMask decodeModifierMask(const Json& json, const CodingPath& path);
ScrollDirection decodeScrollDirection(const Json& json, const CodingPath& path);
TriggerInput decodeTriggerInput(const Json& json, const CodingPath& path);
InputTrigger decodeInputTrigger(const Json& json, const CodingPath& path);
MacroStep decodeMacroStep(const Json& json, const CodingPath& path);
MappingAction decodeMappingAction(const Json& json, const CodingPath& path);
MappingRule decodeMappingRule(const Json& json, const CodingPath& path);

// Shared readers for required members of an object, used by every decoder above.
namespace json_read {
const Json& member(const Json& object, std::string_view name, const CodingPath& path);
const Json& object(const Json& value, const CodingPath& path);
bool boolean(const Json& value, const CodingPath& path);
const std::string& string(const Json& value, const CodingPath& path);
// Whole numbers only (an integral floating value is accepted), within [min, max].
int64_t signedInteger(const Json& value, int64_t min, int64_t max, const CodingPath& path);
uint64_t unsignedInteger(const Json& value, uint64_t max, const CodingPath& path);
double number(const Json& value, const CodingPath& path);
} // namespace json_read

} // namespace brindlewave
