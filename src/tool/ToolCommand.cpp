/*
 * Splits a subcommand's command line, picks how keys are printed, reports failures and loads rules
 * documents. parseArguments fills an Arguments value, from which applyKeyNameStyle and
 * rulesFileLocation then read their options. readDocument builds on readInputFile, and both hand
 * failures back as an InputProblem instead of printing them. The caller decides what to do with
 * that message; inputError prints it and gives exit status 1, while usageError gives 2.
 */
#include "ToolCommand.h"

#include "model/KeyNameStyle.h"
#include "storage/RuleStore.h"
#include "support/Files.h"

#include <algorithm>
#include <iostream>

namespace brindlewave::tool {
namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The message must stay one line whatever the decoder or the system put into it.
std::string singleLine(std::string_view text) {
    std::string line(text);
    // Replaces one for one, so "a\r\nb" keeps its length and gets two spaces.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line;
}

} // namespace

std::optional<std::string> Arguments::value(std::string_view option) const {
    if (const auto found = values.find(option); found != values.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<Arguments> parseArguments(std::span<const std::string_view> arguments,
                                        std::initializer_list<std::string_view> flagNames,
                                        std::initializer_list<std::string_view> valuedNames) {
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // A lone "-" is an operand, as in most tools.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.emplace_back(argument);
            continue;
        }
        // Only the first "--" is dropped; a later one is an operand, since optionsEnded is tested
        // earlier.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first '=' splits: "--rules=a=b" gives the name "--rules" and the value "a=b".
        // Without one, equals is npos and substr keeps the whole argument as the name.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        // A flag written with "=value" fails this test and is refused below, unless it is also a
        // valued option.
        if (isOneOf(name, flagNames) && equals == std::string_view::npos) {
            parsed.flags.emplace(name);
        } else if (isOneOf(name, valuedNames)) {
            std::string value;
            if (equals != std::string_view::npos) {
                value = argument.substr(equals + 1);
            } else if (index + 1 < arguments.size()) {
                // Takes the next argument even if it starts with '-'; advancing index keeps the
                // loop from reading it again.
                value = arguments[++index];
            } else {
                return std::nullopt;
            }
            // emplace never overwrites, so a repeated option shows up as a failed insertion.
            // Repeated flags merge in their set.
            if (!parsed.values.emplace(name, std::move(value)).second) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

void applyKeyNameStyle(const Arguments& arguments) {
    // Sets the style in both cases, so a missing flag selects names whatever was current before.
    setCurrentKeyNameStyle(arguments.has(symbolsFlag) ? KeyNameStyle::symbols
                                                      : KeyNameStyle::names);
}

int usageError(std::string_view usageLine) {
    std::cerr << "usage: " << usageLine << '\n';
    return exitUsage;
}

int inputError(std::string_view message) {
    std::cerr << "error: " << singleLine(message) << '\n';
    return exitInvalidInput;
}

Expected<std::string, InputProblem> readInputFile(const std::filesystem::path& path) {
    auto contents = files::readFile(path, PersistedConfiguration::maximumDocumentBytes);
    if (!contents) {
        return InputProblem{"cannot read " + path.string() + ": " + contents.error().message()};
    }
    return std::move(contents.value());
}

std::filesystem::path rulesFileLocation(const Arguments& arguments) {
    if (auto rules = arguments.value("--rules")) {
        return *rules;
    }
    return RuleStore::defaultStoragePath();
}

Expected<PersistedConfiguration, InputProblem> readDocument(const std::filesystem::path& path) {
    auto bytes = readInputFile(path);
    if (!bytes) {
        return bytes.error();
    }
    auto document = PersistedConfiguration::decode(bytes.value());
    if (!document) {
        return InputProblem{document.error().description()};
    }
    return std::move(document.value());
}

} // namespace brindlewave::tool
