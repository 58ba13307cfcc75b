/*
 * Tests the JSON form of triggers, actions, macro steps and rules in both directions. Encoders are
 * checked by parsing their text into a generic JSON value; decoders are given parsed documents,
 * often a valid rule with one member changed. Failures are judged by the thrown error's kind, the
 * path to the faulty place and the message. Sample rules with fixed ids feed the round trips and
 * the closing sweep, which replaces or removes each place in a rule in turn. Numbers at the edge
 * of a range are spliced in as text, so that the test library cannot alter them first.
 */
#include "model/JsonCoding.h"
#include "model/JsonDocument.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace brindlewave {
namespace {

using Json = nlohmann::json;

// The encoders' text as a value, to compare shapes and to edit members.
template <typename Value> Json encoded(const Value& value) {
    // Comparing parsed values ignores member order and spacing, so these tests do not fix the
    // order in which members are written.
    return Json::parse(jsonText(value));
}

constexpr ModifierMask control = ModifierMask::control;
constexpr ModifierMask option = ModifierMask::option;
constexpr ModifierMask shift = ModifierMask::shift;
constexpr ModifierMask command = ModifierMask::command;

// Both texts must be valid, as the parse result is dereferenced while the program's globals are
// being set up.
const Uuid ruleID = *Uuid::parse("6B0F2D4E-91C3-4A57-8E2B-3C1D5F7A9B10");
const Uuid stepID = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");

// Runs a decoder and hands back the error it throws; fails the test if it throws none.
template <typename Decode> DecodingError decodingError(Decode decode) {
    try {
        decode();
    } catch (const DecodingError& error) {
        // Only a DecodingError is caught. Anything else leaves this function and makes GoogleTest
        // fail the running test.
        return error;
    }
    ADD_FAILURE() << "decoding succeeded";
    // The failure is already recorded; the empty error merely lets the caller's further checks
    // run.
    return {};
}

// The decoders read parsed text, as in a stored document. Text that does not parse throws
// something other than a DecodingError, so no test can mistake it for a decoding failure.
JsonDocument parsed(std::string_view text) {
    auto document = JsonDocument::parse(text);
    if (!document) {
        throw std::invalid_argument("not JSON: " + document.error().message);
    }
    // An unnamed result lives until the end of the full expression, so root() has to be used in
    // the same statement, as in decodeMacroStep(parsed(text).root(), {}). Otherwise the document
    // needs a variable.
    return std::move(document).value();
}

JsonDocument parsedJson(const Json& json) {
    return parsed(json.dump());
}

// The text of `json` with the string member value "@" replaced by `literal` as it is written, so
// that numbers reach the decoders exactly as in a file.
std::string withLiteral(const Json& json, std::string_view literal) {
    // Precondition: one member of `json` holds the string "@". If none did, find() would return
    // npos and replace() would throw std::out_of_range. If several did, only the first in the
    // dumped text would be changed.
    std::string text = json.dump();
    const std::size_t place = text.find(R"("@")");
    // The three characters are the "@" and its two quotes, so the literal lands without quotes and
    // can be a number, an array or null.
    text.replace(place, 3, literal);
    return text;
}

std::vector<MappingAction> oneActionOfEachKind() {
    // Some kinds appear twice because their shape varies: a command with and without overlap, a
    // macro with and without steps. The second macro step is built with stored() to carry the
    // largest key code, all 64 modifier bits and a negative delay.
    return {
        {MappingAction::RemapKey{8, command}},
        {MappingAction::RemapMouseButton{-3, {control, shift}}},
        {MappingAction::LaunchApp{"/usr/share/applications/org.gnome.Terminal.desktop",
                                  "Terminal"}},
        {MappingAction::RunShellCommand{"echo \"hi\"\nexit 3\n"}},
        {MappingAction::RunShellCommand{"notify-send tick", true}},
        {MappingAction::OpenURLOrFile{" https://www.example.com/ä?q=1 "}},
        {MappingAction::TypeText{"Dear “you”,\n\tthanks 👍🏽\u0000!"}},
        {MappingAction::KeyMacro{
            {MacroStep(stepID, 8, command, 35),
             MacroStep::stored(ruleID, 65535, ModifierMask(~uint64_t{0}), -5)}}},
        {MappingAction::KeyMacro{}},
    };
}

std::vector<MappingRule> sampleRules() {
    std::vector<MappingRule> rules;
    // The first trigger holds shift on a key that owns it, which only stored() can produce. The
    // button numbers are the two ends of the 32-bit range.
    const InputTrigger triggers[] = {
        InputTrigger::stored(TriggerInput::key(56), shift),
        InputTrigger(TriggerInput::mouseButton(std::numeric_limits<int32_t>::min()), option),
        InputTrigger(TriggerInput::scrollWheel(ScrollDirection::left), {}),
        InputTrigger(TriggerInput::mouseButton(std::numeric_limits<int32_t>::max()), {}),
    };
    std::size_t i = 0;
    // The returned vector lives as long as the loop, so each action can be moved out of it.
    for (MappingAction& action : oneActionOfEachKind()) {
        std::array<uint8_t, 16> idBytes{};
        // The last id byte is i + 1, so ids differ within a list but are the same on every call.
        // Tests that call this function twice and compare the results depend on that.
        idBytes[15] = static_cast<uint8_t>(i + 1);
        // The fields vary at different rates to mix their values. For i = 1 the name is empty, the
        // rule is disabled, the trigger is the lowest button number, the event passes through, and
        // the scope is limited to two applications. The dates are multiples of one eighth, which a
        // double holds exactly, so they can be compared for equality after a round trip.
        rules.push_back(MappingRule{Uuid(idBytes), i % 2 == 0 ? "  padded name " : "", i % 3 == 0,
                                    triggers[i % std::size(triggers)], std::move(action),
                                    i % 2 == 1, Date{i == 0 ? -1234.5 : 786000000.125 * double(i)},
                                    i % 4 == 1 ? RuleScope::only({"org.gnome.Terminal", "firefox"})
                                    : i % 4 == 3 ? RuleScope::except({"Code"})
                                                 : RuleScope::everywhere()});
        ++i;
    }
    return rules;
}

TEST(JsonCodingTest, ExamplesHaveTheirStoredShapes) {
    EXPECT_EQ(encoded(InputTrigger(TriggerInput::key(53), {control, option, command})),
              Json::parse(R"({"input": {"key": {"keyCode": 53}}, "modifiers": 11})"));
    EXPECT_EQ(encoded(InputTrigger(TriggerInput::mouseButton(2), {})),
              Json::parse(R"({"input": {"mouseButton": {"buttonNumber": 2}}, "modifiers": 0})"));
    EXPECT_EQ(encoded(InputTrigger(TriggerInput::scrollWheel(ScrollDirection::right), shift)),
              Json::parse(R"({"input": {"scrollWheel": {"direction": "right"}}, "modifiers": 4})"));
    EXPECT_EQ(encoded(MappingAction{MappingAction::RemapKey{8, command}}),
              Json::parse(R"({"remapKey": {"keyCode": 8, "modifiers": 8}})"));
    EXPECT_EQ(encoded(MappingAction{MappingAction::KeyMacro{
                  {MacroStep(stepID, 8, command, 35), MacroStep(stepID, 9, {}, 0)}}}),
              Json::parse(R"({"keyMacro": {"steps": [
                  {"id": "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9", "keyCode": 8, "modifiers": 8,
                   "delayAfterMs": 35},
                  {"id": "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9", "keyCode": 9, "modifiers": 0,
                   "delayAfterMs": 0}]}})"));

    // "allowsOverlap" is written only when true, so a plain command keeps the shorter shape. An
    // empty macro still writes its "steps" array.
    const std::pair<MappingAction, std::string_view> actions[] = {
        {{MappingAction::RemapMouseButton{-1, shift}},
         R"({"remapMouseButton": {"buttonNumber": -1, "modifiers": 4}})"},
        {{MappingAction::LaunchApp{"/p", "N"}},
         R"({"launchApp": {"appPath": "/p", "appName": "N"}})"},
        {{MappingAction::RunShellCommand{"ls"}}, R"({"runShellCommand": {"command": "ls"}})"},
        {{MappingAction::RunShellCommand{"ls", true}},
         R"({"runShellCommand": {"command": "ls", "allowsOverlap": true}})"},
        {{MappingAction::OpenURLOrFile{"/tmp"}}, R"({"openURLOrFile": {"target": "/tmp"}})"},
        {{MappingAction::TypeText{"t"}}, R"({"typeText": {"text": "t"}})"},
        {{MappingAction::KeyMacro{}}, R"({"keyMacro": {"steps": []}})"},
    };
    for (const auto& [action, json] : actions) {
        EXPECT_EQ(encoded(action), Json::parse(json)) << json;
    }

    // No scope is given, and the expected text has no "scope" member.
    const MappingRule rule{ruleID,
                           "Copy",
                           true,
                           InputTrigger(TriggerInput::mouseButton(2), {}),
                           {MappingAction::RemapKey{8, command}},
                           false,
                           Date{0.5}};
    EXPECT_EQ(encoded(rule), Json::parse(R"({
        "id": "6B0F2D4E-91C3-4A57-8E2B-3C1D5F7A9B10",
        "name": "Copy",
        "isEnabled": true,
        "trigger": {"input": {"mouseButton": {"buttonNumber": 2}}, "modifiers": 0},
        "action": {"remapKey": {"keyCode": 8, "modifiers": 8}},
        "passThroughOriginal": false,
        "createdAt": 0.5})"));

    // A scope appears only for rules of some applications; others keep their shape.
    MappingRule scoped = rule;
    scoped.scope = RuleScope::only({"org.gnome.Terminal"});
    Json expected = encoded(rule);
    expected["scope"] = Json::parse(R"({"only": ["org.gnome.Terminal"]})");
    EXPECT_EQ(encoded(scoped), expected);
    scoped.scope = RuleScope::except({"firefox", "Code"});
    // The assignment replaces the whole scope object, so the "only" list from the step before does
    // not linger beside "except".
    expected["scope"] = Json::parse(R"({"except": ["firefox", "Code"]})");
    EXPECT_EQ(encoded(scoped), expected);
}

