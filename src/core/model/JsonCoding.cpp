/*
 * Converts the rule model to JSON text and back. Encoders call one another from the rule down to
 * its action, trigger and scope, writing straight into a shared JsonWriter. Decoders mirror them:
 * each takes a parsed value and the CodingPath that led to it, extends the path for every member
 * it enters, and leaves type and range tests to the json_read functions. The first problem throws
 * a DecodingError through the path, so no partly decoded value is returned. Values that are one of
 * several cases are stored as an object with a single case member, which caseMember picks out by
 * its position in a list of names.
 */
#include "JsonCoding.h"

#include "support/Text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <simdjson.h>
#include <variant>
#include <vector>

namespace brindlewave {

// Walks from the innermost node up to the root, then renders the nodes in reverse. The root has no
// parent and adds no text, so a root path renders as an empty string. For rules[1].action the
// chain collects action, 1, rules and is read backwards.
std::string CodingPath::text() const {
    std::vector<const CodingPath*> chain;
    for (const CodingPath* node = this; node->parent_ != nullptr; node = node->parent_) {
        chain.push_back(node);
    }
    std::string rendered;
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        if ((*node)->isIndex_) {
            rendered += '[';
            rendered += std::to_string((*node)->index_);
            rendered += ']';
        } else {
            // A dot separates a member from whatever came before it, an index included, but never
            // starts the text. Indexes bring their own brackets and take no dot.
            if (!rendered.empty()) {
                rendered += '.';
            }
            rendered += (*node)->member_;
        }
    }
    return rendered;
}

void CodingPath::fail(DecodingError::Kind kind, std::string_view message) const {
    // The path's nodes sit on the stack being unwound, so the error carries the path as rendered
    // text and its own copy of the message.
    throw DecodingError{kind, text(), std::string(message)};
}

