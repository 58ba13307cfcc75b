#include "ServiceEngineReports.h"

#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace brindlewave {
namespace {

std::shared_ptr<const MappingRule> ruleNumbered(uint8_t number) {
    std::array<uint8_t, 16> bytes{};
    bytes[0] = number;
    return std::make_shared<MappingRule>(MappingRule{Uuid(bytes),
                                                     "",
                                                     true,
                                                     {TriggerInput::key(number), {}},
                                                     {MappingAction::RemapKey{}},
                                                     false,
                                                     Date{}});
}

// Two taps can overlap while one replaces the other: both write to the ring at once, and a ring
// the loop has not emptied drops the excess instead of making a tap wait.
TEST(ServiceEngineReportsTests, producersOnTwoThreadsNeverWaitAndNeverCorruptTheRing) {
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ServiceEngineReports reports(wakeFd);
    constexpr int perThread = 600;
    const auto produce = [&](uint8_t number, bool quick) {
        const auto rule = ruleNumbered(number);
        for (int i = 0; i < perThread; ++i) {
            quick ? reports.quickActionFired(rule) : reports.remapPerformed(rule);
        }
    };
    std::thread first(produce, 1, true);
    std::thread second(produce, 2, false);
    first.join();
    second.join();

    pollfd wake{wakeFd, POLLIN, 0};
    EXPECT_EQ(poll(&wake, 1, 0), 1) << "the loop was woken";
    std::map<uint8_t, int> taken;
    while (const auto report = reports.take()) {
        const uint8_t number = report->ruleID.bytes()[0];
        EXPECT_EQ(report->kind, number == 1 ? ServiceEngineReports::Kind::quickActionFired
                                            : ServiceEngineReports::Kind::remapPerformed);
        ++taken[number];
    }
    EXPECT_EQ(taken[1] + taken[2], static_cast<int>(ServiceEngineReports::capacity));
    EXPECT_EQ(reports.droppedCount(), 2u * perThread - ServiceEngineReports::capacity);

    // Emptied, it takes reports again.
    reports.remapPerformed(ruleNumbered(3));
    const auto again = reports.take();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ruleID.bytes()[0], 3);
    EXPECT_FALSE(reports.take());
    ::close(wakeFd);
}

} // namespace
} // namespace brindlewave