TEST(JsonCodingTest, DecodesTheExamples) {
    const InputTrigger emergencyStop = decodeInputTrigger(
        parsed(R"({"input": {"key": {"keyCode": 53}}, "modifiers": 11})").root(), {});
    EXPECT_EQ(emergencyStop, InputTrigger(TriggerInput::key(53), {control, option, command}));
    EXPECT_TRUE(emergencyStop.isPanicShortcut());

    EXPECT_EQ(
        decodeMappingAction(parsed(R"({"remapKey": {"keyCode": 8, "modifiers": 8}})").root(), {}),
        (MappingAction{MappingAction::RemapKey{8, command}}));
    // An explicit false has to decode to the same action as an absent member, although the encoder
    // never writes it.
    EXPECT_EQ(
        decodeMappingAction(
            parsed(R"({"runShellCommand": {"command": "ls", "allowsOverlap": false}})").root(), {}),
        (MappingAction{MappingAction::RunShellCommand{"ls"}}));
}

TEST(JsonCodingTest, EveryActionKindRoundTrips) {
    for (const MappingAction& action : oneActionOfEachKind()) {
        SCOPED_TRACE(action.summary());
        // An action is an object with a single member named after its kind. This is an ASSERT
        // because decoding such a broken shape would only add follow-up errors.
        ASSERT_EQ(encoded(action).size(), 1u);
        // Through compact and indented text, as the rules file and exports store it.
        EXPECT_EQ(decodeMappingAction(parsed(jsonText(action)).root(), {}), action);
        EXPECT_EQ(
            decodeMappingAction(parsed(jsonText(action, JsonWriter::Layout::indented)).root(), {}),
            action);
    }
}