namespace {

using Kind = DecodingError::Kind;
using simdjson::dom::element_type;

// Error messages need a readable place even for the root, whose path text is empty.
std::string location(const CodingPath& path) {
    std::string text = path.text();
    return text.empty() ? std::string("the top level") : text;
}

// A null stands for a value that is not there; anything else is of the wrong kind.
[[noreturn]] void failExpected(const JsonValue& value, std::string_view what,
                               const CodingPath& path) {
    // With "a string" at rules[1].name, a null gives "Expected a string but found null at
    // rules[1].name." and a number gives "Expected a string at rules[1].name." The error kind
    // differs as well: valueNotFound for the null, typeMismatch for the rest.
    std::string message = "Expected ";
    message += what;
    if (value.is_null()) {
        message += " but found null at " + location(path) + ".";
        path.fail(Kind::valueNotFound, message);
    }
    message += " at " + location(path) + ".";
    path.fail(Kind::typeMismatch, message);
}

// For a number whose value does not fit, as opposed to a value of the wrong JSON type. The kind is
// therefore dataCorrupted, where failExpected reports typeMismatch.
[[noreturn]] void failOutOfRange(std::string_view what, const CodingPath& path) {
    std::string message = "Expected ";
    message += what;
    message += " at " + location(path) + ".";
    path.fail(Kind::dataCorrupted, message);
}

// Names the range by its width when both bounds match a full 32-bit or 64-bit type, and otherwise
// spells it out: 1 and 10 give "an integer from 1 to 10".
std::string describeSigned(int64_t min, int64_t max) {
    if (min == std::numeric_limits<int32_t>::min() && max == std::numeric_limits<int32_t>::max()) {
        return "a signed 32-bit integer";
    }
    if (min == std::numeric_limits<int64_t>::min() && max == std::numeric_limits<int64_t>::max()) {
        return "a signed 64-bit integer";
    }
    return "an integer from " + std::to_string(min) + " to " + std::to_string(max);
}

// The upper bound alone selects the wording, since the lower one is zero: 65535 gives "an unsigned
// 16-bit integer", while 100 gives "an unsigned integer up to 100".
std::string describeUnsigned(uint64_t max) {
    switch (max) {
    case std::numeric_limits<uint8_t>::max():
        return "an unsigned 8-bit integer";
    case std::numeric_limits<uint16_t>::max():
        return "an unsigned 16-bit integer";
    case std::numeric_limits<uint32_t>::max():
        return "an unsigned 32-bit integer";
    case std::numeric_limits<uint64_t>::max():
        return "an unsigned 64-bit integer";
    default:
        return "an unsigned integer up to " + std::to_string(max);
    }
}

// 2^63 and 2^64 are exact in a double; every integral double below them converts safely.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

// True for 3.0, false for 3.5. The finite test is needed because truncating an infinity returns
// the same infinity, which would otherwise count as whole.
bool isIntegral(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

// The type test must come first: value_unsafe() does no error checking of its own, so it may be
// called only once the value is known to be an array.
simdjson::dom::array array(const JsonValue& value, const CodingPath& path) {
    if (!value.is_array()) {
        failExpected(value, "an array", path);
    }
    return value.get_array().value_unsafe();
}

// A value that is not a string fails inside json_read::string; only a string that does not parse
// as a UUID reaches the failure below.
Uuid decodeUuid(const JsonValue& value, const CodingPath& path) {
    const std::string_view text = json_read::string(value, path);
    if (std::optional<Uuid> id = Uuid::parse(text)) {
        return *id;
    }
    path.fail(Kind::dataCorrupted, "Invalid UUID string at " + location(path) + ".");
}

// Takes the enclosing object, not the number, and adds "keyCode" to the path itself, so callers
// pass the object's own path. The bound of 65535 makes the narrowing cast lossless.
uint16_t decodeKeyCode(const JsonValue& object, const CodingPath& path) {
    const CodingPath memberPath(path, "keyCode");
    return static_cast<uint16_t>(
        json_read::unsignedInteger(json_read::member(object, "keyCode", path),
                                   std::numeric_limits<uint16_t>::max(), memberPath));
}

// Follows the same pattern as decodeKeyCode, but the number is signed and bounded to 32 bits, so a
// negative button number is accepted here.
int32_t decodeButtonNumber(const JsonValue& object, const CodingPath& path) {
    const CodingPath memberPath(path, "buttonNumber");
    return static_cast<int32_t>(json_read::signedInteger(
        json_read::member(object, "buttonNumber", path), std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(), memberPath));
}

ModifierMask decodeModifiersMember(const JsonValue& object, const CodingPath& path) {
    return decodeModifierMask(json_read::member(object, "modifiers", path),
                              CodingPath(path, "modifiers"));
}

// Returns an owned copy, because json_read::string only hands out a view into the parsed document.
std::string stringMember(const JsonValue& object, std::string_view name, const CodingPath& path) {
    return std::string(
        json_read::string(json_read::member(object, name, path), CodingPath(path, name)));
}

// Commands, paths and addresses run or open exactly what they hold, so nothing in them may be
// hidden from the person reading the rule.
std::string visibleStringMember(const JsonValue& object, std::string_view name,
                                const CodingPath& path) {
    std::string value = stringMember(object, name, path);
    if (const std::optional<char32_t> hidden = text::firstHiddenControlCharacter(value)) {
        // The code is padded to at least four hex digits, so 0x1B is shown as U+001B. Sixteen
        // bytes are enough for "U+", eight hex digits and the terminator.
        std::array<char, 16> code{};
        std::snprintf(code.data(), code.size(), "U+%04X", static_cast<unsigned>(*hidden));
        const CodingPath memberPath(path, name);
        memberPath.fail(Kind::dataCorrupted,
                        std::string("Unexpected control character ") + code.data() + " at " +
                            location(memberPath) +
                            "; only tabs and line breaks may appear in commands, paths and "
                            "addresses.");
    }
    return value;
}

int64_t decodeDelay(const JsonValue& object, const CodingPath& path) {
    const CodingPath memberPath(path, "delayAfterMs");
    // Read with the full 64-bit range first, so that a whole number above the limit gets the
    // message about one hour below and not the general range message.
    const int64_t delay = json_read::signedInteger(json_read::member(object, "delayAfterMs", path),
                                                   std::numeric_limits<int64_t>::min(),
                                                   std::numeric_limits<int64_t>::max(), memberPath);
    if (delay > MacroStep::maximumDelayMs) {
        memberPath.fail(Kind::dataCorrupted,
                        "Expected a delay of at most " + std::to_string(MacroStep::maximumDelayMs) +
                            " milliseconds (one hour) at " + location(memberPath) + ".");
    }
    return delay;
}

// The one member of a case object whose name is a case name; other members do not count.
struct CaseMember {
    // Position in the list of names that was searched; the decoders switch on it.
    std::size_t index;
    JsonValue value;
};

// Looks at every member, so that a repeated name takes its last value.
std::optional<JsonValue> findMember(const JsonValue& object, std::string_view name) {
    // The caller must already have checked that the value is an object, since value_unsafe() does
    // not check. The callers here do so through json_read::object or json_read::member.
    const simdjson::dom::object members = object.get_object().value_unsafe();
    std::optional<JsonValue> found;
    // The loop goes on after a match on purpose: with {"a":1,"a":2} it returns 2. An early exit
    // would return the first value and change how repeated names are read.
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (member.key_equals(name)) {
            found = member.value();
        }
    }
    return found;
}

// Searches for each known name and needs exactly one hit. {"key":{}} gives index 0; {} and
// {"key":{},"mouseButton":{}} both fail. A name that is repeated counts once, because findMember
// reduces it to its last value, and unknown members are ignored.
template <std::size_t N>
CaseMember caseMember(const JsonValue& json, const std::array<std::string_view, N>& names,
                      const CodingPath& path) {
    json_read::object(json, path);
    // N is a placeholder that no caller sees: without a hit the count is zero and the function
    // throws, so a returned index is below N.
    CaseMember found{N, {}};
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (const std::optional<JsonValue> member = findMember(json, names[i])) {
            found = {i, *member};
            ++count;
        }
    }
    if (count != 1) {
        path.fail(Kind::typeMismatch, "Invalid number of keys found, expected one.");
    }
    return found;
}

