/*
 * Checks how a rules document is read and written: which input is accepted, how failures are
 * reported, and that the compact file form and the indented export form keep their exact bytes.
 * Reading tests splice small JSON fragments into a document and decode it. Writing tests encode
 * sample, extreme and random configurations and compare the result with a second, simpler writer
 * built on nlohmann values in the dom namespace. Errors are turned into text too, so that success
 * and failure go through the same comparison.
 */
#include "StorageTestSupport.h"
#include "storage/PersistedConfiguration.h"

#include <bit>
#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace brindlewave {
namespace {

using testing::keyTrigger;
using testing::makeRule;

// A complete valid rule from which tests derive broken or altered ones. They search it for exact
// pieces such as the empty name, the opening of the action and the key code 33, so a change to its
// text must be carried over to those searches.
constexpr const char* ruleObject =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"","isEnabled":false,)"
    R"("trigger":{"input":{"mouseButton":{"buttonNumber":3}},"modifiers":0},)"
    R"("action":{"remapKey":{"keyCode":33,"modifiers":8}},"passThroughOriginal":false,)"
    R"("createdAt":786931200})";

// The version is pasted in as raw text, so a caller can pass 1.5 or a quoted string. The extra
// part lands directly behind the rules array and must bring its own leading comma.
std::string document(const std::string& version, const std::string& rules,
                     const std::string& extra = "") {
    return R"({"version":)" + version + R"(,"isEngineEnabled":true,"rules":[)" + rules + "]" +
           extra + "}";
}

// One rule for each action kind, with all three trigger kinds among them. Macro steps get random
// ids, so two calls do not give equal lists; a comparison has to use one stored result.
std::vector<MappingRule> sampleRules() {
    std::vector<MappingRule> rules = {
        makeRule(keyTrigger(0, ModifierMask::command), true, {MappingAction::RemapKey{8, {}}}),
        makeRule(InputTrigger(TriggerInput::mouseButton(2), {}), false,
                 {MappingAction::RemapMouseButton{1, ModifierMask::option}}, "  spaced  "),
        makeRule(InputTrigger(TriggerInput::scrollWheel(ScrollDirection::left), {}), true,
                 {MappingAction::LaunchApp{"/usr/share/applications/x.desktop", "X"}}),
        makeRule(keyTrigger(122), true, {MappingAction::RunShellCommand{"echo 'a/b' | wc -c\n"}}),
        makeRule(keyTrigger(120), true, {MappingAction::OpenURLOrFile{"https://example.com/a"}}),
        makeRule(keyTrigger(99), true,
                 {MappingAction::TypeText{"“Grüße”\n⏎ 👩‍👩‍👧"}}),
        makeRule(keyTrigger(118), true,
                 {MappingAction::KeyMacro{
                     {MacroStep::stored(Uuid::random(), 8, ModifierMask::command, -5),
                      MacroStep(Uuid::random(), 36, {}, 35)}}}),
    };
    // A negative date with a fraction; .25 has an exact binary form, so equality after a round
    // trip is a fair demand.
    rules[0].createdAt = Date{-1234.25};
    rules[1].trigger.modifiers = ModifierMask(uint64_t{1} << 40); // unknown bits survive
    return rules;
}

