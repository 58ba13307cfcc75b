/*
 * Reads the system clock into a Date and formats one as UTC text, both by way of Unix seconds.
 */
#include "Date.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace brindlewave {

Date Date::now() {
    using namespace std::chrono;
    const auto sinceEpoch = duration<double>(system_clock::now().time_since_epoch());
    return fromUnixTime(sinceEpoch.count());
}

std::string Date::compactUTCStamp() const {
    // Flooring keeps instants before 1970 in their own second: -0.5 becomes -1, where a cast gives
    // 0.
    const auto seconds = static_cast<time_t>(std::floor(unixTime()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(text, length);
}

} // namespace brindlewave