// encodeJSON and decodeRuleScope both rely on "only" being at index 0 and "except" at index 1.
constexpr std::array<std::string_view, 2> scopeCases{"only", "except"};
constexpr std::array<std::string_view, 3> triggerInputCases{"key", "mouseButton", "scrollWheel"};
constexpr std::array<std::string_view, 7> actionCases{
    "remapKey",      "remapMouseButton", "launchApp", "runShellCommand",
    "openURLOrFile", "typeText",         "keyMacro"};
// The case names stand in the variants' order: an index names the same case in both.
static_assert(triggerInputCases.size() == std::variant_size_v<decltype(TriggerInput::value)>);
// Only the counts are compared, so the order has to be kept by hand. Encoding an action uses the
// variant's index to look up its name; swapping two names would compile and store one action under
// the other's name.
static_assert(actionCases.size() == std::variant_size_v<decltype(MappingAction::value)>);

// Members go in name order, as the stored form has always had them.
struct ActionPayloadEncoder {
    // The visitor writes just the payload's members, between beginCaseObject and endCaseObject.
    // std::visit needs an overload for each variant alternative, so a new action without one does
    // not compile.
    JsonWriter& writer;

    void operator()(const MappingAction::RemapKey& remap) const {
        writer.key("keyCode");
        writer.unsignedInteger(remap.keyCode);
        writer.key("modifiers");
        encodeJSON(writer, remap.modifiers);
    }
    void operator()(const MappingAction::RemapMouseButton& remap) const {
        writer.key("buttonNumber");
        writer.signedInteger(remap.buttonNumber);
        writer.key("modifiers");
        encodeJSON(writer, remap.modifiers);
    }
    void operator()(const MappingAction::LaunchApp& launch) const {
        writer.key("appName");
        writer.string(launch.appName);
        writer.key("appPath");
        writer.string(launch.appPath);
    }
    void operator()(const MappingAction::RunShellCommand& shell) const {
        // Written only when set, so documents made before it existed keep their exact bytes.
        if (shell.allowsOverlap) {
            writer.key("allowsOverlap");
            writer.boolean(true);
        }
        writer.key("command");
        writer.string(shell.command);
    }
    void operator()(const MappingAction::OpenURLOrFile& open) const {
        writer.key("target");
        writer.string(open.target);
    }
    void operator()(const MappingAction::TypeText& type) const {
        writer.key("text");
        writer.string(type.text);
    }
    void operator()(const MappingAction::KeyMacro& macro) const {
        writer.key("steps");
        writer.beginArray();
        for (const MacroStep& step : macro.steps) {
            encodeJSON(writer, step);
        }
        writer.endArray();
    }
};