TEST(PersistedConfiguration, ReadsAnyIntegerVersionAndAnEmptyList) {
    // The version is read but not held against a list of known ones, so 7 is accepted and kept.
    const auto seven = PersistedConfiguration::decode(document("7", ruleObject));
    ASSERT_TRUE(seven) << seven.error().description();
    EXPECT_EQ(seven->version, 7);
    ASSERT_EQ(seven->rules.size(), 1u);
    EXPECT_EQ(seven->rules[0].trigger, InputTrigger(TriggerInput::mouseButton(3), {}));
    EXPECT_EQ(seven->rules[0].createdAt, Date{786931200});

    const auto empty = PersistedConfiguration::decode(document("1", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rules.empty());
    EXPECT_TRUE(empty->isEngineEnabled);
}

TEST(PersistedConfiguration, AnyFailureFailsTheWholeDocument) {
    // The offset 10 is the length of the searched text, so the insertion lands just inside the
    // action's opening brace. The action then holds both typeText and remapKey, where exactly one
    // kind is allowed.
    const std::string twoCaseAction =
        std::string(ruleObject)
            .replace(std::string(ruleObject).find(R"("action":{)") + 10, 0,
                     R"("typeText":{"text":"x"},)");
    // Each entry has one defect. In the last, offset 8 lies between the two quotes of the empty
    // name, where a byte that can never occur in UTF-8 is inserted.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"version as string", document(R"("1")", ruleObject)},
        {"fractional version", document("1.5", "")},
        {"missing switch", R"({"version":1,"rules":[]})"},
        {"rules not an array", R"({"version":1,"isEngineEnabled":true,"rules":{}})"},
        {"top level array", "[]"},
        {"second rule invalid", document("1", std::string(ruleObject) + "," + twoCaseAction)},
        {"syntax", R"({"version":1,)"},
        {"trailing garbage", document("1", "") + "x"},
        {"empty", ""},
        {"invalid UTF-8 in a string",
         document("1", std::string(ruleObject)
                           .replace(std::string(ruleObject).find(R"("name":"")") + 8, 0, "\xFF"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = PersistedConfiguration::decode(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().description().empty());
    }
    // The first rule is valid, yet it is not returned on its own: dropping just the bad rule would
    // lose a user's data without notice.
    const auto twoCases = PersistedConfiguration::decode(
        document("1", std::string(ruleObject) + "," + twoCaseAction));
    ASSERT_FALSE(twoCases);
    EXPECT_EQ(twoCases.error().description(), "Invalid number of keys found, expected one.");
}

TEST(PersistedConfiguration, BothFormsReadBackToEqualRules) {
    // Held in one object because of the random ids; both forms are decoded and compared against
    // this same instance.
    const PersistedConfiguration original{1, false, sampleRules()};
    for (const auto& encoded : {original.rulesFileForm(), original.exportForm()}) {
        ASSERT_TRUE(encoded);
        const auto decoded = PersistedConfiguration::decode(encoded.value());
        ASSERT_TRUE(decoded) << decoded.error().description();
        EXPECT_EQ(decoded.value(), original);
    }
}

TEST(PersistedConfiguration, RulesFileFormIsCompactWithEscapedSlashes) {
    const auto encoded = PersistedConfiguration{1, true, sampleRules()}.rulesFileForm();
    ASSERT_TRUE(encoded);
    const std::string& text = encoded.value();
    // The samples contain line breaks in a command and in a typed text. These have to appear as
    // escapes, so not one raw line break may remain.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // No sample text contains a colon or comma followed by a space, so a match here could only
    // come from spacing between JSON tokens.
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    EXPECT_NE(text.find(R"(\/usr\/share\/applications\/x.desktop)"), std::string::npos);
    EXPECT_NE(text.find(R"(https:\/\/example.com\/a)"), std::string::npos);
    // The shell command in the samples contains this text, which must appear with a backslash
    // before the slash.
    EXPECT_EQ(text.find("a/b"), std::string::npos);
}

// Walks the export text with an order-keeping parser and checks member order everywhere.
void expectSortedAtEveryDepth(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        std::string previous;
        for (const auto& [key, member] : value.items()) {
            // The first key is compared with the empty string, which sorts before any name that is
            // not empty.
            EXPECT_LT(previous, key);
            previous = key;
            expectSortedAtEveryDepth(member);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            expectSortedAtEveryDepth(element);
        }
    }
}

TEST(PersistedConfiguration, ExportFormIsPrettySortedAndEscaped) {
    const auto encoded = PersistedConfiguration{1, true, sampleRules()}.exportForm();
    ASSERT_TRUE(encoded);
    const std::string& text = encoded.value();
    // Line breaks inside strings are written as escapes, so the ones counted here come from the
    // indentation.
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 50);
    EXPECT_NE(text.find(R"(\/usr\/share)"), std::string::npos);
    // The default json type sorts members itself while parsing and would make this check pass
    // whatever the order in the text.
    expectSortedAtEveryDepth(nlohmann::ordered_json::parse(text));
}

TEST(PersistedConfiguration, ExtraMembersAreIgnoredAndNotWrittenBack) {
    const auto decoded =
        PersistedConfiguration::decode(document("1", ruleObject, R"(,"comment":"hello")"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rulesFileForm().value().find("comment"), std::string::npos);
}

TEST(PersistedConfiguration, HostileDocumentsFailCleanly) {
    const std::string deepArrays(100000, '[');
    // Inserted at position 1, right after the opening brace, as a member whose string value holds
    // 1000 brackets.
    const std::string deepInString =
        document("1", "").insert(1, R"("x":")" + std::string(1000, '[') + R"(",)");
    // Trailing spaces are legal JSON, so this document is valid apart from its size. It exceeds
    // the limit by the length of the document before padding.
    std::string huge = document("1", "");
    huge.append(PersistedConfiguration::maximumDocumentBytes, ' ');

    EXPECT_FALSE(PersistedConfiguration::decode(deepArrays));
    EXPECT_FALSE(PersistedConfiguration::decode(huge));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(PersistedConfiguration::decode(deepInString));
    // 1e400 is beyond the range of a double, and the integer on the next line does not fit in 64
    // bits. Neither may be clamped or wrapped into some usable version.
    EXPECT_FALSE(PersistedConfiguration::decode(document("1e400", "")));
    EXPECT_FALSE(PersistedConfiguration::decode(document("99999999999999999999999", "")));
}

TEST(PersistedConfiguration, NestingBeyondSixtyFourLevelsIsReportedAsSuch) {
    // The document object is the first level.
    auto nested = [](std::size_t levels) {
        // One level is the document object itself, so 64 levels take 63 arrays inside one another.
        return document("1", "",
                        R"(,"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']'));
    };
    const std::string tooDeep = "The document nests deeper than 64 levels.";
    EXPECT_TRUE(PersistedConfiguration::decode(nested(64)));

    // Also when the text is broken anywhere else, or goes on after a NUL.
    const std::string cases[] = {
        nested(65),
        "{,}" + nested(65),
        "\xFF" + nested(65),
        nested(65) + R"("unterminated)",
        document("1", "") + std::string(1, '\0') + std::string(65, '{'),
    };
    // The depth message wins over any other defect, whether that comes before or after the deep
    // part. A depth check that relied on a successful parse would report the syntax error instead.
    for (const std::string& bytes : cases) {
        // Shortened so that a failure does not print the whole run of brackets.
        SCOPED_TRACE(bytes.substr(0, 16));
        const auto result = PersistedConfiguration::decode(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, DecodingError::Kind::dataCorrupted);
        // The path is empty because the depth belongs to the document as a whole, not to a member.
        EXPECT_EQ(result.error().codingPath, "");
        EXPECT_EQ(result.error().description(), tooDeep);
    }

    // The counterpart at the limit: the leading braces close again and do not add to the 64 levels
    // that follow, so the syntax error is what gets reported.
    const auto broken = PersistedConfiguration::decode("{,}" + nested(64));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().description().starts_with("The data is not valid JSON: "))
        << broken.error().description();
}

