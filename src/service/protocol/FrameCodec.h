#pragma once

#include "ServiceProtocol.h"
#include "support/Expected.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brindlewave::protocol {

struct DecodeError {
    std::string reason;
};

template <typename Message> struct DecodedFrame {
    Message message;
    // Header and body: where the next frame starts.
    std::size_t frameBytes = 0;
};

// None: the bytes are the start of a frame that is not complete yet. A header that announces an
// unknown type or a body beyond the type's bound fails at once, before its body arrives.
using ClientFrameResult = Expected<std::optional<DecodedFrame<ClientMessage>>, DecodeError>;
using ServiceFrameResult = Expected<std::optional<DecodedFrame<ServiceMessage>>, DecodeError>;

ClientFrameResult decodeClientFrame(std::span<const uint8_t> bytes);
ServiceFrameResult decodeServiceFrame(std::span<const uint8_t> bytes);

// Appends one frame; false, with nothing appended, when a field is beyond what the decoder
// accepts (a document over 1 MiB, text that is not UTF-8 or too long, an event it would refuse).
[[nodiscard]] bool encodeFrame(const ClientMessage& message, std::vector<uint8_t>& out);
[[nodiscard]] bool encodeFrame(const ServiceMessage& message, std::vector<uint8_t>& out);

} // namespace brindlewave::protocol
