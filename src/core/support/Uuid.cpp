/*
 * Creates identifiers through libuuid, converts them to and from text, and hashes them for
 * unordered containers. The 16 bytes are held in text order, so parse() and uuidString()
 * round-trip apart from letter case.
 */
#include "Uuid.h"

#include "Hashing.h"

#include <cstring>
#include <uuid/uuid.h>

namespace brindlewave {

Uuid Uuid::random() {
    uuid_t raw;
    uuid_generate_random(raw);
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), raw, bytes.size());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    constexpr size_t length = 36;
    if (text.size() != length) {
        return std::nullopt;
    }
    // With the length fixed at 36 and four places reserved for hyphens, exactly 32 digits remain,
    // so byteIndex cannot pass 16 and no nibble is left over at the end.
    std::array<uint8_t, 16> bytes{};
    size_t byteIndex = 0;
    int pendingNibble = -1;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace) {
            if (c != '-') {
                return std::nullopt;
            }
            continue;
        }
        int nibble;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (pendingNibble < 0) {
            pendingNibble = nibble;
        } else {
            // The first digit of a pair is the high half: "a7" gives 10 << 4 | 7 = 167.
            bytes[byteIndex++] = static_cast<uint8_t>(pendingNibble << 4 | nibble);
            pendingNibble = -1;
        }
    }
    return Uuid(bytes);
}

std::string Uuid::uuidString() const {
    char text[37];
    uuid_t raw;
    std::memcpy(raw, bytes_.data(), bytes_.size());
    uuid_unparse_upper(raw, text);
    // The buffer's 37th byte is the terminating NUL, which the explicit length leaves out.
    return std::string(text, 36);
}

} // namespace brindlewave

size_t std::hash<brindlewave::Uuid>::operator()(const brindlewave::Uuid& id) const noexcept {
    brindlewave::Hasher hasher;
    uint64_t halves[2];
    std::memcpy(halves, id.bytes().data(), sizeof halves);
    return hasher.combine(halves[0]).combine(halves[1]).finalize();
}