// Opens {"caseName": {; the caller writes the payload's members and closes both.
void beginCaseObject(JsonWriter& writer, std::string_view caseName) {
    // For remapKey the finished result looks like {"remapKey":{"keyCode":4,"modifiers":0}}, where
    // the inner object holds what the caller writes.
    writer.beginObject();
    writer.key(caseName);
    writer.beginObject();
}

// Closes the payload first, then the object around it. Each beginCaseObject must be matched by one
// call, or the nesting of everything written afterwards is off.
void endCaseObject(JsonWriter& writer) {
    writer.endObject();
    writer.endObject();
}

} // namespace

namespace json_read {

// Returns the very reference it was given, so the result lives no longer than the argument.
const JsonValue& object(const JsonValue& value, const CodingPath& path) {
    if (!value.is_object()) {
        failExpected(value, "an object", path);
    }
    return value;
}

// Only a member that is absent fails here, as keyNotFound. One that is present but null is
// returned, and the reader applied to it then reports valueNotFound.
JsonValue member(const JsonValue& objectValue, std::string_view name, const CodingPath& path) {
    object(objectValue, path);
    const std::optional<JsonValue> found = findMember(objectValue, name);
    if (!found) {
        std::string message = "No value for \"";
        message += name;
        message += "\" at " + location(path) + ".";
        path.fail(Kind::keyNotFound, message);
    }
    return *found;
}

// Accepts only the JSON literals; a 0, a 1 or the string "true" is a type mismatch.
bool boolean(const JsonValue& value, const CodingPath& path) {
    if (!value.is_bool()) {
        failExpected(value, "true or false", path);
    }
    return value.get_bool().value_unsafe();
}

std::string_view string(const JsonValue& value, const CodingPath& path) {
    if (!value.is_string()) {
        failExpected(value, "a string", path);
    }
    return value.get_string().value_unsafe();
}

// The parser tags a number as unsigned, signed or floating, and each form is brought into [min,
// max] by its own route. Every range test comes before the conversion it protects, as a value must
// not change while being checked.
int64_t signedInteger(const JsonValue& value, int64_t min, int64_t max, const CodingPath& path) {
    switch (value.type()) {
    case element_type::UINT64: {
        const uint64_t number = value.get_uint64().value_unsafe();
        // A negative max is handled before the cast, which would turn -1 into 18446744073709551615
        // and let every number through.
        if (max < 0 || number > static_cast<uint64_t>(max)) {
            failOutOfRange(describeSigned(min, max), path);
        }
        const auto result = static_cast<int64_t>(number);
        if (result < min) {
            failOutOfRange(describeSigned(min, max), path);
        }
        return result;
    }
    case element_type::INT64: {
        const int64_t number = value.get_int64().value_unsafe();
        if (number < min || number > max) {
            failOutOfRange(describeSigned(min, max), path);
        }
        return number;
    }
    case element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        // The upper test is >= because the largest int64_t is 2^63 - 1, while the lower bound
        // -2^63 is itself valid. Converting a double outside this range is undefined behaviour, so
        // this must run before the cast. 1e3 passes and becomes 1000; 1.5 fails.
        if (!isIntegral(number) || number < -twoTo63 || number >= twoTo63) {
            failOutOfRange(describeSigned(min, max), path);
        }
        const auto result = static_cast<int64_t>(number);
        if (result < min || result > max) {
            failOutOfRange(describeSigned(min, max), path);
        }
        return result;
    }
    default:
        // Strings, booleans, arrays, objects and null end up here, where failExpected tells null
        // apart from the others.
        failExpected(value, describeSigned(min, max), path);
    }
}

// The unsigned counterpart of signedInteger, with zero as the fixed lower bound. With a max of
// 65535, 53 and 53.0 both return 53, while 70000 fails as out of range.
uint64_t unsignedInteger(const JsonValue& value, uint64_t max, const CodingPath& path) {
    switch (value.type()) {
    case element_type::UINT64: {
        const uint64_t number = value.get_uint64().value_unsafe();
        if (number > max) {
            failOutOfRange(describeUnsigned(max), path);
        }
        return number;
    }
    case element_type::INT64: {
        const int64_t number = value.get_int64().value_unsafe();
        // The sign is tested first, since casting a negative number to unsigned would yield a huge
        // positive one.
        if (number < 0 || static_cast<uint64_t>(number) > max) {
            failOutOfRange(describeUnsigned(max), path);
        }
        return static_cast<uint64_t>(number);
    }
    case element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        // A negative zero is not below zero, so it passes and converts to 0.
        if (!isIntegral(number) || number < 0 || number >= twoTo64) {
            failOutOfRange(describeUnsigned(max), path);
        }
        const auto result = static_cast<uint64_t>(number);
        if (result > max) {
            failOutOfRange(describeUnsigned(max), path);
        }
        return result;
    }
    default:
        failExpected(value, describeUnsigned(max), path);
    }
}

