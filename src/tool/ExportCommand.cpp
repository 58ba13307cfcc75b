/*
 * Reads a rules document and prints its export form to standard output, stopping with an error if
 * the arguments, the reading or the encoding fail.
 */
#include "ToolCommand.h"

#include <iostream>

namespace brindlewave::tool {

int runExport(std::span<const std::string_view> arguments) {
    const auto parsed = parseArguments(arguments, {}, {"--rules"});
    if (!parsed || !parsed->operands.empty()) {
        return usageError(exportUsage);
    }
    auto document = readDocument(rulesFileLocation(*parsed));
    if (!document) {
        return inputError(document.error().message);
    }
    // What the application's export writes: the current format version, whatever the file says.
    const PersistedConfiguration exported{1, document->isEngineEnabled, std::move(document->rules)};
    const auto encoded = exported.exportForm();
    if (!encoded) {
        return inputError(encoded.error().description);
    }
    std::cout << encoded.value() << '\n';
    return exitSuccess;
}

} // namespace brindlewave::tool