TEST(JsonCodingTest, RulesRoundTripThroughTextAsStored) {
    for (const MappingRule& rule : sampleRules()) {
        SCOPED_TRACE(rule.displayTitle());
        const MappingRule decoded = decodeMappingRule(parsed(jsonText(rule)).root(), {});
        // Equality of whole rules covers the kept spaces in the name, the extreme button numbers
        // and the scopes without listing the fields here.
        EXPECT_EQ(decoded, rule);
    }
}

TEST(JsonCodingTest, StoredValuesAreTakenAsTheyAre) {
    // A key trigger holding its own modifier stays so, and differs from the normalised one.
    const InputTrigger stored = decodeInputTrigger(
        parsed(R"({"input": {"key": {"keyCode": 56}}, "modifiers": 4})").root(), {});
    // The decoder must not go through the normalising constructor; that would turn the 4 into 0
    // and change a stored rule just by loading it.
    EXPECT_EQ(stored.modifiers, shift);
    EXPECT_NE(stored, InputTrigger(TriggerInput::key(56), shift));

    const MacroStep step =
        decodeMacroStep(parsed(R"({"id": "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9", "keyCode": 0,
                        "modifiers": 18446744073709551615, "delayAfterMs": -5})")
                            .root(),
                        {});
    // The id was written in lower case, so parsing ignores the case of hexadecimal digits.
    EXPECT_EQ(step.id, stepID);
    // There is an upper limit for delays but none at zero: negative ones are kept, not clamped.
    EXPECT_EQ(step.delayAfterMs, -5);
    EXPECT_EQ(step.modifiers.rawValue, std::numeric_limits<uint64_t>::max());
}

TEST(JsonCodingTest, ExtraMembersAreIgnored) {
    // Unknown names do not count towards the single case member, so "note" may stand beside "key".
    // A second known name may not, as the next test but one shows.
    EXPECT_EQ(
        decodeTriggerInput(parsed(R"({"key": {"keyCode": 3, "x": 1}, "note": "hi"})").root(), {}),
        TriggerInput::key(3));
    EXPECT_EQ(decodeMappingAction(parsed(R"({"typeText": {"text": "a"}, "extra": {}})").root(), {}),
              MappingAction{MappingAction::TypeText{"a"}});

    // Extra members are tried at two depths, on the rule itself and inside its trigger.
    Json rule = encoded(sampleRules()[0]);
    rule["comment"] = "kept out";
    rule["trigger"]["weight"] = 2;
    EXPECT_EQ(decodeMappingRule(parsedJson(rule).root(), {}), sampleRules()[0]);
}

TEST(JsonCodingTest, CaseObjectsNeedExactlyOneCaseMember) {
    const CodingPath root;
    const CodingPath rules(root, "rules");
    // The explicit std::size_t makes this an array index, printed as "[1]", while the other parts
    // are names joined by dots.
    const CodingPath rule(rules, std::size_t{1});
    const CodingPath trigger(rule, "trigger");
    const CodingPath input(trigger, "input");
    const CodingPath action(rule, "action");

    // The rows hold two known names, none, only unknown ones ("Key" differs from "key" by case),
    // and three known ones. In the last row two payloads also have the wrong type, yet the count
    // is what gets reported, so it is checked before the payloads are read.
    const std::string_view inputs[] = {
        R"({"key": {"keyCode": 1}, "mouseButton": {"buttonNumber": 1}})",
        R"({})",
        R"({"Key": {"keyCode": 1}, "button": 1})",
        R"({"key": {"keyCode": 1}, "mouseButton": 1, "scrollWheel": 2})",
    };
    for (std::string_view json : inputs) {
        SCOPED_TRACE(json);
        const DecodingError error =
            decodingError([&] { decodeTriggerInput(parsed(json).root(), input); });
        EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
        // This message carries no place of its own, unlike most others, so the path has to be
        // checked separately.
        EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        EXPECT_EQ(error.codingPath, "rules[1].trigger.input");
    }

    const std::string_view actions[] = {
        R"({"typeText": {"text": "a"}, "launchApp": {"appPath": "", "appName": ""}})",
        R"({})",
        R"({"remap": {"keyCode": 1, "modifiers": 0}})",
    };
    for (std::string_view json : actions) {
        SCOPED_TRACE(json);
        const DecodingError error =
            decodingError([&] { decodeMappingAction(parsed(json).root(), action); });
        EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.debugDescription, "Invalid number of keys found, expected one.");
        EXPECT_EQ(error.codingPath, "rules[1].action");
    }
}

