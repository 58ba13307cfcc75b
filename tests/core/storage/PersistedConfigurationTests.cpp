#include "StorageTestSupport.h"
#include "storage/PersistedConfiguration.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace brindlewave {
namespace {

using testing::keyTrigger;
using testing::makeRule;

constexpr const char* ruleObject =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"","isEnabled":false,)"
    R"("trigger":{"input":{"mouseButton":{"buttonNumber":3}},"modifiers":0},)"
    R"("action":{"remapKey":{"keyCode":33,"modifiers":8}},"passThroughOriginal":false,)"
    R"("createdAt":786931200})";

std::string document(const std::string& version, const std::string& rules,
                     const std::string& extra = "") {
    return R"({"version":)" + version + R"(,"isEngineEnabled":true,"rules":[)" + rules + "]" +
           extra + "}";
}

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
    rules[0].createdAt = Date{-1234.25};
    rules[1].trigger.modifiers = ModifierMask(uint64_t{1} << 40); // unknown bits survive
    return rules;
}

TEST(PersistedConfiguration, ReadsAnyIntegerVersionAndAnEmptyList) {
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
    const std::string twoCaseAction =
        std::string(ruleObject)
            .replace(std::string(ruleObject).find(R"("action":{)") + 10, 0,
                     R"("typeText":{"text":"x"},)");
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
    const auto twoCases = PersistedConfiguration::decode(
        document("1", std::string(ruleObject) + "," + twoCaseAction));
    ASSERT_FALSE(twoCases);
    EXPECT_EQ(twoCases.error().description(), "Invalid number of keys found, expected one.");
}

TEST(PersistedConfiguration, BothFormsReadBackToEqualRules) {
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
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    EXPECT_NE(text.find(R"(\/usr\/share\/applications\/x.desktop)"), std::string::npos);
    EXPECT_NE(text.find(R"(https:\/\/example.com\/a)"), std::string::npos);
    EXPECT_EQ(text.find("a/b"), std::string::npos);
}

// Walks the export text with an order-keeping parser and checks member order everywhere.
void expectSortedAtEveryDepth(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        std::string previous;
        for (const auto& [key, member] : value.items()) {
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
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 50);
    EXPECT_NE(text.find(R"(\/usr\/share)"), std::string::npos);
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
    const std::string deepInString =
        document("1", "").insert(1, R"("x":")" + std::string(1000, '[') + R"(",)");
    std::string huge = document("1", "");
    huge.append(PersistedConfiguration::maximumDocumentBytes, ' ');

    EXPECT_FALSE(PersistedConfiguration::decode(deepArrays));
    EXPECT_FALSE(PersistedConfiguration::decode(huge));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(PersistedConfiguration::decode(deepInString));
    EXPECT_FALSE(PersistedConfiguration::decode(document("1e400", "")));
    EXPECT_FALSE(PersistedConfiguration::decode(document("99999999999999999999999", "")));
}

TEST(PersistedConfiguration, NestingBeyondSixtyFourLevelsIsReportedAsSuch) {
    // The document object is the first level.
    auto nested = [](std::size_t levels) {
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
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 16));
        const auto result = PersistedConfiguration::decode(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(result.error().codingPath, "");
        EXPECT_EQ(result.error().description(), tooDeep);
    }

    const auto broken = PersistedConfiguration::decode("{,}" + nested(64));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().description().starts_with("The data is not valid JSON: "))
        << broken.error().description();
}

TEST(PersistedConfiguration, ReadsWhatEarlierVersionsRead) {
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
    cut[cut.size() / 2] = '\0';
    EXPECT_FALSE(PersistedConfiguration::decode(cut));

    // A repeated member takes its last value.
    const auto repeated =
        PersistedConfiguration::decode(document("1", ruleObject, R"(,"isEngineEnabled":false)"));
    ASSERT_TRUE(repeated);
    EXPECT_FALSE(repeated->isEngineEnabled);

    // An integer beyond 64 bits is the nearest double: fine for a date, out of range elsewhere.
    auto replacing = [&](std::string_view from, std::string_view to) {
        std::string text = plain;
        return text.replace(text.find(from), from.size(), to);
    };
    const auto farDate = PersistedConfiguration::decode(
        replacing(R"("createdAt":786931200)", R"("createdAt":-99999999999999999999999)"));
    ASSERT_TRUE(farDate) << farDate.error().description();
    EXPECT_EQ(farDate->rules[0].createdAt, Date{-1e23});
    const auto hugeKey = PersistedConfiguration::decode(
        replacing(R"("keyCode":33)", R"("keyCode":18446744073709551616)"));
    ASSERT_FALSE(hugeKey);
    EXPECT_EQ(hugeKey.error().kind, DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(hugeKey.error().codingPath, "rules[0].action.remapKey.keyCode");
    EXPECT_EQ(hugeKey.error().description(),
              "Expected an unsigned 16-bit integer at rules[0].action.remapKey.keyCode.");
}

TEST(PersistedConfiguration, UnencodableTextIsAnEncodingError) {
    auto rules = sampleRules();
    rules[0].name = "\xFF\xFE";
    EXPECT_FALSE((PersistedConfiguration{1, true, rules}.rulesFileForm()));
}

} // namespace
} // namespace brindlewave
