// Any frame either decoder accepts must encode again and decode to the same message: both sides
// validate with the same bounds, so nothing read can be impossible to send.
#include "protocol/FrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace brindlewave::protocol;

namespace {

template <typename Decode> void expectRoundTrip(std::span<const uint8_t> bytes, Decode decode) {
    const auto decoded = decode(bytes);
    if (!decoded || !decoded.value()) {
        return;
    }
    if (decoded.value()->frameBytes > bytes.size()) {
        __builtin_trap();
    }
    std::vector<uint8_t> encoded;
    if (!encodeFrame(decoded.value()->message, encoded)) {
        __builtin_trap();
    }
    const auto again = decode(encoded);
    if (!again || !again.value() || !(again.value()->message == decoded.value()->message) ||
        again.value()->frameBytes != encoded.size()) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    expectRoundTrip(bytes, decodeClientFrame);
    expectRoundTrip(bytes, decodeServiceFrame);
    return 0;
}