TEST(PersistedConfiguration, ReadsWhatEarlierVersionsRead) {
    // In the second accepted text the length 4 is given explicitly, because a string built from a
    // plain literal would end at its leading NUL.
    const std::string plain = document("1", ruleObject);
    // A byte order mark; a NUL after the document, with anything behind it.
    const std::string accepted[] = {
        "\xEF\xBB\xBF" + plain,
        plain + std::string("\0 x{", 4),
        plain + " \n" + std::string(1, '\0'),
    };
    for (const std::string& bytes : accepted) {
        const auto decoded = PersistedConfiguration::decode(bytes);
        ASSERT_TRUE(decoded) << decoded.error().description();
        EXPECT_EQ(decoded->rules.size(), 1u);
    }
    // A NUL inside the document ends it too early.
    std::string cut = plain;
    // Everything before the NUL is then half a document with its braces still open, which cannot
    // be accepted as complete.
    cut[cut.size() / 2] = '\0';
    EXPECT_FALSE(PersistedConfiguration::decode(cut));

    // A repeated member takes its last value.
    const auto repeated =
        PersistedConfiguration::decode(document("1", ruleObject, R"(,"isEngineEnabled":false)"));
    // The document already says true near its start; the repeated member at the end says false and
    // wins.
    ASSERT_TRUE(repeated);
    EXPECT_FALSE(repeated->isEngineEnabled);

    // An integer beyond 64 bits is the nearest double: fine for a date, out of range elsewhere.
    auto replacing = [&](std::string_view from, std::string_view to) {
        // Works on a copy, so each replacement starts from the intact document. The searched text
        // must be present, since replace() throws for a position that was not found.
        std::string text = plain;
        return text.replace(text.find(from), from.size(), to);
    };
    const auto farDate = PersistedConfiguration::decode(
        replacing(R"("createdAt":786931200)", R"("createdAt":-99999999999999999999999)"));
    ASSERT_TRUE(farDate) << farDate.error().description();
    // The number is 1 short of 10^23, where neighbouring doubles lie 2^24 apart, so it rounds to
    // the same double as 1e23.
    EXPECT_EQ(farDate->rules[0].createdAt, Date{-1e23});
    // This is 2^64, one more than the largest unsigned 64-bit integer. It must fail as out of
    // range and not wrap round to key code 0.
    const auto hugeKey = PersistedConfiguration::decode(
        replacing(R"("keyCode":33)", R"("keyCode":18446744073709551616)"));
    ASSERT_FALSE(hugeKey);
    EXPECT_EQ(hugeKey.error().kind, DecodingError::Kind::dataCorrupted);
    // The path names the rule by its index and then each member down to the value, so a user can
    // find the faulty place.
    EXPECT_EQ(hugeKey.error().codingPath, "rules[0].action.remapKey.keyCode");
    EXPECT_EQ(hugeKey.error().description(),
              "Expected an unsigned 16-bit integer at rules[0].action.remapKey.keyCode.");
}

