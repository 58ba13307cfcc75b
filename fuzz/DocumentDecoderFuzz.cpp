// Any document the decoder accepts must survive both output forms unchanged: the store writes
// what it read, and an export must import back to the same rules.
#include "storage/PersistedConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using brindlewave::PersistedConfiguration;

namespace {

void expectRoundTrip(
    const PersistedConfiguration& decoded,
    const brindlewave::Expected<std::string, brindlewave::EncodingError>& encoded) {
    // Decoding validated every string, so nothing read can be impossible to write.
    if (!encoded) {
        __builtin_trap();
    }
    const auto again = PersistedConfiguration::decode(encoded.value());
    if (!again || !(again.value() == decoded)) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = PersistedConfiguration::decode(bytes);
    if (!decoded) {
        return 0;
    }
    expectRoundTrip(decoded.value(), decoded->rulesFileForm());
    expectRoundTrip(decoded.value(), decoded->exportForm());
    return 0;
}
