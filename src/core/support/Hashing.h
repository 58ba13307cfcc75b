#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace brindlewave {

// Feeds values one after another into a 64-bit hash, so that records hash their fields in order.
class Hasher {
public:
    template <typename T> Hasher& combine(const T& value) {
        return mix(static_cast<uint64_t>(std::hash<T>{}(value)));
    }
    Hasher& combine(std::string_view text) { return mix(std::hash<std::string_view>{}(text)); }

    size_t finalize() const { return static_cast<size_t>(state_); }

private:
    Hasher& mix(uint64_t value) {
        // splitmix64 finaliser over the running state: cheap and spreads small integers well.
        uint64_t z = state_ + 0x9E3779B97F4A7C15ULL + value;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        state_ = z ^ (z >> 31);
        return *this;
    }

    uint64_t state_ = 0;
};

} // namespace brindlewave