// The document as it was written before the streaming writer: an nlohmann value (whose objects
// keep their members sorted by name) dumped, then every '/' escaped.
namespace dom {

using nlohmann::json;

json modifiers(ModifierMask mask) {
    return mask.rawValue;
}

json triggerInput(const TriggerInput& input) {
    if (const TriggerInput::Key* key = input.asKey()) {
        // An outer list of name and value pairs becomes an object in nlohmann. The result has a
        // single member named after the kind, such as {"key":{"keyCode":33}}.
        return {{"key", {{"keyCode", key->keyCode}}}};
    }
    if (const TriggerInput::MouseButton* button = input.asMouseButton()) {
        return {{"mouseButton", {{"buttonNumber", button->buttonNumber}}}};
    }
    // Reached only when the input is neither a key nor a mouse button. std::get throws if it is
    // not a scroll wheel either, so another kind could not slip through under the wrong name.
    const auto& scroll = std::get<TriggerInput::ScrollWheel>(input.value);
    return {{"scrollWheel", {{"direction", std::string(scroll.direction.rawValue())}}}};
}

// Visitor with one overload per action kind. std::visit needs an overload for each alternative, so
// adding a kind to the action stops this from compiling until its reference form is written here.
struct ActionPayload {
    json operator()(const MappingAction::RemapKey& remap) const {
        return {
            {"remapKey", {{"keyCode", remap.keyCode}, {"modifiers", modifiers(remap.modifiers)}}}};
    }
    json operator()(const MappingAction::RemapMouseButton& remap) const {
        return {
            {"remapMouseButton",
             {{"buttonNumber", remap.buttonNumber}, {"modifiers", modifiers(remap.modifiers)}}}};
    }
    json operator()(const MappingAction::LaunchApp& launch) const {
        return {{"launchApp", {{"appPath", launch.appPath}, {"appName", launch.appName}}}};
    }
    json operator()(const MappingAction::RunShellCommand& shell) const {
        json payload = {{"command", shell.command}};
        // Written only when true, so a command without overlap has the command text as its only
        // member and reads the same as a document that never mentions the flag.
        if (shell.allowsOverlap) {
            payload["allowsOverlap"] = true;
        }
        return {{"runShellCommand", payload}};
    }
    json operator()(const MappingAction::OpenURLOrFile& open) const {
        return {{"openURLOrFile", {{"target", open.target}}}};
    }
    json operator()(const MappingAction::TypeText& type) const {
        return {{"typeText", {{"text", type.text}}}};
    }
    json operator()(const MappingAction::KeyMacro& macro) const {
        // Created explicitly as an array: a default json value is null, and a macro without steps
        // would be written as null instead of [].
        json steps = json::array();
        for (const MacroStep& step : macro.steps) {
            steps.push_back({{"id", step.id.uuidString()},
                             {"keyCode", step.keyCode},
                             {"modifiers", modifiers(step.modifiers)},
                             {"delayAfterMs", step.delayAfterMs}});
        }
        return {{"keyMacro", {{"steps", std::move(steps)}}}};
    }
};

json rule(const MappingRule& rule) {
    // The order of this list has no effect on the output: a rule comes out as action, createdAt,
    // id, isEnabled, name, passThroughOriginal, trigger.
    return {{"id", rule.id.uuidString()},
            {"name", rule.name},
            {"isEnabled", rule.isEnabled},
            {"trigger",
             {{"input", triggerInput(rule.trigger.input)},
              {"modifiers", modifiers(rule.trigger.modifiers)}}},
            {"action", std::visit(ActionPayload{}, rule.action.value)},
            {"passThroughOriginal", rule.passThroughOriginal},
            {"createdAt", rule.createdAt.secondsSinceReferenceDate}};
}

// The text, or the message of the error nlohmann threw.
std::string text(const PersistedConfiguration& configuration, int indent) {
    // An explicit array here too, so that a configuration without rules gives [] and not null.
    json rules = json::array();
    for (const MappingRule& each : configuration.rules) {
        rules.push_back(rule(each));
    }
    const json document = {{"version", configuration.version},
                           {"isEngineEnabled", configuration.isEngineEnabled},
                           {"rules", std::move(rules)}};
    // dump() throws when a string is not valid UTF-8, and it does so only here, after the whole
    // tree has been built.
    try {
        std::string escaped;
        // dump() leaves slashes alone. In JSON a slash can occur only inside a string, and no byte
        // of a longer UTF-8 sequence equals it, so every one found can be escaped without looking
        // at its surroundings.
        for (const char c : document.dump(indent)) {
            if (c == '/') {
                escaped += '\\';
            }
            escaped += c;
        }
        return escaped;
    } catch (const json::exception& error) {
        return std::string("error: ") + error.what();
    }
}

} // namespace dom