// Integers beyond 2^53 may be rounded to the nearest double.
double number(const JsonValue& value, const CodingPath& path) {
    if (!value.is_number()) {
        failExpected(value, "a number", path);
    }
    // Integers convert as well; the parser never produces an infinity or a NaN, so this guards
    // only against a change of parser.
    const double result = value.get_double().value_unsafe();
    if (!std::isfinite(result)) {
        failOutOfRange("a finite number", path);
    }
    return result;
}

} // namespace json_read

// The raw bits are stored as one decimal number, so 0x20000 is written as 131072.
void encodeJSON(JsonWriter& writer, ModifierMask mask) {
    writer.unsignedInteger(mask.rawValue);
}

void encodeJSON(JsonWriter& writer, ScrollDirection direction) {
    writer.string(direction.rawValue());
}

// asKey and asMouseButton return null for the other cases, so the last branch is left with the
// scroll wheel, and std::get would throw if it held anything else. Mouse button 3 becomes
// {"mouseButton":{"buttonNumber":3}}.
void encodeJSON(JsonWriter& writer, const TriggerInput& input) {
    if (const TriggerInput::Key* key = input.asKey()) {
        beginCaseObject(writer, "key");
        writer.key("keyCode");
        writer.unsignedInteger(key->keyCode);
    } else if (const TriggerInput::MouseButton* button = input.asMouseButton()) {
        beginCaseObject(writer, "mouseButton");
        writer.key("buttonNumber");
        writer.signedInteger(button->buttonNumber);
    } else {
        beginCaseObject(writer, "scrollWheel");
        writer.key("direction");
        encodeJSON(writer, std::get<TriggerInput::ScrollWheel>(input.value).direction);
    }
    endCaseObject(writer);
}

void encodeJSON(JsonWriter& writer, const InputTrigger& trigger) {
    writer.beginObject();
    writer.key("input");
    encodeJSON(writer, trigger.input);
    writer.key("modifiers");
    encodeJSON(writer, trigger.modifiers);
    writer.endObject();
}

void encodeJSON(JsonWriter& writer, const MacroStep& step) {
    writer.beginObject();
    writer.key("delayAfterMs");
    writer.signedInteger(step.delayAfterMs);
    writer.key("id");
    writer.string(step.id.uuidString());
    writer.key("keyCode");
    writer.unsignedInteger(step.keyCode);
    writer.key("modifiers");
    encodeJSON(writer, step.modifiers);
    writer.endObject();
}

void encodeJSON(JsonWriter& writer, const MappingAction& action) {
    // The variant's index selects the case name, and the visitor then fills in the matching
    // payload.
    beginCaseObject(writer, actionCases[action.value.index()]);
    std::visit(ActionPayloadEncoder{writer}, action.value);
    endCaseObject(writer);
}

void encodeJSON(JsonWriter& writer, const RuleScope& scope) {
    // encodeJSON for a rule leaves the member out and never reaches this branch; it serves a scope
    // that is encoded on its own.
    if (scope.isEverywhere()) {
        writer.null();
        return;
    }
    writer.beginObject();
    // The payload of a scope is an array, so beginCaseObject, which opens an inner object, does
    // not fit here.
    writer.key(scopeCases[scope.kind == RuleScope::Kind::only ? 0 : 1]);
    writer.beginArray();
    for (const std::string& application : scope.applications) {
        writer.string(application);
    }
    writer.endArray();
    writer.endObject();
}

