/*
 * Checks the conversion between Unix time and seconds since the reference date, the start of 2001
 * in UTC, which is Unix time 978307200. It also checks the compact UTC stamp and that now agrees
 * with the system clock.
 */
#include "support/Date.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace brindlewave {
namespace {

constexpr double december9th2025 = 1765238400; // 2025-12-09 00:00:00 UTC

TEST(Date, CountsFromTheReferenceDate) {
    EXPECT_EQ(Date::fromUnixTime(978307200).secondsSinceReferenceDate, 0);
    // 1765238400 - 978307200 = 786931200.
    EXPECT_EQ(Date::fromUnixTime(december9th2025).secondsSinceReferenceDate, 786931200);
    EXPECT_EQ(Date{786931200}.unixTime(), december9th2025);
    EXPECT_EQ(Date::fromUnixTime(0).secondsSinceReferenceDate, -978307200);
    // A quarter second is exact in binary, so the round trip can be compared for equality.
    EXPECT_EQ(Date::fromUnixTime(december9th2025 + 0.25).unixTime(), december9th2025 + 0.25);
    EXPECT_LT(Date::fromUnixTime(december9th2025), Date::fromUnixTime(december9th2025 + 0.001));
}

TEST(Date, CompactUTCStamp) {
    const struct {
        double unixTime;
        const char* stamp;
    } cases[] = {
        {december9th2025, "20251209T000000Z"},
        {december9th2025 + 6 * 3600 + 33 * 60 + 45.999, "20251209T063345Z"}, // never rounds up
        {978307200, "20010101T000000Z"},
        {978307199.5, "20001231T235959Z"},
        {-0.5, "19691231T235959Z"}, // floors, not truncates, before 1970
        {1709164800, "20240229T000000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Date::fromUnixTime(c.unixTime).compactUTCStamp(), c.stamp) << c.unixTime;
    }
}

TEST(Date, NowFollowsTheSystemClock) {
    using namespace std::chrono;
    const double before = duration<double>(system_clock::now().time_since_epoch()).count();
    const Date now = Date::now();
    const double after = duration<double>(system_clock::now().time_since_epoch()).count();
    // Sub-second precision is kept, so the result falls between the two readings.
    EXPECT_GE(now.unixTime(), before - 1e-6);
    // Doubles of this size are about 2.4e-7 seconds apart, so the shift to the reference date and
    // back can round slightly past a reading; the microsecond of slack absorbs that.
    EXPECT_LE(now.unixTime(), after + 1e-6);
}

} // namespace
} // namespace brindlewave
