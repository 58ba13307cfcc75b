#include "actions/RemapLogRelay.h"
#include "support/DrainedMainQueue.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

struct RemapLogRelayTest : ::testing::Test {
    static std::shared_ptr<const MappingRule> rule(const std::string& name) {
        return std::make_shared<const MappingRule>(
            MappingRule{Uuid::random(), name, true, InputTrigger(TriggerInput::key(0), {}),
                        MappingAction{MappingAction::RemapKey{11, {}}}, false, Date{}});
    }

    // Oldest first.
    std::vector<std::string> logged() const {
        std::vector<std::string> names;
        for (auto entry = logger->entries().rbegin(); entry != logger->entries().rend(); ++entry) {
            names.push_back(entry->ruleName);
        }
        return names;
    }

    // Drains the main queue until `count` entries are logged or the time is up.
    void awaitLogged(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (mainQueue->drain(),
               logger->entries().size() < count && std::chrono::steady_clock::now() < deadline) {
            mainQueue->waitForWork(10ms);
        }
    }

    std::shared_ptr<ActivityLogger> logger = std::make_shared<ActivityLogger>();
    std::shared_ptr<DrainedMainQueue> mainQueue = std::make_shared<DrainedMainQueue>();
};

// Nobody is woken per report, yet each batch reaches the log on its own once its timer fires,
// and a report after a batch arms the next one.
TEST_F(RemapLogRelayTest, BatchesReachTheLogWithoutAFlush) {
    RemapLogRelay relay(logger, mainQueue, 5ms);
    relay.report(rule("first"));
    relay.report(rule("second"));
    awaitLogged(2, 5s);
    EXPECT_EQ(logged(), (std::vector<std::string>{"first", "second"}));

    relay.report(rule("third"));
    awaitLogged(3, 5s);
    EXPECT_EQ(logged(), (std::vector<std::string>{"first", "second", "third"}));
}

// A flush, and the relay's end, hand on what waits at once, whatever the batch's timer says.
TEST_F(RemapLogRelayTest, FlushAndDestructionDoNotWaitForTheTimer) {
    std::optional<RemapLogRelay> relay(std::in_place, logger, mainQueue, 1h);
    relay->report(rule("a"));
    relay->report(rule("b"));
    relay->flush();
    mainQueue->drain();
    EXPECT_EQ(logged(), (std::vector<std::string>{"a", "b"}));

    // Nothing left: returns at once.
    relay->flush();
    relay->report(rule("c"));
    relay.reset();
    mainQueue->drain();
    EXPECT_EQ(logged(), (std::vector<std::string>{"a", "b", "c"}));
}

// A burst longer than the ring, faster than any timer: nothing is logged twice or out of order,
// and what the ring could not hold is dropped, never waited for.
TEST_F(RemapLogRelayTest, ABurstBeyondTheRingKeepsOrder) {
    RemapLogRelay relay(logger, mainQueue, 1h);
    constexpr int burst = static_cast<int>(RemapLogRelay::capacity) * 3;
    for (int i = 0; i < burst; ++i) {
        relay.report(rule(std::to_string(i)));
    }
    relay.flush();
    mainQueue->drain();
    std::vector<std::string> names = logged();
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_LT(std::stoi(names[i - 1]), std::stoi(names[i]));
    }
}

} // namespace
} // namespace brindlewave
