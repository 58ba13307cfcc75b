#pragma once

#include <compare>
#include <functional>
#include <string>

namespace brindlewave {

// An instant, stored as seconds (with fraction) since 2001-01-01 00:00:00 UTC.
struct Date {
    double secondsSinceReferenceDate = 0;

    // Seconds between the Unix epoch and the reference date.
    static constexpr double unixEpochOffset = 978307200.0;

    static Date now();
    static Date fromUnixTime(double secondsSince1970) {
        return Date{secondsSince1970 - unixEpochOffset};
    }
    double unixTime() const { return secondsSinceReferenceDate + unixEpochOffset; }

    // "20261216T063345Z": a UTC stamp that sorts and fits in a file name.
    std::string compactUTCStamp() const;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::Date> {
    size_t operator()(const brindlewave::Date& date) const noexcept {
        return std::hash<double>{}(date.secondsSinceReferenceDate);
    }
};