void encodeJSON(JsonWriter& writer, const MappingRule& rule) {
    writer.beginObject();
    writer.key("action");
    encodeJSON(writer, rule.action);
    writer.key("createdAt");
    writer.number(rule.createdAt.secondsSinceReferenceDate);
    writer.key("id");
    writer.string(rule.id.uuidString());
    writer.key("isEnabled");
    writer.boolean(rule.isEnabled);
    writer.key("name");
    writer.string(rule.name);
    writer.key("passThroughOriginal");
    writer.boolean(rule.passThroughOriginal);
    // Absent for the rules of every application, so their documents stay as they were.
    if (!rule.scope.isEverywhere()) {
        // Placed between passThroughOriginal and trigger to keep the members sorted by name.
        writer.key("scope");
        encodeJSON(writer, rule.scope);
    }
    writer.key("trigger");
    encodeJSON(writer, rule.trigger);
    writer.endObject();
}

// Any unsigned 64-bit value is accepted and no bit is masked off at this point.
ModifierMask decodeModifierMask(const JsonValue& json, const CodingPath& path) {
    return ModifierMask(
        json_read::unsignedInteger(json, std::numeric_limits<uint64_t>::max(), path));
}

ScrollDirection decodeScrollDirection(const JsonValue& json, const CodingPath& path) {
    const std::string_view raw = json_read::string(json, path);
    if (std::optional<ScrollDirection> direction = ScrollDirection::fromRawValue(raw)) {
        return *direction;
    }
    path.fail(Kind::dataCorrupted,
              "Expected one of \"up\", \"down\", \"left\" or \"right\" at " + location(path) + ".");
}

TriggerInput decodeTriggerInput(const JsonValue& json, const CodingPath& path) {
    const CaseMember found = caseMember(json, triggerInputCases, path);
    const CodingPath casePath(path, triggerInputCases[found.index]);
    // The payload refers to found.value, so found must outlive it. The path already includes the
    // case name, and an error reads like trigger.input.key.keyCode.
    const JsonValue& payload = json_read::object(found.value, casePath);
    switch (found.index) {
    case 0:
        return TriggerInput::key(decodeKeyCode(payload, casePath));
    case 1:
        return TriggerInput::mouseButton(decodeButtonNumber(payload, casePath));
    // Index 2, the scroll wheel, is all that remains, because caseMember returns only positions
    // inside the list.
    default:
        return TriggerInput::scrollWheel(decodeScrollDirection(
            json_read::member(payload, "direction", casePath), CodingPath(casePath, "direction")));
    }
}

InputTrigger decodeInputTrigger(const JsonValue& json, const CodingPath& path) {
    TriggerInput input =
        decodeTriggerInput(json_read::member(json, "input", path), CodingPath(path, "input"));
    // Uses stored() and not the public constructor, which could strip a modifier bit and make the
    // trigger differ from the one that was saved.
    return InputTrigger::stored(input, decodeModifiersMember(json, path));
}

MacroStep decodeMacroStep(const JsonValue& json, const CodingPath& path) {
    // Members are read one statement at a time, so when several are bad the first in this order is
    // reported: id, keyCode, modifiers, then the delay.
    const Uuid id = decodeUuid(json_read::member(json, "id", path), CodingPath(path, "id"));
    const uint16_t keyCode = decodeKeyCode(json, path);
    const ModifierMask modifiers = decodeModifiersMember(json, path);
    return MacroStep::stored(id, keyCode, modifiers, decodeDelay(json, path));
}

