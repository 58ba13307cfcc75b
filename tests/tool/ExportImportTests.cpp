/*
 * Runs the tool's export and import commands on copies of fixture documents and compares what they
 * print and what they leave on disk. Export must give a sorted, indented form that decodes to the
 * same rules, without touching its source. Import must either append rules under fresh identifiers
 * or replace the list, and then print a summary. The failure tests check exact messages and that
 * rules files keep their bytes or are not created. Results on disk are decoded again and compared
 * as whole rules.
 */
#include "ToolTestSupport.h"

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace brindlewave::tool_tests {
namespace {

using nlohmann::ordered_json;

// Members in the order the text holds them, at every depth, are sorted by name.
void expectSortedMembers(const ordered_json& value, const std::string& where) {
    if (value.is_object()) {
        std::vector<std::string> names;
        for (const auto& member : value.items()) {
            names.push_back(member.key());
            // The path grows on the way down, so a failure names its place, such as .rules[0].
            expectSortedMembers(member.value(), where + "." + member.key());
        }
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << where;
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            expectSortedMembers(value[index], where + "[" + std::to_string(index) + "]");
        }
    }
}

TEST_F(ToolTest, ExportPrintsTheSortedPrettyFormThatReadsBackEqual) {
    for (const std::string fixture : {"seven-action-kinds.json", "shared-triggers.json"}) {
        SCOPED_TRACE(fixture);
        // A copy in the test folder, so that the byte comparison at the end can show that export
        // left its source alone.
        const auto rulesFile = folder() / "rules.json";
        install(fixture, rulesFile);
        const ToolRun result = run({"export", "--rules", rulesFile.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");

        // Only an order-preserving parse can show this; a sorting one would pass for any output.
        expectSortedMembers(ordered_json::parse(result.out), "");
        // Pretty: one member per line.
        const std::regex memberName("\"[A-Za-z]+\": ");
        std::istringstream in(result.out);
        std::size_t lineCount = 0;
        for (std::string line; std::getline(in, line); ++lineCount) {
            // A default-built iterator marks the end, so the distance is the number of member
            // names on the line.
            const auto names =
                std::distance(std::sregex_iterator(line.begin(), line.end(), memberName), {});
            EXPECT_LE(names, 1) << line;
        }
        // Both fixtures hold seven rules, which must spread over more than 49 lines.
        EXPECT_GT(lineCount, 7u * 7u);
        // Every slash is written escaped.
        for (std::size_t at = result.out.find('/'); at != std::string::npos;
             at = result.out.find('/', at + 1)) {
            // Fatal, because the next line looks at the character before the slash.
            ASSERT_GT(at, 0u);
            EXPECT_EQ(result.out[at - 1], '\\') << result.out.substr(at - 10, 20);
        }

        PersistedConfiguration expected = decodeFile(documentFixture(fixture));
        expected.version = 1; // an export always writes the current version
        const auto exported = PersistedConfiguration::decode(result.out);
        ASSERT_TRUE(exported) << exported.error().description();
        EXPECT_EQ(exported.value(), expected);
        EXPECT_EQ(readBytes(rulesFile), readBytes(documentFixture(fixture)));
    }
    // The fixture itself has plain slashes, so the escapes found above come from the export and
    // not from its input.
    EXPECT_NE(readBytes(documentFixture("seven-action-kinds.json")).find("/usr/share"),
              std::string::npos);
}

TEST_F(ToolTest, ExportWithoutAValidRulesFileFailsAndCreatesNothing) {
    ToolRun result = run({"export"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: cannot read " + defaultRulesFile().string() +
                              ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(configFolder()));

    // The second half has a rules file that exists but cannot be decoded; it must stay as it is,
    // byte for byte.
    install("invalid-two-action-cases.json", defaultRulesFile());
    result = run({"export"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: Invalid number of keys found, expected one.\n");
    EXPECT_EQ(readBytes(defaultRulesFile()),
              readBytes(documentFixture("invalid-two-action-cases.json")));
}

TEST_F(ToolTest, ImportMergesWithFreshIdentifiersThenReplaces) {
    const auto rulesFile = folder() / "rules.json";
    install("seven-action-kinds.json", rulesFile);
    const PersistedConfiguration original = decodeFile(rulesFile);

    // Importing a document into a copy of itself makes every identifier collide, which is the case
    // that needs fresh ones.
    ToolRun result = run({"import", "--rules", rulesFile.string(),
                          documentFixture("seven-action-kinds.json").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The seven kinds count one rule each, and the last line gives the total after saving, 7 + 7 =
    // 14. The shell command is printed whole, with its line breaks and its later lines indented,
    // where check shows only "echo hello".
    EXPECT_EQ(result.out,
              "7 rules: 1 Remap to Key, 1 Remap to Mouse, 1 Launch / Focus App, 1 Run Shell "
              "Command, 1 Open URL or File, 1 Type Text Snippet, 1 Multi-Key Macro\n"
              "Commands it would run:\n"
              "  Shift+Scroll Down: \n      echo hello\n    second line\n    \n"
              "Applications it would open:\n"
              "  Right Alt: Terminal (/usr/share/applications/org.example.Terminal.desktop)\n"
              "Files and addresses it would open:\n"
              "  F1: https://www.example.org/docs/index.html\n"
              "14 rules\n");
    EXPECT_EQ(result.err, "");
    PersistedConfiguration saved = decodeFile(rulesFile);
    ASSERT_EQ(saved.rules.size(), 14u);
    std::set<Uuid> identifiers;
    // Existing rules keep their places and the imported ones follow in document order, so rule
    // index 2 returns at 9.
    for (std::size_t index = 0; index < 7; ++index) {
        EXPECT_EQ(saved.rules[index], original.rules[index]);
        MappingRule imported = saved.rules[7 + index];
        EXPECT_NE(imported.id, original.rules[index].id);
        // With the old identifier put back, one comparison covers the other fields.
        imported.id = original.rules[index].id;
        EXPECT_EQ(imported, original.rules[index]);
    }
    for (const MappingRule& rule : saved.rules) {
        identifiers.insert(rule.id);
    }
    // A set drops duplicates, so 14 entries mean that no identifier occurs twice.
    EXPECT_EQ(identifiers.size(), 14u);

    // The document's switch (off) is ignored; its repeated identifier is kept as it is.
    result = run({"import", "--replace", "--rules", rulesFile.string(),
                  documentFixture("shared-triggers.json").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Only the document's seven rules remain; a merge would have ended at 21.
    EXPECT_TRUE(result.out.ends_with("\n7 rules\n")) << result.out;
    saved = decodeFile(rulesFile);
    EXPECT_EQ(saved.rules, decodeFile(documentFixture("shared-triggers.json")).rules);
    // The switch stays as the rules file had it, and the version is written as 1 although the
    // document says 7.
    EXPECT_TRUE(saved.isEngineEnabled);
    EXPECT_EQ(saved.version, 1);
}

TEST_F(ToolTest, ImportIntoAMissingRulesFileStartsFromTheStarterRules) {
    // As the application does at first start: three starter rules, then the import.
    ToolRun result = run({"import", documentFixture("seven-action-kinds.json").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("\n10 rules\n")) << result.out;
    EXPECT_EQ(decodeFile(defaultRulesFile()).rules.size(), 10u);

    // The folder "new" does not exist yet, so import has to create it along with the file.
    const auto otherFile = folder() / "new" / "rules.json";
    result = run({"import", "--rules", otherFile.string(), "--replace",
                  documentFixture("rules-file-form.json").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Replacing drops the starter rules too, leaving one rule instead of four, and the count uses
    // the singular.
    EXPECT_TRUE(result.out.ends_with("\n1 rule\n")) << result.out;
    EXPECT_EQ(decodeFile(otherFile).rules,
              decodeFile(documentFixture("rules-file-form.json")).rules);
}

TEST_F(ToolTest, AnInvalidSourceChangesNothing) {
    const std::string invalid = documentFixture("invalid-two-action-cases.json").string();
    const std::string missing = (folder() / "missing.json").string();

    const auto rulesFile = folder() / "rules.json";
    install("seven-action-kinds.json", rulesFile);
    const std::string before = readBytes(rulesFile);
    // A failed replace must not empty the list first, so both modes are held to the same bytes.
    for (const bool replace : {false, true}) {
        std::vector<std::string> arguments{"import", "--rules", rulesFile.string(), invalid};
        if (replace) {
            arguments.insert(arguments.begin() + 1, "--replace");
        }
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: Invalid number of keys found, expected one.\n");
        EXPECT_EQ(readBytes(rulesFile), before);
    }

    // A missing rules file is not even created (opening a store would write the starter rules).
    ToolRun result = run({"import", invalid});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: Invalid number of keys found, expected one.\n");
    result = run({"import", "--replace", missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: cannot read " + missing + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(configFolder()));
}

TEST_F(ToolTest, ImportReportsARulesFileItCouldNotWrite) {
    // A regular file where the rules file's folder should be.
    std::ofstream(folder() / "blocker") << "not a folder";
    const auto rulesFile = folder() / "blocker" / "rules.json";
    const ToolRun result = run(
        {"import", "--rules", rulesFile.string(), documentFixture("empty-rules.json").string()});
    EXPECT_EQ(result.status, 1);
    // The document itself is readable, yet no summary appears, because nothing was saved.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: Cannot save " + rulesFile.string() + ": Not a directory\n");
}

TEST_F(ToolTest, ImportRefusesAFifoInsteadOfWaitingOnIt) {
    const auto fifo = folder() / "shared.json";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // tool that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun result = run({"import", fifo.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: cannot read " + fifo.string() + ": not a regular file\n");
    EXPECT_FALSE(std::filesystem::exists(configFolder()));
}

} // namespace
} // namespace brindlewave::tool_tests
