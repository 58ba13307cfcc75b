#pragma once

#include "storage/PersistedConfiguration.h"
#include "support/Expected.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave::tool {

enum ExitStatus : int {
    exitSuccess = 0,
    exitInvalidInput = 1,
    exitUsage = 2,
};

inline constexpr std::string_view checkUsage = "brindlewave-tool check [--json] [--symbols] [FILE]";
inline constexpr std::string_view exportUsage = "brindlewave-tool export [--rules FILE]";
inline constexpr std::string_view importUsage =
    "brindlewave-tool import [--rules FILE] [--replace] SOURCE";
inline constexpr std::string_view simulateUsage =
    "brindlewave-tool simulate [--rules FILE] [--symbols] [SCRIPT]";
inline constexpr std::string_view monitorUsage = "brindlewave-tool monitor [--symbols]";

// The flag that prints keys in the glyph form ("⇧⌘A") instead of their Linux names
// ("Shift+Super+A").
inline constexpr std::string_view symbolsFlag = "--symbols";

// The command line of one subcommand, split into its options and operands.
struct Arguments {
    std::set<std::string, std::less<>> flags;
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> operands;

    bool has(std::string_view flag) const { return flags.contains(flag); }
    std::optional<std::string> value(std::string_view option) const;
};

// Flags stand alone; valued options take the next argument or `--option=value`; `--` ends the
// options. Nullopt for an unknown option, a missing value or a valued option given twice.
std::optional<Arguments> parseArguments(std::span<const std::string_view> arguments,
                                        std::initializer_list<std::string_view> flagNames,
                                        std::initializer_list<std::string_view> valuedNames);

// Sets the process's key-name style from the command line's `--symbols`.
void applyKeyNameStyle(const Arguments& arguments);

// Print `usage: <line>` or `error: <message>` on standard error and return the matching status.
int usageError(std::string_view usageLine);
int inputError(std::string_view message);

// Why an input could not be used, as `error:` shows it.
struct InputProblem {
    std::string message;
};

// The whole file, or `cannot read <file>: <reason>`.
Expected<std::string, InputProblem> readInputFile(const std::filesystem::path& path);

// The rules file named by `--rules`, or the application's own.
std::filesystem::path rulesFileLocation(const Arguments& arguments);

// Reads and decodes a document.
Expected<PersistedConfiguration, InputProblem> readDocument(const std::filesystem::path& path);

int runCheck(std::span<const std::string_view> arguments);
int runExport(std::span<const std::string_view> arguments);
int runImport(std::span<const std::string_view> arguments);
int runSimulate(std::span<const std::string_view> arguments);
// Runs until interrupted.
int runMonitor(std::span<const std::string_view> arguments);

} // namespace brindlewave::tool
