/*
 * Runs the command-line tool on fixture documents and checks its exit status, standard output and
 * standard error. Most tests concern the check command: its JSON report is parsed and compared
 * rule by rule with expected rows, and its table is searched line by line. Rows and rules are
 * matched by position, so the expected lists must keep the order of the fixture. The failure tests
 * tell status 1, for a document that cannot be read or decoded, from status 2, for wrong
 * arguments, and expect standard output to stay empty in both cases.
 */
#include "ToolTestSupport.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace brindlewave::tool_tests {
namespace {

using nlohmann::ordered_json;

// ordered_json keeps members in the order of the text, so comparing this list checks the order of
// the report as well as its names. The plain json type would sort them first.
std::vector<std::string> memberNames(const ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& member : object.items()) {
        names.push_back(member.key());
    }
    return names;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. The line counts below rely on
// that.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Turns JSON null into an empty optional, so that a missing icon or path can be compared directly
// with the expected field. A value that is neither null nor a string makes get() throw.
std::optional<std::string> optionalText(const ordered_json& value) {
    return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
}

// Keys in the glyph form here; the Linux names of the same rules are checked below.
TEST_F(ToolTest, CheckJsonDescribesARuleOfEachActionKind) {
    const ToolRun result =
        run({"check", "--json", "--symbols", documentFixture("seven-action-kinds.json").string()});
    // Fatal, since parsing the output of a failed run would throw and hide the error text shown
    // here.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const ordered_json report = ordered_json::parse(result.out);

    EXPECT_EQ(memberNames(report),
              (std::vector<std::string>{"version", "isEngineEnabled", "eventMask", "rules"}));
    EXPECT_EQ(report["version"], 1);
    EXPECT_EQ(report["isEngineEnabled"], true);
    // Keys, buttons 3 and 4 (the other-button pair) and scrolling; the left click belongs to a
    // disabled rule and asks for nothing.
    EXPECT_EQ(report["eventMask"], "0x6401c00");

    // An empty optional stands for null in the report. The last three flags are independent of
    // each other: the second rule, for example, passes its original event through and is still in
    // the snapshot.
    struct Expected {
        std::string id, title, trigger, summary, category;
        bool isQuickAction;
        std::string text;
        std::optional<std::string> icon, appPath;
        bool isEnabled, passThroughOriginal, inSnapshot;
    };
    const std::vector<Expected> expected = {
        {"6F1D2C3B-0A4E-4B5C-8D7E-9F0A1B2C3D4E", "⇧⌘A → ⌘C", "⇧⌘A", "⌘C", "Remap to Key", false,
         "⌘C", std::nullopt, std::nullopt, true, false, true},
        {"1B7E3A90-5C2D-4E8F-A1B2-C3D4E5F60718", "Back button", "Mouse 4", "⌥ + Middle Click",
         "Remap to Mouse", false, "⌥ + Middle Click", "mouse", std::nullopt, true, true, true},
        {"A3C5E7F9-1B2D-4F60-8A9B-0C1D2E3F4A5B", "Terminal", "Right ⌥", "Launch Terminal",
         "Launch / Focus App", true, "Terminal", "app",
         "/usr/share/applications/org.example.Terminal.desktop", true, false, true},
        {"0D9C8B7A-6E5F-4A3B-9C2D-1E0F9A8B7C6D", "⇧ + ↓ Scroll Down → $ echo hello",
         "⇧ + ↓ Scroll Down", "$ echo hello", "Run Shell Command", true, "echo hello", "terminal",
         std::nullopt, true, false, true},
        {"5E4D3C2B-1A09-4F8E-B7D6-C5B4A3928170",
         "F1 → Open https://www.example.org/docs/index.html", "F1",
         "Open https://www.example.org/docs/index.html", "Open URL or File", true, "example.org",
         "web", std::nullopt, true, false, true},
        {"F0E1D2C3-B4A5-4968-8776-655443322110", "Signature", "⌃ + Left Click",
         "Type “Best regards,⏎ Ada”", "Type Text Snippet", true, "“Best regards, Ada”", "text",
         std::nullopt, false, false, false},
        {"2468ACE0-1357-49BD-8F02-468ACE013579", "⌘ + Mouse 5 → ⌘C → ⌘V → Return ↩ → A (+1)",
         "⌘ + Mouse 5", "⌘C → ⌘V → Return ↩ → A (+1)", "Multi-Key Macro", true, "⌘C ⌘V Return ↩ +2",
         "macro", std::nullopt, true, false, true},
    };
    const ordered_json& rules = report["rules"];
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(rules.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        const ordered_json& rule = rules[index];
        const Expected& want = expected[index];
        EXPECT_EQ(memberNames(rule), (std::vector<std::string>{
                                         "id", "name", "isEnabled", "passThroughOriginal", "title",
                                         "trigger", "summary", "category", "isQuickAction",
                                         "target", "scope", "hasConflict", "inSnapshot"}));
        // No rule in this fixture is limited to certain applications, and that is reported as
        // null, not left out.
        EXPECT_EQ(rule["scope"], nullptr);
        EXPECT_EQ(rule["id"], want.id);
        EXPECT_EQ(rule["title"], want.title);
        EXPECT_EQ(rule["trigger"], want.trigger);
        EXPECT_EQ(rule["summary"], want.summary);
        EXPECT_EQ(rule["category"], want.category);
        EXPECT_EQ(rule["isQuickAction"], want.isQuickAction);
        EXPECT_EQ(memberNames(rule["target"]),
                  (std::vector<std::string>{"text", "icon", "appPath"}));
        EXPECT_EQ(rule["target"]["text"], want.text);
        EXPECT_EQ(optionalText(rule["target"]["icon"]), want.icon);
        EXPECT_EQ(optionalText(rule["target"]["appPath"]), want.appPath);
        EXPECT_EQ(rule["isEnabled"], want.isEnabled);
        EXPECT_EQ(rule["passThroughOriginal"], want.passThroughOriginal);
        EXPECT_EQ(rule["hasConflict"], false);
        EXPECT_EQ(rule["inSnapshot"], want.inSnapshot);
    }
    // The name is reported as stored; only the title trims it.
    EXPECT_EQ(rules[2]["name"], "  Terminal  ");
}

// Reads the fixture of the glyph test with the default key names, then compares both forms of the
// report after removing the members that depend on naming.
TEST_F(ToolTest, CheckNamesKeysAsLinuxDoesUnlessAskedForSymbols) {
    const std::string file = documentFixture("seven-action-kinds.json").string();
    struct Expected {
        std::string title, trigger, summary, target;
    };
    // Titles taken from a name, such as "Back button", are the same in both forms; only titles
    // built from trigger and summary change.
    const std::vector<Expected> linuxNames = {
        {"Shift+Super+A → Super+C", "Shift+Super+A", "Super+C", "Super+C"},
        {"Back button", "Mouse 4", "Alt+Middle Click", "Alt+Middle Click"},
        {"Terminal", "Right Alt", "Launch Terminal", "Terminal"},
        {"Shift+Scroll Down → $ echo hello", "Shift+Scroll Down", "$ echo hello", "echo hello"},
        {"F1 → Open https://www.example.org/docs/index.html", "F1",
         "Open https://www.example.org/docs/index.html", "example.org"},
        {"Signature", "Ctrl+Left Click", "Type “Best regards,⏎ Ada”", "“Best regards, Ada”"},
        {"Super+Mouse 5 → Super+C → Super+V → Enter → A (+1)", "Super+Mouse 5",
         "Super+C → Super+V → Enter → A (+1)", "Super+C Super+V Enter +2"},
    };
    const ToolRun result = run({"check", "--json", file});
    ASSERT_EQ(result.status, 0) << result.err;
    const ordered_json report = ordered_json::parse(result.out);
    const ordered_json& rules = report["rules"];
    ASSERT_EQ(rules.size(), linuxNames.size());
    for (std::size_t index = 0; index < linuxNames.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rules[index]["title"], linuxNames[index].title);
        EXPECT_EQ(rules[index]["trigger"], linuxNames[index].trigger);
        EXPECT_EQ(rules[index]["summary"], linuxNames[index].summary);
        EXPECT_EQ(rules[index]["target"]["text"], linuxNames[index].target);
    }