// A valid rule document holding one rule of each shape, then one change that must fail.
struct ErrorCase {
    std::string_view label;
    // Edits a copy of the valid rule in place, before it is turned into text and decoded.
    std::function<void(Json& rule)> change;
    DecodingError::Kind kind;
    std::string_view codingPath;
    std::string_view description;
};

TEST(JsonCodingTest, ReportsWhatIsWrongAndWhere) {
    using Kind = DecodingError::Kind;
    // A scroll trigger and a macro with one step give the rows a direction and a steps[0] to
    // damage. Rows about key codes, buttons or commands swap in another input or action first.
    const Json macroRule = encoded(MappingRule{
        ruleID, "m", true, InputTrigger(TriggerInput::scrollWheel(ScrollDirection::up), {}),
        MappingAction{MappingAction::KeyMacro{{MacroStep(stepID, 8, command, 35)}}}, false,
        Date{1}});

    // The kind follows from what is wrong. An absent member is keyNotFound and is reported at its
    // parent, since the member has no place. Null gives valueNotFound, another JSON type
    // typeMismatch, and a right type with an unusable value dataCorrupted, each at the member
    // itself. For a key code, "1" as text is thus a typeMismatch, but 65536 is dataCorrupted.
    const ErrorCase cases[] = {
        {"missing isEnabled", [](Json& r) { r.erase("isEnabled"); }, Kind::keyNotFound, "rules[0]",
         R"(No value for "isEnabled" at rules[0].)"},
        {"missing passThroughOriginal", [](Json& r) { r.erase("passThroughOriginal"); },
         Kind::keyNotFound, "rules[0]", R"(No value for "passThroughOriginal" at rules[0].)"},
        {"missing createdAt", [](Json& r) { r.erase("createdAt"); }, Kind::keyNotFound, "rules[0]",
         R"(No value for "createdAt" at rules[0].)"},
        {"missing modifiers", [](Json& r) { r["trigger"].erase("modifiers"); }, Kind::keyNotFound,
         "rules[0].trigger", R"(No value for "modifiers" at rules[0].trigger.)"},
        {"missing direction",
         [](Json& r) { r["trigger"]["input"]["scrollWheel"].erase("direction"); },
         Kind::keyNotFound, "rules[0].trigger.input.scrollWheel",
         R"(No value for "direction" at rules[0].trigger.input.scrollWheel.)"},
        {"capitalised direction",
         [](Json& r) { r["trigger"]["input"]["scrollWheel"]["direction"] = "Up"; },
         Kind::dataCorrupted, "rules[0].trigger.input.scrollWheel.direction",
         R"(Expected one of "up", "down", "left" or "right" at rules[0].trigger.input.scrollWheel.direction.)"},
        {"step without delay",
         [](Json& r) { r["action"]["keyMacro"]["steps"][0].erase("delayAfterMs"); },
         Kind::keyNotFound, "rules[0].action.keyMacro.steps[0]",
         R"(No value for "delayAfterMs" at rules[0].action.keyMacro.steps[0].)"},
        {"invalid step id", [](Json& r) { r["action"]["keyMacro"]["steps"][0]["id"] = "abc"; },
         Kind::dataCorrupted, "rules[0].action.keyMacro.steps[0].id",
         "Invalid UUID string at rules[0].action.keyMacro.steps[0].id."},
        {"invalid rule id", [](Json& r) { r["id"] = "6B0F2D4E-91C3-4A57-8E2B-3C1D5F7A9B1G"; },
         Kind::dataCorrupted, "rules[0].id", "Invalid UUID string at rules[0].id."},
        {"rule id without hyphens", [](Json& r) { r["id"] = "6B0F2D4E91C34A578E2B3C1D5F7A9B10"; },
         Kind::dataCorrupted, "rules[0].id", "Invalid UUID string at rules[0].id."},
        {"numeric rule id", [](Json& r) { r["id"] = 7; }, Kind::typeMismatch, "rules[0].id",
         "Expected a string at rules[0].id."},
        {"null name", [](Json& r) { r["name"] = nullptr; }, Kind::valueNotFound, "rules[0].name",
         "Expected a string but found null at rules[0].name."},
        {"isEnabled as number", [](Json& r) { r["isEnabled"] = 1; }, Kind::typeMismatch,
         "rules[0].isEnabled", "Expected true or false at rules[0].isEnabled."},
        {"createdAt as text", [](Json& r) { r["createdAt"] = "2024-01-01"; }, Kind::typeMismatch,
         "rules[0].createdAt", "Expected a number at rules[0].createdAt."},
        {"steps as object", [](Json& r) { r["action"]["keyMacro"]["steps"] = Json::object(); },
         Kind::typeMismatch, "rules[0].action.keyMacro.steps",
         "Expected an array at rules[0].action.keyMacro.steps."},
        {"case payload not an object", [](Json& r) { r["action"]["keyMacro"] = true; },
         Kind::typeMismatch, "rules[0].action.keyMacro",
         "Expected an object at rules[0].action.keyMacro."},
        {"trigger as array", [](Json& r) { r["trigger"] = Json::array(); }, Kind::typeMismatch,
         "rules[0].trigger", "Expected an object at rules[0].trigger."},
        {"key code too large",
         [](Json& r) { r["trigger"]["input"] = Json::parse(R"({"key": {"keyCode": 65536}})"); },
         Kind::dataCorrupted, "rules[0].trigger.input.key.keyCode",
         "Expected an unsigned 16-bit integer at rules[0].trigger.input.key.keyCode."},
        {"key code as text",
         [](Json& r) { r["trigger"]["input"] = Json::parse(R"({"key": {"keyCode": "1"}})"); },
         Kind::typeMismatch, "rules[0].trigger.input.key.keyCode",
         "Expected an unsigned 16-bit integer at rules[0].trigger.input.key.keyCode."},
        {"negative step modifiers",
         [](Json& r) { r["action"]["keyMacro"]["steps"][0]["modifiers"] = -1; },
         Kind::dataCorrupted, "rules[0].action.keyMacro.steps[0].modifiers",
         "Expected an unsigned 64-bit integer at rules[0].action.keyMacro.steps[0].modifiers."},
        {"fractional delay",
         [](Json& r) { r["action"]["keyMacro"]["steps"][0]["delayAfterMs"] = 1.5; },
         Kind::dataCorrupted, "rules[0].action.keyMacro.steps[0].delayAfterMs",
         "Expected a signed 64-bit integer at rules[0].action.keyMacro.steps[0].delayAfterMs."},
        {"delay beyond an hour",
         [](Json& r) { r["action"]["keyMacro"]["steps"][0]["delayAfterMs"] = 9300000000000; },
         Kind::dataCorrupted, "rules[0].action.keyMacro.steps[0].delayAfterMs",
         "Expected a delay of at most 3600000 milliseconds (one hour) at "
         "rules[0].action.keyMacro.steps[0].delayAfterMs."},
        {"NUL inside a command",
         [](Json& r) {
             // The length 13 counts the NUL: 4 characters, the NUL, then 8 more. Without it the
             // string would end at the NUL and the row would hold a valid command.
             r["action"] = {{"runShellCommand", {{"command", std::string("true\0rm -rf ~", 13)}}}};
         },
         Kind::dataCorrupted, "rules[0].action.runShellCommand.command",
         "Unexpected control character U+0000 at rules[0].action.runShellCommand.command; only "
         "tabs and line breaks may appear in commands, paths and addresses."},
        {"button beyond 32 bits",
         [](Json& r) {
             // The number is 2^31, one more than a signed 32-bit integer can hold.
             r["action"] = Json::parse(
                 R"({"remapMouseButton": {"buttonNumber": 2147483648, "modifiers": 0}})");
         },
         Kind::dataCorrupted, "rules[0].action.remapMouseButton.buttonNumber",
         "Expected a signed 32-bit integer at rules[0].action.remapMouseButton.buttonNumber."},
        {"overlap as text",
         [](Json& r) {
             r["action"] = {{"runShellCommand", {{"command", "x"}, {"allowsOverlap", "yes"}}}};
         },
         Kind::typeMismatch, "rules[0].action.runShellCommand.allowsOverlap",
         "Expected true or false at rules[0].action.runShellCommand.allowsOverlap."},
        {"overlap as null",
         [](Json& r) {
             // Absent means false, but null does not: an optional member that is present must hold
             // a real value.
             r["action"] = {{"runShellCommand", {{"command", "x"}, {"allowsOverlap", nullptr}}}};
         },
         Kind::valueNotFound, "rules[0].action.runShellCommand.allowsOverlap",
         "Expected true or false but found null at "
         "rules[0].action.runShellCommand.allowsOverlap."},
        {"launch without name",
         [](Json& r) { r["action"] = Json::parse(R"({"launchApp": {"appPath": "/x"}})"); },
         Kind::keyNotFound, "rules[0].action.launchApp",
         R"(No value for "appName" at rules[0].action.launchApp.)"},
        {"two actions", [](Json& r) { r["action"]["typeText"] = Json::parse(R"({"text": "x"})"); },
         Kind::typeMismatch, "rules[0].action", "Invalid number of keys found, expected one."},
        {"scope with both lists",
         [](Json& r) { r["scope"] = Json::parse(R"({"only": ["a"], "except": ["b"]})"); },
         Kind::typeMismatch, "rules[0].scope", "Invalid number of keys found, expected one."},
        {"scope with an empty list", [](Json& r) { r["scope"] = Json::parse(R"({"only": []})"); },
         Kind::dataCorrupted, "rules[0].scope.only",
         "Expected at least one application at rules[0].scope.only."},
        {"scope with a blank application",
         [](Json& r) { r["scope"] = Json::parse(R"({"except": ["firefox", " "]})"); },
         Kind::dataCorrupted, "rules[0].scope.except[1]",
         "Expected an application id at rules[0].scope.except[1]."},
        {"scope as a list", [](Json& r) { r["scope"] = Json::parse(R"(["firefox"])"); },
         Kind::typeMismatch, "rules[0].scope", "Expected an object at rules[0].scope."},
    };

    const CodingPath root;
    const CodingPath rules(root, "rules");
    const CodingPath first(rules, std::size_t{0});
    // The unchanged rule has to decode first. If it did not, rows could fail for a reason other
    // than their own change.
    ASSERT_EQ(decodeMappingRule(parsedJson(macroRule).root(), first).id, ruleID);
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy per row keeps one row's damage out of the next.
        Json changed = macroRule;
        c.change(changed);
        const DecodingError error =
            decodingError([&] { decodeMappingRule(parsedJson(changed).root(), first); });
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.codingPath, c.codingPath);
        // The whole sentence is compared, so rewording a message in the decoders means changing
        // these rows too.
        EXPECT_EQ(error.description(), c.description);
    }
}

