#pragma once

#include <string>
#include <string_view>

namespace brindlewave {

inline constexpr std::string_view bundleIdentifier = "org.brindlewave.Brindlewave";

// A label for a thread or queue of the application: the bundle identifier and a suffix.
inline std::string applicationLabel(std::string_view suffix) {
    return std::string(bundleIdentifier).append(suffix);
}

} // namespace brindlewave