    // The flag may stand anywhere among the options; the rest of the report does not change.
    const ToolRun symbols = run({"check", file, "--symbols", "--json"});
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    ordered_json glyphs = ordered_json::parse(symbols.out);
    EXPECT_EQ(glyphs["rules"][0]["trigger"], "⇧⌘A");
    // A copy, because the loop below erases members and rules still refers to the first report.
    ordered_json names = report;
    // This pointer hides the outer report inside the loop and visits the two copies in turn.
    for (auto* report : {&glyphs, &names}) {
        for (auto& rule : (*report)["rules"]) {
            for (const char* member : {"title", "trigger", "summary"}) {
                rule.erase(member);
            }
            // Only the text goes; the icon and path in the target must still agree between the two
            // forms.
            rule["target"].erase("text");
        }
    }
    EXPECT_EQ(glyphs, names);
}

// Of enabled rules with the same trigger, all are marked as conflicting and the first one is held
// by the table. The third rule has the trigger of the first two but is switched off, so it neither
// conflicts nor enters the table.
TEST_F(ToolTest, CheckJsonMarksConflictsAndTheRuleTheTableHolds) {
    const ToolRun result =
        run({"check", "--json", documentFixture("shared-triggers.json").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const ordered_json report = ordered_json::parse(result.out);

    // The version is reported as the document has it, while an export of the same file writes 1.
    EXPECT_EQ(report["version"], 7);
    EXPECT_EQ(report["isEngineEnabled"], false);
    // With the switch off the mask still follows the table: keys, left and right pairs.
    EXPECT_EQ(report["eventMask"], "0x1c1e");

    // Rules 5 and 6 share both trigger and identifier: only comparing whole rules tells that the
    // table holds the fifth, not the sixth.
    const std::vector<std::pair<bool, bool>> conflictAndInSnapshot = {
        {true, true}, {true, false}, {false, false}, {false, true},
        {true, true}, {true, false}, {false, true},
    };
    const ordered_json& rules = report["rules"];
    ASSERT_EQ(rules.size(), conflictAndInSnapshot.size());
    for (std::size_t index = 0; index < rules.size(); ++index) {
        SCOPED_TRACE(rules[index]["name"].get<std::string>());
        EXPECT_EQ(rules[index]["hasConflict"], conflictAndInSnapshot[index].first);
        EXPECT_EQ(rules[index]["inSnapshot"], conflictAndInSnapshot[index].second);
    }
}

// The second rule stays free of conflict although the third applies almost everywhere, because the
// third leaves out org.gnome.Terminal, the one application the second names.
TEST_F(ToolTest, CheckReportsScopesAndConflictsOnlyWhereScopesMeet) {
    const std::string file = documentFixture("scoped-rules.json").string();
    const ToolRun result = run({"check", "--json", file});
    ASSERT_EQ(result.status, 0) << result.err;
    const ordered_json report = ordered_json::parse(result.out);
    const ordered_json& rules = report["rules"];
    // A scoped rule wins over the rule for everywhere without conflict; the browser-or-editor
    // rule meets the outside-the-browser rule in the editor, and the editor rule there too.
    const std::vector<std::pair<ordered_json, bool>> scopeAndConflict = {
        {nullptr, false},
        {{{"only", {"org.gnome.Terminal"}}}, false},
        {{{"except", {"firefox", "org.gnome.Terminal"}}}, true},
        {{{"only", {"org.mozilla.firefox.desktop", "gedit"}}}, true},
        {{{"only", {"org.gnome.gedit"}}}, true},
    };
    ASSERT_EQ(rules.size(), scopeAndConflict.size());
    for (std::size_t index = 0; index < rules.size(); ++index) {
        SCOPED_TRACE(rules[index]["name"].get<std::string>());
        // The nested braces above build JSON objects, since nlohmann reads a list of name and
        // value pairs as an object: "only" with its list becomes one member holding an array. The
        // first row's nullptr is a rule for everywhere.
        EXPECT_EQ(rules[index]["scope"], scopeAndConflict[index].first);
        EXPECT_EQ(rules[index]["hasConflict"], scopeAndConflict[index].second);
        // Conflicting rules with different scopes are all held, unlike those in
        // shared-triggers.json, where the later rule is left out.
        EXPECT_EQ(rules[index]["inSnapshot"], true);
    }

    const ToolRun table = run({"check", file});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("In the terminal (only in org.gnome.Terminal)"), std::string::npos)
        << table.out;
    // Three of the five rows above expect a conflict.
    EXPECT_NE(table.out.find("3 in conflict"), std::string::npos) << table.out;
}

TEST_F(ToolTest, CheckTableShowsARulePerLineFromTheDefaultRulesFile) {
    // Placed where the tool looks by default, since the runs below name no file.
    install("shared-triggers.json", defaultRulesFile());
    struct Row {
        std::string name, trigger, symbols;
        bool isEnabled, hasConflict;
    };
    const std::vector<Row> rows = {
        {"Copy first", "Super+A", "⌘A", true, true},
        {"Copy second", "Super+A", "⌘A", true, true},
        {"Copy switched off", "Super+A", "⌘A", false, false},
        {"Other modifiers", "Shift+Super+A", "⇧⌘A", true, false},
        {"Left to right", "Left Click", "Left Click", true, true},
        {"Same identifier, left to middle", "Left Click", "Left Click", true, true},
        {"Right click launches", "Alt+Right Click", "⌥ + Right Click", true, false},
    };
    for (const bool symbols : {false, true}) {
        SCOPED_TRACE(symbols ? "--symbols" : "Linux names");
        const ToolRun result =
            symbols ? run({"check", "--symbols"}) : run(std::vector<std::string>{"check"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> output = lines(result.out);
        // One heading line and seven rules make eight lines. The check is fatal because the loop
        // reads output[index + 1].
        ASSERT_EQ(output.size(), 1 + rows.size()) << result.out;
        EXPECT_NE(output[0].find("0x1c1e"), std::string::npos) << output[0];
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const std::string& line = output[index + 1];
            SCOPED_TRACE(line);
            // "on " carries a space so that both states are three characters wide.
            EXPECT_TRUE(line.starts_with(rows[index].isEnabled ? "on " : "off"));
            EXPECT_NE(line.find(symbols ? rows[index].symbols : rows[index].trigger),
                      std::string::npos);
            EXPECT_NE(line.find(rows[index].name), std::string::npos);
            // This also requires the word to be absent from the other rows, so no rule name in the
            // fixture may contain "conflict".
            EXPECT_EQ(line.find("conflict") != std::string::npos, rows[index].hasConflict);
        }
    }
}

// Checking only reads, so a missing rules file is an error here, whereas import would start one
// from the starter rules.
TEST_F(ToolTest, CheckWithoutARulesFileFailsAndCreatesNothing) {
    const ToolRun result = run({"check"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: cannot read " + defaultRulesFile().string() +
                              ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(configFolder()));
}

TEST_F(ToolTest, WrongArgumentsPrintAUsageLineAndExit2) {
    // A document that reads well, so that a refusal can only come from the arguments.
    const std::string valid = documentFixture("empty-rules.json").string();
    // The cases mark what belongs where: --symbols is refused by export and import, --rules by
    // check, and --json by export. Import needs exactly one document besides its options, so
    // "--rules" with a path alone is not enough. A repeated document or --rules is refused as
    // well.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--json"},
        {"check", "--yaml", valid},
        {"check", valid, valid},
        {"check", "--rules", valid},
        {"check", "--symbols=yes", valid},
        {"export", "--symbols", valid},
        {"import", "--symbols", valid},
        {"export", valid},
        {"export", "--rules"},
        {"export", "--rules", valid, "--rules", valid},
        {"export", "--json", "--rules", valid},
        {"import"},
        {"import", "--replace"},
        {"import", "--rules", valid},
        {"import", valid, valid},
        {"import", "--merge", valid},
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const auto& argument : arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("usage: brindlewave-tool ")) << result.err;
    }
    // Nothing ran far enough to open a store.
    EXPECT_FALSE(std::filesystem::exists(configFolder()));
}

TEST_F(ToolTest, InvalidDocumentsFailWithOneErrorLine) {
    const std::string twoCases = "error: Invalid number of keys found, expected one.\n";
    // The second member is the exact error text. Where it is empty, only the form is checked: the
    // prefix, a single line and a final newline.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"invalid-two-action-cases.json", twoCases},
        {"invalid-trigger-two-inputs.json", twoCases},
        {"invalid-version-string.json", ""},
        {"invalid-missing-engine-switch.json", ""},
        {"invalid-truncated.json", ""},
        {"invalid-not-an-object.json", ""},
        {"invalid-key-code-range.json", ""},
        {"invalid-identifier.json", ""},
        {"no-such-document.json", "error: cannot read " +
                                      documentFixture("no-such-document.json").string() +
                                      ": No such file or directory\n"},
    };
    for (const auto& [fixture, message] : cases) {
        SCOPED_TRACE(fixture);
        for (const bool json : {false, true}) {
            std::vector<std::string> arguments{"check", documentFixture(fixture).string()};
            if (json) {
                // Goes between the command and the file, giving check --json followed by the path.
                // Errors stay plain text in that form too.
                arguments.insert(arguments.begin() + 1, "--json");
            }
            const ToolRun result = run(arguments);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            if (message.empty()) {
                EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
                EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
                // Checked separately because lines() gives one entry with or without the final
                // newline.
                EXPECT_TRUE(result.err.ends_with("\n"));
            } else {
                EXPECT_EQ(result.err, message);
            }
        }
    }
}

} // namespace
} // namespace brindlewave::tool_tests
