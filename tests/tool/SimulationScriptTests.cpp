/*
 * Checks the text form of simulation steps in both directions: decodeLine turns one line of JSON
 * into a Step or an error, and encodeLine turns a Step back into a line. everyKindOfStep pairs
 * lines with the steps they must give, and the round trip runs over that table. Rules steps have a
 * test of their own, which compares the documents after decoding. Refused lines are checked
 * against their exact messages, so rewording one fails here.
 */
#include "SimulationScript.h"
#include "storage/PersistedConfiguration.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brindlewave::tool::script {
namespace {

const std::string copyRuleDocument =
    R"({"version": 1, "isEngineEnabled": true, "rules": [{"id": "00000000-0000-4000-8000-)"
    R"(000000000001", "name": "", "isEnabled": true, "trigger": {"input": {"key": {"keyCode": )"
    R"(0}}, "modifiers": 0}, "action": {"remapKey": {"keyCode": 8, "modifiers": 8}}, )"
    R"("passThroughOriginal": false, "createdAt": 0.25}]})";

// The event that the first line of everyKindOfStep spells out: 0x100000 is 1048576 there. It
// gathers awkward values: a fraction, negative numbers, and an emoji that takes two UTF-16 units
// here but four bytes in the UTF-8 of the script.
PlatformEvent commandKDown() {
    PlatformEvent event;
    event.type = EventType::keyDown;
    event.flags = 0x100000;
    event.location = {1.5, -2};
    event.setField(EventField::keyboardEventKeycode, 40);
    event.setField(EventField::eventSourceUserData, -1);
    event.unicodeString = u"é😀";
    return event;
}

struct Decoded {
    std::string line;
    Step step;
};

// An absent type has to decode to 0, so the empty event is given that type outright and does not
// lean on the default of PlatformEvent. The waits are the two ends of the allowed range, and the
// stop line shows that white space around a step is accepted.
std::vector<Decoded> everyKindOfStep() {
    PlatformEvent empty;
    empty.type = static_cast<EventType>(0);
    PlatformEvent zeroKeyCode;
    zeroKeyCode.type = EventType::keyUp;
    zeroKeyCode.setField(EventField::keyboardEventKeycode, 0);
    return {
        {R"({"event": {"type": 10, "flags": 1048576, "location": [1.5, -2],)"
         R"( "fields": {"9": 40, "42": -1}, "unicode": "é😀"}})",
         InjectEvent{commandKDown()}},
        // Absent members are zero; a field written as 0 is still a field that is set.
        {R"({"event": {}})", InjectEvent{empty}},
        {R"({"event": {"type": 11, "fields": {"9": 0}}})", InjectEvent{zeroKeyCode}},
        {R"({"wait": 0})", Wait{std::chrono::milliseconds(0)}},
        {R"({"wait": 86400000})", Wait{longestWait}},
        {R"({"capture": "start"})", Capture{Capture::Command::start}},
        {R"({"capture": "cancel"})", Capture{Capture::Command::cancel}},
        {R"({"accessibility": false})",
         SetPermission{SetPermission::Permission::accessibility, false}},
        {R"({"inputMonitoring": true})",
         SetPermission{SetPermission::Permission::inputMonitoring, true}},
        {R"({"engine": false})", SetEngineEnabled{false}},
        {R"({"disable": "timeout"})", TimeOut{}},
        {" \t{\"stop\" : true}\r", StopEngine{}},
        {R"({"quit": true})", Quit{}},
        {R"({"focus": "org.gnome.Terminal"})", SetFocus{"org.gnome.Terminal"}},
        {R"({"focus": null})", SetFocus{}},
    };
}

// Steps are compared, not texts: an encoded line may differ from its source in spacing, for
// instance, as long as it decodes to the same step. Only the last check pins the text, where 9
// stands before 42 by number although "42" would sort first as a string.
TEST(SimulationScriptTests, DecodesEveryStepAndEncodesItBackToTheSameStep) {
    for (const auto& [line, expected] : everyKindOfStep()) {
        SCOPED_TRACE(line);
        const auto decoded = decodeLine(line);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_TRUE(decoded.value() == expected) << encodeLine(decoded.value());
        const auto again = decodeLine(encodeLine(decoded.value()));
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_TRUE(again.value() == expected) << encodeLine(again.value());
    }
    // The printed form: integral coordinates as integers, fields in number order.
    EXPECT_EQ(encodeLine(InjectEvent{commandKDown()}),
              R"({"event":{"type":10,"flags":1048576,"location":[1.5,-2],)"
              R"("fields":{"9":40,"42":-1},"unicode":"é😀"}})");
}

TEST(SimulationScriptTests, ARulesStepCarriesADocumentThatImportsAsWritten) {
    const auto decoded = decodeLine(R"({"rules": )" + copyRuleDocument + "}");
    ASSERT_TRUE(decoded) << decoded.error().message;
    // get_if gives null for another kind of step, so the pointer is checked before use. Both
    // documents are then compared as decoded configurations, which leaves the step free to hold
    // the text with other spacing.
    const auto* rules = std::get_if<ReplaceRules>(&decoded.value());
    ASSERT_NE(rules, nullptr);
    const auto document = PersistedConfiguration::decode(rules->document);
    ASSERT_TRUE(document) << document.error().description();
    const auto original = PersistedConfiguration::decode(copyRuleDocument);
    ASSERT_TRUE(original);
    EXPECT_EQ(document.value(), original.value());
}

TEST(SimulationScriptTests, RefusesLinesThatAreNoStepWithAMessageSayingWhy) {
    // 70 arrays inside the object make 71 levels, over the limit of 66. The brackets are balanced,
    // so depth is the one reason to refuse the line.
    const std::string deep = R"({"rules": )" + std::string(70, '[') + std::string(70, ']') + "}";
    // Several cases lie just past a limit: 86400001 for the wait, 4294967296 = 2^32 for the type,
    // 9223372036854775808 = 2^63 for a signed field. Columns count from 1: the first object takes
    // 14 characters and a space follows, so the second begins at column 16. "09" is refused
    // although it equals 9, so a field number has one spelling.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "invalid JSON at column 1"},
        {R"({"stop": true} {"stop": true})", "invalid JSON at column 16"},
        {R"({"wait": 1e999})", "invalid JSON: number out of range"},
        {R"(["stop"])", "a step is an object with exactly one member"},
        {R"({})", "a step is an object with exactly one member"},
        {R"({"stop": true, "wait": 5})", "a step is an object with exactly one member"},
        {R"({"Stop": true})", R"(unknown step "Stop")"},
        {R"({"stop": false})", "stop takes true"},
        {R"({"quit": 1})", "quit takes true"},
        {R"({"focus": " "})", "focus takes an application's name or null"},
        {R"({"focus": 3})", "focus takes an application's name or null"},
        {R"({"wait": -1})", "wait takes a whole number of milliseconds from 0 to 86400000"},
        {R"({"wait": 2.5})", "wait takes a whole number of milliseconds from 0 to 86400000"},
        {R"({"wait": 86400001})", "wait takes a whole number of milliseconds from 0 to 86400000"},
        {R"({"capture": "begin"})", R"(capture takes "start" or "cancel")"},
        {R"({"disable": true})", R"(disable takes "timeout")"},
        {R"({"disable": "userInput"})", R"(disable takes "timeout")"},
        {R"({"engine": "on"})", "engine takes true or false"},
        {R"({"accessibility": 1})", "accessibility takes true or false"},
        {R"({"event": [10]})", "event must be an object"},
        {R"({"event": {"key": 0}})", R"(unknown event member "key")"},
        {R"({"event": {"type": 4294967296}})",
         "event type must be a whole number from 0 to 4294967295"},
        {R"({"event": {"flags": -1}})", "event flags must be a whole number from 0 to 2^64-1"},
        {R"({"event": {"location": [1, 2, 3]}})",
         "event location must be an array of two numbers [x, y]"},
        {R"({"event": {"location": [1, "2"]}})",
         "event location must be an array of two numbers [x, y]"},
        {R"({"event": {"fields": [9, 0]}})", "event fields must be an object of field numbers"},
        {R"({"event": {"fields": {"7": 0}}})",
         R"(unknown event field "7" (known: 1, 3, 8, 9, 11, 12, 42, 88))"},
        {R"({"event": {"fields": {"09": 0}}})",
         R"(unknown event field "09" (known: 1, 3, 8, 9, 11, 12, 42, 88))"},
        {R"({"event": {"fields": {"9": 1.5}}})",
         "event field 9 must be a whole number within 64 bits"},
        {R"({"event": {"fields": {"9": 9223372036854775808}}})",
         "event field 9 must be a whole number within 64 bits"},
        {R"({"event": {"unicode": 65}})", "event unicode must be a string"},
        {R"({"rules": {"version": 1, "rules": []}})",
         R"(rules: No value for "isEngineEnabled" at the top level.)"},
        {R"({"rules": {"version": 1, "isEngineEnabled": true, "rules": [{"id": "00000000-0000-)"
         R"(4000-8000-000000000001", "name": "", "isEnabled": true, "trigger": {"input": {"key":)"
         R"( {"keyCode": 0}}, "modifiers": 0}, "action": {"remapKey": {"keyCode": 8, "modifiers":)"
         R"( 8}, "typeText": {"text": "x"}}, "passThroughOriginal": false, "createdAt": 0}]}})",
         "rules: Invalid number of keys found, expected one."},
        {deep, "nested deeper than 66 levels"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const auto decoded = decodeLine(line);
        // The streamed message is evaluated only when the assertion fails, so value() is called
        // just when there is a step to show.
        ASSERT_FALSE(decoded) << encodeLine(decoded.value());
        EXPECT_EQ(decoded.error().message, message);
    }
    // The carriage return counts as blank, so an empty line from a file with CRLF endings is still
    // blank.
    EXPECT_TRUE(isBlankLine(" \t\r"));
    EXPECT_FALSE(isBlankLine(" x"));
}

} // namespace
} // namespace brindlewave::tool::script
