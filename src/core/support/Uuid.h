#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewave {

// A 128-bit identifier; text form is upper-case, 36 characters, hyphenated 8-4-4-4-12.
class Uuid {
public:
    Uuid() = default; // the nil identifier
    explicit Uuid(const std::array<uint8_t, 16>& bytes)
        : bytes_(bytes) {}

    static Uuid random(); // version 4
    // Accepts hexadecimal digits of either case; anything but the canonical shape fails.
    static std::optional<Uuid> parse(std::string_view text);

    std::string uuidString() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::Uuid> {
    size_t operator()(const brindlewave::Uuid& id) const noexcept;
};
