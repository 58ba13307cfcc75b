#include "ToolCommand.h"
#include "storage/ImportSummary.h"
#include "storage/RuleStore.h"

#include <iostream>

namespace brindlewave::tool {

int runImport(std::span<const std::string_view> arguments) {
    const auto parsed = parseArguments(arguments, {"--replace"}, {"--rules"});
    if (!parsed || parsed->operands.size() != 1) {
        return usageError(importUsage);
    }
    const std::filesystem::path source = parsed->operands.front();
    auto bytes = readInputFile(source);
    if (!bytes) {
        return inputError(bytes.error().message);
    }
    // Decoded before the store exists: opening the store would already write a missing rules
    // file, and an invalid source must change nothing.
    auto document = PersistedConfiguration::decode(bytes.value());
    if (!document) {
        return inputError(document.error().description());
    }

    const std::filesystem::path rulesFile = rulesFileLocation(*parsed);
    RuleStore store(rulesFile);
    if (auto error = store.importJSONData(bytes.value(), parsed->has("--replace"))) {
        return inputError(error->description());
    }
    store.waitForPendingWrites();

    if (store.saveError()) {
        return inputError(*store.saveError());
    }
    // What was added, as the window shows it before an import, then the size of the list.
    std::cout << ImportSummary::of(document->rules).text() << '\n';
    const std::size_t count = store.rules().size();
    std::cout << count << (count == 1 ? " rule" : " rules") << '\n';
    return exitSuccess;
}

} // namespace brindlewave::tool