// Uses the same prefix as dom::text() for failures, so one string comparison covers both the
// written bytes and the error message.
std::string writtenText(const Expected<std::string, EncodingError>& encoded) {
    return encoded ? encoded.value() : "error: " + encoded.error().description;
}

void expectBothFormsAsBefore(const PersistedConfiguration& configuration) {
    // For nlohmann an indent of -1 means everything on one line, and 2 means two spaces for each
    // level.
    EXPECT_EQ(writtenText(configuration.rulesFileForm()), dom::text(configuration, -1));
    EXPECT_EQ(writtenText(configuration.exportForm()), dom::text(configuration, 2));
}

// Every trigger and action kind, extreme numbers, and text with controls, quotes, backslashes,
// slashes and astral characters in every string member.
PersistedConfiguration edgeDocument() {
    std::string controls;
    // Appended one character at a time, starting with NUL, which would cut the text short if it
    // stood in a plain literal.
    for (char c = 0; c < 0x20; ++c) {
        controls += c;
    }
    const std::string oddText =
        controls + "\x7F \"q\" \\ / // a/b \u00A0\u0085\u2028 é 😀 \U0010FFFF";
    const std::array<uint8_t, 16> maxBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const InputTrigger triggers[] = {
        InputTrigger::stored(TriggerInput::key(0), {}),
        InputTrigger::stored(TriggerInput::key(65535), ModifierMask(~uint64_t{0})),
        InputTrigger::stored(TriggerInput::mouseButton(std::numeric_limits<int32_t>::min()),
                             ModifierMask(uint64_t{1} << 40)),
        InputTrigger::stored(TriggerInput::mouseButton(std::numeric_limits<int32_t>::max()),
                             ModifierMask::control),
        InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::up), {}),
        InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::down), ModifierMask::shift),
        InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::left), {}),
        InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::right), {}),
    };
    const MappingAction actions[] = {
        {MappingAction::RemapKey{65535, ModifierMask(~uint64_t{0})}},
        {MappingAction::RemapMouseButton{std::numeric_limits<int32_t>::min(), {}}},
        {MappingAction::LaunchApp{"/usr/share/applications/" + oddText + ".desktop", oddText}},
        {MappingAction::RunShellCommand{"cd /tmp && printf '%s\\n' \"$HOME\" | tr / _\n" +
                                        oddText}},
        {MappingAction::RunShellCommand{"sleep 1", true}},
        {MappingAction::OpenURLOrFile{"https://example.com/a/b?c=d#e/" + oddText}},
        {MappingAction::TypeText{oddText}},
        {MappingAction::KeyMacro{}},
        {MappingAction::KeyMacro{
            {MacroStep::stored(Uuid(maxBytes), 65535, ModifierMask(~uint64_t{0}),
                               std::numeric_limits<int64_t>::min()),
             MacroStep::stored(Uuid(), 0, {}, std::numeric_limits<int64_t>::max()),
             MacroStep(Uuid::random(), 36, ModifierMask::command, 35)}}},
    };
    // Hard cases for number formatting: a zero that keeps its sign, the smallest positive double,
    // very large values, and 1e16 + 2, which is the next double after 1e16.
    const double dates[] = {
        0.0,        -0.0,  786931200.0, 786931200.123456,
        -1234.25,   1e300, -1e23,       std::numeric_limits<double>::denorm_min(),
        1e16 + 2.0, 0.1};
    PersistedConfiguration document{std::numeric_limits<int64_t>::min(), false, {}};
    // The different moduli mix the values. Rule 4, for example, has the odd name, is disabled,
    // scrolls up, runs the overlapping command, does not pass through and has the date -1234.25.
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        document.rules.push_back(MappingRule{i == 0 ? Uuid() : Uuid::random(),
                                             i % 2 == 0 ? oddText : "", i % 3 == 0,
                                             triggers[i % std::size(triggers)], actions[i],
                                             i % 2 == 1, Date{dates[i % std::size(dates)]}});
    }
    return document;
}