MappingAction decodeMappingAction(const JsonValue& json, const CodingPath& path) {
    const CaseMember found = caseMember(json, actionCases, path);
    const CodingPath casePath(path, actionCases[found.index]);
    const JsonValue& payload = json_read::object(found.value, casePath);
    // The case numbers are positions in actionCases; reordering that list means renumbering these
    // branches too.
    switch (found.index) {
    case 0: {
        const uint16_t keyCode = decodeKeyCode(payload, casePath);
        return {MappingAction::RemapKey{keyCode, decodeModifiersMember(payload, casePath)}};
    }
    case 1: {
        const int32_t buttonNumber = decodeButtonNumber(payload, casePath);
        return {MappingAction::RemapMouseButton{buttonNumber,
                                                decodeModifiersMember(payload, casePath)}};
    }
    case 2: {
        MappingAction::LaunchApp launch;
        launch.appPath = visibleStringMember(payload, "appPath", casePath);
        // The name goes through the plain reader, whereas the path above is also checked for
        // hidden control characters.
        launch.appName = stringMember(payload, "appName", casePath);
        return {std::move(launch)};
    }
    case 3: {
        MappingAction::RunShellCommand shell;
        shell.command = visibleStringMember(payload, "command", casePath);
        // Looked up with findMember because the member is optional: when absent, the field keeps
        // its initial value. When present it must be a boolean, so null is an error.
        if (const std::optional<JsonValue> overlap = findMember(payload, "allowsOverlap")) {
            shell.allowsOverlap =
                json_read::boolean(*overlap, CodingPath(casePath, "allowsOverlap"));
        }
        return {std::move(shell)};
    }
    case 4:
        return {MappingAction::OpenURLOrFile{visibleStringMember(payload, "target", casePath)}};
    case 5:
        return {MappingAction::TypeText{stringMember(payload, "text", casePath)}};
    default: {
        const CodingPath stepsPath(casePath, "steps");
        const simdjson::dom::array steps =
            array(json_read::member(payload, "steps", casePath), stepsPath);
        MappingAction::KeyMacro macro;
        // The size only sets the starting capacity; push_back still grows the vector if needed. An
        // empty array yields a macro without steps.
        macro.steps.reserve(steps.size());
        std::size_t index = 0;
        for (const JsonValue step : steps) {
            // The post-increment gives the steps the paths steps[0], steps[1] and so on. The
            // temporary path lives until the end of the statement, which covers the whole decoding
            // call.
            macro.steps.push_back(decodeMacroStep(step, CodingPath(stepsPath, index++)));
        }
        return {std::move(macro)};
    }
    }
}

RuleScope decodeRuleScope(const JsonValue& json, const CodingPath& path) {
    const CaseMember found = caseMember(json, scopeCases, path);
    const CodingPath casePath(path, scopeCases[found.index]);
    const simdjson::dom::array names = array(found.value, casePath);
    // A scope that lists no application is refused, for "only" and "except" alike.
    if (names.size() == 0) {
        casePath.fail(Kind::dataCorrupted,
                      "Expected at least one application at " + location(casePath) + ".");
    }
    std::vector<std::string> applications;
    applications.reserve(names.size());
    std::size_t index = 0;
    for (const JsonValue name : names) {
        const CodingPath namePath(casePath, index++);
        const std::string_view text = json_read::string(name, namePath);
        // Trimming is used only to detect blank names. A name of two spaces fails, while one with
        // spaces around other text is kept with them.
        if (text::trimmingWhitespaceAndNewlines(text).empty() ||
            text::firstHiddenControlCharacter(text)) {
            namePath.fail(Kind::dataCorrupted,
                          "Expected an application id at " + location(namePath) + ".");
        }
        applications.emplace_back(text);
    }
    return found.index == 0 ? RuleScope::only(std::move(applications))
                            : RuleScope::except(std::move(applications));
}

MappingRule decodeMappingRule(const JsonValue& json, const CodingPath& path) {
    // json_read::member also checks that json is an object, which the unchecked findMember call
    // for the scope further down depends on.
    const Uuid id = decodeUuid(json_read::member(json, "id", path), CodingPath(path, "id"));
    std::string name = stringMember(json, "name", path);
    const bool isEnabled = json_read::boolean(json_read::member(json, "isEnabled", path),
                                              CodingPath(path, "isEnabled"));
    InputTrigger trigger =
        decodeInputTrigger(json_read::member(json, "trigger", path), CodingPath(path, "trigger"));
    MappingAction action =
        decodeMappingAction(json_read::member(json, "action", path), CodingPath(path, "action"));
    const bool passThroughOriginal =
        json_read::boolean(json_read::member(json, "passThroughOriginal", path),
                           CodingPath(path, "passThroughOriginal"));
    const double createdAt = json_read::number(json_read::member(json, "createdAt", path),
                                               CodingPath(path, "createdAt"));
    // A missing scope is valid and leaves the default RuleScope, matching the encoder, which omits
    // the member for rules that apply everywhere. A scope that is present but null fails in
    // caseMember as valueNotFound.
    RuleScope scope;
    if (const std::optional<JsonValue> member = findMember(json, "scope")) {
        scope = decodeRuleScope(*member, CodingPath(path, "scope"));
    }
    return MappingRule{id,
                       std::move(name),
                       isEnabled,
                       trigger,
                       std::move(action),
                       passThroughOriginal,
                       Date{createdAt},
                       std::move(scope)};
}

} // namespace brindlewave