TEST(JsonCodingTest, ErrorsAtTheTopNameIt) {
    // An empty path prints as "at the top level" instead of leaving the sentence without a place.
    const DecodingError missing = decodingError([] { decodeMacroStep(parsed("{}").root(), {}); });
    EXPECT_EQ(missing.codingPath, "");
    EXPECT_EQ(missing.description(), R"(No value for "id" at the top level.)");
    const DecodingError notObject =
        decodingError([] { decodeMappingRule(parsed("3").root(), {}); });
    EXPECT_EQ(notObject.description(), "Expected an object at the top level.");
}

TEST(JsonCodingTest, IntegersMustBeWholeAndInRange) {
    // The flags tell which members take the literal: a key code is unsigned 16-bit, a button
    // signed 32-bit, modifiers unsigned 64-bit, and a delay signed 64-bit with a maximum of
    // 3600000. A fraction part of zero is fine, so "-1.0" counts as -1 and suits buttons and
    // delays only. 9223372036854775808 is 2^63, too large for signed members but valid for
    // modifiers; -9.3e18 lies below -2^63 and fits none.
    struct Case {
        std::string_view json;
        bool keyCode, buttonNumber, modifiers, delay;
    };
    // Whether each of the four integer members accepts the value.
    const Case cases[] = {
        {"0", true, true, true, true},
        {"-0.0", true, true, true, true},
        {"65535", true, true, true, true},
        {"65535.0", true, true, true, true},
        {"65536", false, true, true, true},
        {"-1", false, true, false, true},
        {"-1.0", false, true, false, true},
        {"1.5", false, false, false, false},
        {"1e-300", false, false, false, false},
        // A delay is at most an hour.
        {"3600000", false, true, true, true},
        {"3600000.0", false, true, true, true},
        {"3600001", false, true, true, false},
        {"9300000000000", false, false, true, false},
        {"1e13", false, false, true, false},
        {"2147483647", false, true, true, false},
        {"-2147483648", false, true, false, true},
        {"2147483648", false, false, true, false},
        {"-2147483649", false, false, false, true},
        {"9223372036854775807", false, false, true, false},
        {"-9223372036854775808", false, false, false, true},
        {"9223372036854775808", false, false, true, false},
        {"9.3e18", false, false, true, false},
        {"-9.3e18", false, false, false, false},
        {"18446744073709551615", false, false, true, false},
        {"18446744073709551616", false, false, false, false},
        {"1e300", false, false, false, false},
        {"\"1\"", false, false, false, false},
        {"true", false, false, false, false},
        {"null", false, false, false, false},
        {"[1]", false, false, false, false},
        {"{}", false, false, false, false},
    };
    // The literal goes into the text as written, where the rule holds "@".
    auto accepts = [](const Json& rule, std::string_view literal) {
        // Only a DecodingError counts as a refusal. A literal that broke the JSON text would throw
        // something else and fail the test instead of passing as "not accepted".
        try {
            (void)decodeMappingRule(parsed(withLiteral(rule, literal)).root(), {});
            return true;
        } catch (const DecodingError&) {
            return false;
        }
    };
    // The rule has a key trigger and one macro step, so three of the four members already exist.
    // Its strings contain no "@", which leaves the placeholder unique.
    const Json base = encoded(MappingRule{
        ruleID, "", true, InputTrigger(TriggerInput::key(0), {}),
        MappingAction{MappingAction::KeyMacro{{MacroStep(stepID, 0, {}, 0)}}}, false, Date{}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Each member gets its own copy of the rule, so a refusal can come only from the member
        // that holds the literal.
        Json keyCode = base;
        keyCode["trigger"]["input"]["key"]["keyCode"] = "@";
        EXPECT_EQ(accepts(keyCode, c.json), c.keyCode) << "keyCode";
        Json button = base;
        // A key trigger has no button number, so the whole input is replaced here.
        button["trigger"]["input"] = {{"mouseButton", {{"buttonNumber", "@"}}}};
        EXPECT_EQ(accepts(button, c.json), c.buttonNumber) << "buttonNumber";
        Json modifiers = base;
        modifiers["trigger"]["modifiers"] = "@";
        EXPECT_EQ(accepts(modifiers, c.json), c.modifiers) << "modifiers";
        Json delay = base;
        delay["action"]["keyMacro"]["steps"][0]["delayAfterMs"] = "@";
        EXPECT_EQ(accepts(delay, c.json), c.delay) << "delayAfterMs";
    }

    // The exact values survive, including at the ends of each range.
    Json extremes = base;
    extremes["trigger"] = Json::parse(
        R"({"input": {"mouseButton": {"buttonNumber": -2147483648}},
            "modifiers": 18446744073709551615})");
    // The value is parsed from text because C++ has no negative literals: the minus would be
    // applied to 9223372036854775808, which does not fit a signed 64-bit integer.
    extremes["action"]["keyMacro"]["steps"][0]["delayAfterMs"] =
        Json::parse("-9223372036854775808");
    // A double, written out as 65535.0, has to arrive as the integer 65535.
    extremes["action"]["keyMacro"]["steps"][0]["keyCode"] = 65535.0;
    const MappingRule decoded = decodeMappingRule(parsedJson(extremes).root(), {});
    EXPECT_EQ(decoded.trigger.input,
              TriggerInput::mouseButton(std::numeric_limits<int32_t>::min()));
    EXPECT_EQ(decoded.trigger.modifiers.rawValue, std::numeric_limits<uint64_t>::max());
    const auto& step = std::get<MappingAction::KeyMacro>(decoded.action.value).steps.at(0);
    // The one-hour limit works upwards only, so the lowest 64-bit value passes through unchanged.
    EXPECT_EQ(step.delayAfterMs, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(step.keyCode, 65535);
}

TEST(JsonCodingTest, CommandsPathsAndAddressesHoldNoHiddenControlCharacters) {
    using Place = std::function<Json(const std::string&)>;
    // Each entry builds an action with the text in one member. The entry's name must equal that
    // member's name, because the error path is later checked to end with it.
    const std::pair<std::string_view, Place> places[] = {
        {"command",
         [](const std::string& v) {
             return Json{{"runShellCommand", {{"command", v}}}};
         }},
        {"appPath",
         [](const std::string& v) {
             return Json{{"launchApp", {{"appPath", v}, {"appName", "Terminal"}}}};
         }},
        {"target",
         [](const std::string& v) {
             return Json{{"openURLOrFile", {{"target", v}}}};
         }},
    };
    // Tabs, carriage returns and line feeds pass, as do printable characters outside ASCII. Other
    // control characters are refused, including U+007F and the range from U+0080 to U+009F as
    // sampled by U+0085 and U+009F. The check has to look at whole characters: U+1F44D is accepted
    // although its UTF-8 form contains the byte 0x9F.
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"echo a\tb\r\nexit 0\n", true},
        {"caf\u00e9 \u2028 \U0001F44D", true},
        {std::string("a\0b", 3), false},
        {"a\x01", false},
        {"\x1b[2Jclear", false},
        {"a\x0b"
         "b",
         false}, // vertical tab and form feed are not line breaks a reader sees
        {"a\x0c"
         "b",
         false},
        {"a\x7f", false},
        {"a\u0085b", false},
        {"\u009f", false},
    };
    MappingRule rule = sampleRules()[0];
    for (const auto& [name, place] : places) {
        for (const auto& c : cases) {
            // Dumping the text as JSON turns control characters below U+0020 into escapes, so the
            // trace stays readable.
            SCOPED_TRACE(std::string(name) + ": " + Json(c.text).dump());
            Json json = encoded(rule);
            json["action"] = place(c.text);
            // The document is parsed outside the checks and named, so a text that is no JSON fails
            // here and both branches can use the same root.
            const JsonDocument document = parsedJson(json);
            if (c.accepted) {
                EXPECT_NO_THROW((void)decodeMappingRule(document.root(), {}));
            } else {
                const DecodingError error =
                    decodingError([&] { decodeMappingRule(document.root(), {}); });
                EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted);
                EXPECT_TRUE(error.codingPath.ends_with(name)) << error.codingPath;
            }
        }
    }
    // Text that is typed, and names, are shown or typed as they are: a NUL there hides nothing
    // that runs.
    Json typed = encoded(rule);
    // The explicit lengths matter for the NUL, which would otherwise end the string after "a".
    typed["action"] = {{"typeText", {{"text", std::string("a\0b", 3)}}}};
    typed["name"] = std::string("n\x01", 2);
    EXPECT_NO_THROW((void)decodeMappingRule(parsedJson(typed).root(), {}));
}