// Text of random code points, weighted towards those that are escaped.
std::string randomText(std::mt19937& random) {
    // A range is picked first and a character within it second, so slash, quote and backslash each
    // come up as often as a range of thousands. The gap from 0xD800 to 0xDFFF leaves out the
    // surrogates, which UTF-8 cannot encode.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x00, 0x1F},  {0x20, 0x7F},    {'/', '/'},       {'"', '"'},         {'\\', '\\'},
        {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
    std::string text;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
        const auto [low, high] = ranges[random() % std::size(ranges)];
        // Both ends are included; for a range of one character the remainder is always 0, which
        // gives that character.
        const char32_t c = low + static_cast<char32_t>(random() % (high - low + 1));
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes: U+20AC becomes E2 82 AC.
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes: U+1F600 becomes F0 9F 98 80.
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Builds a document from the given generator. The rule and step ids are drawn separately, so the
// same seed does not bring back the same ids.
PersistedConfiguration randomDocument(std::mt19937& random, std::size_t ruleCount) {
    std::mt19937_64 wide(random());
    // Half of the masks are small, from 0 to 15, and the other half use all 64 bits, so unknown
    // modifier bits are written as well.
    auto modifiers = [&] { return ModifierMask(random() % 2 == 0 ? random() % 16 : wide()); };
    auto trigger = [&]() -> InputTrigger {
        switch (random() % 3) {
        case 0:
            return InputTrigger::stored(TriggerInput::key(static_cast<uint16_t>(random())),
                                        modifiers());
        case 1:
            // The cast turns the upper half of the generator's range into negative button numbers.
            return InputTrigger::stored(TriggerInput::mouseButton(static_cast<int32_t>(random())),
                                        modifiers());
        default:
            return InputTrigger::stored(
                TriggerInput::scrollWheel(ScrollDirection::allCases()[random() % 4]), modifiers());
        }
    };
    auto action = [&]() -> MappingAction {
        switch (random() % 7) {
        case 0:
            return {MappingAction::RemapKey{static_cast<uint16_t>(random()), modifiers()}};
        case 1:
            return {MappingAction::RemapMouseButton{static_cast<int32_t>(random()), modifiers()}};
        case 2:
            return {MappingAction::LaunchApp{randomText(random), randomText(random)}};
        case 3:
            return {MappingAction::RunShellCommand{randomText(random), random() % 2 == 0}};
        case 4:
            return {MappingAction::OpenURLOrFile{randomText(random)}};
        case 5:
            return {MappingAction::TypeText{randomText(random)}};
        default: {
            std::vector<MacroStep> steps;
            // From 0 to 3 steps, so empty macros occur too.
            for (std::size_t i = random() % 4; i > 0; --i) {
                steps.push_back(MacroStep::stored(Uuid::random(), static_cast<uint16_t>(random()),
                                                  modifiers(), static_cast<int64_t>(wide())));
            }
            return {MappingAction::KeyMacro{std::move(steps)}};
        }
        }
    };
    PersistedConfiguration document{static_cast<int64_t>(wide()), random() % 2 == 0, {}};
    for (std::size_t i = 0; i < ruleCount; ++i) {
        // Dates of any bit pattern, and dates around now with sub-second parts.
        double date = std::bit_cast<double>(wide());
        // JSON has no form for infinity or NaN, so such bit patterns are replaced. About half of
        // the finite ones are replaced too, to get enough ordinary dates.
        if (!std::isfinite(date) || random() % 2 == 0) {
            // Adds between 0 and 2^30 seconds in steps of 2^-22 s, about a quarter of a
            // microsecond. The sum stays below 2^31, where a double still holds such steps
            // exactly.
            date = 7e8 + static_cast<double>(wide() % (uint64_t{1} << 52)) / (1 << 22);
        }
        document.rules.push_back(MappingRule{Uuid::random(), randomText(random), random() % 2 == 0,
                                             trigger(), action(), random() % 2 == 0, Date{date}});
    }
    return document;
}

TEST(PersistedConfiguration, BothFormsAreWrittenByteForByteAsBefore) {
    {
        SCOPED_TRACE("empty rules list");
        expectBothFormsAsBefore(PersistedConfiguration{1, true, {}});
    }
    {
        SCOPED_TRACE("sample rules");
        expectBothFormsAsBefore(PersistedConfiguration{1, false, sampleRules()});
    }
    {
        SCOPED_TRACE("edge cases");
        expectBothFormsAsBefore(edgeDocument());
        expectBothFormsAsBefore(
            PersistedConfiguration{std::numeric_limits<int64_t>::max(), true, {}});
    }
    // A fixed seed, so the trace with the round number points to the same texts and numbers when
    // the test is run again.
    std::mt19937 random(16);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("random document " + std::to_string(round));
        expectBothFormsAsBefore(randomDocument(random, 50));
    }
}

// Text can only be invalid UTF-8 when built in code (decoding and the views hand over valid
// text); each string member fails the whole document with the message it always gave.
TEST(PersistedConfiguration, UnencodableTextIsAnEncodingError) {
    // Starts a three-byte character and ends before its third byte.
    const std::string invalid = "ok \xE2\x82";
    // Each change spoils one string member. The last uses C0 AF, a two-byte spelling of the slash
    // that UTF-8 forbids, so it must be refused and not taken for a slash.
    const std::function<void(MappingRule&)> changes[] = {
        [&](MappingRule& rule) { rule.name = "\xFF\xFE"; },
        [&](MappingRule& rule) { rule.name = invalid; },
        [&](MappingRule& rule) {
            rule.action = {MappingAction::LaunchApp{invalid, "App"}};
        },
        [&](MappingRule& rule) {
            rule.action = {MappingAction::LaunchApp{"/a", invalid}};
        },
        [&](MappingRule& rule) { rule.action = {MappingAction::RunShellCommand{invalid}}; },
        [&](MappingRule& rule) { rule.action = {MappingAction::OpenURLOrFile{invalid}}; },
        [&](MappingRule& rule) { rule.action = {MappingAction::TypeText{"a\xC0\xAF"}}; },
    };
    for (const auto& change : changes) {
        // A fresh list for each change keeps the defects apart. The changed rule has valid ones
        // before and after it, so the failure comes in the middle of writing.
        auto rules = sampleRules();
        change(rules[3]);
        const PersistedConfiguration configuration{1, true, rules};
        const auto compact = configuration.rulesFileForm();
        const auto indented = configuration.exportForm();
        ASSERT_FALSE(compact);
        ASSERT_FALSE(indented);
        // Both sides have failed at this point, so these lines compare the error messages,
        // including the details nlohmann puts into them.
        EXPECT_EQ(writtenText(compact), dom::text(configuration, -1));
        EXPECT_EQ(writtenText(indented), dom::text(configuration, 2));
    }
}

} // namespace
} // namespace brindlewave
