#pragma once

#include "model/JsonCoding.h"
#include "model/MappingRule.h"
#include "support/Expected.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// The stored document: the engine switch and the ordered rules. One decoder reads both output
// forms (and any other valid JSON layout).
struct PersistedConfiguration {
    int64_t version = 1;
    bool isEngineEnabled = true;
    std::vector<MappingRule> rules;

    // Documents come from anywhere: beyond these limits decoding fails instead of exhausting
    // memory or the stack.
    static constexpr std::size_t maximumDocumentBytes = 16 * 1024 * 1024;
    static constexpr std::size_t maximumNestingDepth = 64;

    // Any failure anywhere fails the whole document; no partial list is ever taken.
    static Expected<PersistedConfiguration, DecodingError> decode(std::string_view bytes);

    // Compact, for the rules file.
    Expected<std::string, EncodingError> rulesFileForm() const;
    // Pretty-printed with members sorted by name at every depth, for export.
    Expected<std::string, EncodingError> exportForm() const;

    friend bool operator==(const PersistedConfiguration&, const PersistedConfiguration&) = default;
};

} // namespace brindlewave