TEST(JsonCodingTest, CreatedAtIsAnyFiniteNumber) {
    Json rule = encoded(sampleRules()[0]);
    // The placeholder lets each literal be read by the document parser exactly as written, without
    // first becoming a double in the test library.
    rule["createdAt"] = "@";
    // Large integers are rounded, not refused: 18446744073709551615 is 2^64 - 1 and becomes the
    // double 2^64. Equality with the C++ literal holds because both are rounded to the nearest
    // double.
    const std::pair<std::string_view, double> cases[] = {
        {"0", 0},
        {"-86400", -86400},
        {"12.75", 12.75},
        {"1e15", 1e15},
        {"18446744073709551615", 18446744073709551615.0},
        {"-1.7976931348623157e308", -std::numeric_limits<double>::max()},
        // Beyond 64 bits: the nearest double.
        {"99999999999999999999999", 1e23},
        {"-18446744073709551617", -18446744073709551616.0},
    };
    for (const auto& [literal, seconds] : cases) {
        SCOPED_TRACE(literal);
        EXPECT_EQ(decodeMappingRule(parsed(withLiteral(rule, literal)).root(), {}).createdAt,
                  Date{seconds});
    }
    // No JSON value is infinite: text that would be fails to parse at all.
    for (const std::string_view literal : {"1e400", "-1.8e308"}) {
        SCOPED_TRACE(literal);
        // The largest double is about 1.798e308, so both literals overflow. The refusal comes from
        // the parser, before a decoder runs, so no DecodingError is involved.
        EXPECT_FALSE(JsonDocument::parse(withLiteral(rule, literal)));
    }
}

// How the decoders name the place a JSON pointer points to: "rules[0].action.keyMacro".
std::string codingPathText(const Json& document, const Json::json_pointer& pointer) {
    // The recursion ends at the document's root, whose path is empty. For "/rules/0/action" the
    // calls return "", "rules", "rules[0]" and finally "rules[0].action".
    if (pointer.empty()) {
        return "";
    }
    const Json::json_pointer parent = pointer.parent_pointer();
    std::string text = codingPathText(document, parent);
    // A pointer part such as "0" may be an index or a member name, and only the parent's type
    // tells which. The document must therefore still contain the parent; at() throws if it does
    // not.
    if (document.at(parent).is_array()) {
        return text + "[" + pointer.back() + "]";
    }
    // The first name gets no dot in front.
    return text.empty() ? pointer.back() : text + "." + pointer.back();
}

// Every place in a stored rule, given a value of another JSON type, fails with a DecodingError at
// that place (or still decodes, where the new value happens to be valid); removed, it fails at
// its parent or still decodes.
TEST(JsonCodingTest, AnyWrongValueAnywhereFailsCleanly) {
    // The list covers each JSON type, with several kinds of number, plus an array whose elements
    // are themselves wrong. The binary value has no JSON form of its own: it is dumped as an
    // object with the members "bytes" and "subtype", so it acts as an object with unknown names.
    const Json replacements[] = {
        Json(nullptr),
        Json(true),
        Json(-1),
        Json(7u),
        Json(0.25),
        Json("x"),
        Json::array(),
        Json::object(),
        Json::array({1, "a"}),
        Json::binary({1, 2}),
        Json(std::numeric_limits<uint64_t>::max()),
    };
    std::size_t failures = 0;
    const CodingPath root;
    const CodingPath rulesPath(root, "rules");
    const CodingPath firstRule(rulesPath, std::size_t{0});
    // Gives the path of the decoding error, or nothing if the rule still decodes, and counts the
    // failures for the check at the end. Any other exception escapes and fails the test, which is
    // the main point of the sweep: damaged input may lead to no other kind of error.
    auto failurePath = [&](const Json& document) -> std::optional<std::string> {
        try {
            (void)decodeMappingRule(parsedJson(document.at("rules").at(0)).root(), firstRule);
            return std::nullopt;
        } catch (const DecodingError& error) {
            ++failures;
            EXPECT_FALSE(error.description().empty());
            return error.codingPath;
        }
    };

    for (const MappingRule& rule : sampleRules()) {
        // Wrapping the rule in a "rules" array makes the JSON pointers match the coding path
        // passed to the decoder, which begins with rules[0].
        const Json document = {{"rules", Json::array({encoded(rule)})}};
        // Every ancestor of every leaf below the rule, each once.
        std::set<std::string> pointers;
        // flatten() lists leaves by pointer. An empty array counts as a leaf too, so the "steps"
        // of the empty macro is also visited.
        const Json leaves = document.flatten();
        for (const auto& item : leaves.items()) {
            // Climbs from the leaf towards the root and stops before "/rules", so the last pointer
            // added is "/rules/0", the rule itself. The set drops the ancestors that several
            // leaves share.
            for (Json::json_pointer p(item.key()); p.to_string() != "/rules";
                 p = p.parent_pointer()) {
                pointers.insert(p.to_string());
            }
        }
        for (const std::string& pointerText : pointers) {
            SCOPED_TRACE(pointerText);
            const Json::json_pointer pointer(pointerText);
            // Worked out from the undamaged document, where every parent still has its original
            // type.
            const std::string place = codingPathText(document, pointer);
            for (const Json& replacement : replacements) {
                Json changed = document;
                changed[pointer] = replacement;
                // An array put in place may fail at one of its own elements.
                if (const auto path = failurePath(changed)) {
                    // With steps replaced by [1, "a"], for example, the array itself is fine and
                    // the error is at steps[0]. Any path that lies neither at the place nor in one
                    // of its elements is a wrong report.
                    EXPECT_TRUE(*path == place || path->starts_with(place + "["))
                        << *path << " when replaced by " << replacement.dump();
                }
            }
            // Removing the only rule would leave an empty array, and at(0) in failurePath would
            // throw the JSON library's own exception.
            if (pointerText == "/rules/0") {
                continue;
            }
            Json removed = document;
            Json& parent = removed.at(pointer.parent_pointer());
            // The library erases array elements by number and object members by name, so the
            // pointer's last part has to be converted for arrays.
            if (parent.is_array()) {
                parent.erase(std::stoul(pointer.back()));
            } else {
                parent.erase(pointer.back());
            }
            // Optional places such as "scope" may go without an error, and so may one of several
            // elements. Removing the only application of an "except" list leaves the list empty,
            // which is reported at the list, again the parent.
            if (const auto path = failurePath(removed)) {
                EXPECT_EQ(*path, codingPathText(document, pointer.parent_pointer())) << "removed";
            }
        }
    }
    // Guards against a sweep that proves nothing, for instance if no pointers were collected or
    // each change still decoded.
    EXPECT_GT(failures, 100u);
}

} // namespace
} // namespace brindlewave
