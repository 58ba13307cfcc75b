#include "ServiceEngineReports.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::testing {
namespace {

using Report = ServiceEngineReports::Report;
using Kind = ServiceEngineReports::Kind;

std::shared_ptr<const MappingRule> ruleNumbered(uint16_t number) {
    std::array<uint8_t, 16> bytes{};
    bytes[0] = static_cast<uint8_t>(number);
    bytes[1] = static_cast<uint8_t>(number >> 8);
    return std::make_shared<MappingRule>(MappingRule{Uuid(bytes),
                                                     "",
                                                     true,
                                                     {TriggerInput::key(0), {}},
                                                     {MappingAction::RemapKey{}},
                                                     false,
                                                     Date{}});
}

uint16_t numberOf(const Report& report) {
    return static_cast<uint16_t>(report.ruleID.bytes()[0] | report.ruleID.bytes()[1] << 8);
}

// The writes an eventfd collected since it was last read: the loop's immediate wakes.
uint64_t takeWakes(int eventFd) {
    uint64_t count = 0;
    return ::read(eventFd, &count, sizeof count) == sizeof count ? count : 0;
}

std::vector<Report> takeAll(ServiceEngineReports& reports) {
    std::vector<Report> taken;
    reports.takeAll([&](const Report& report) { taken.push_back(report); });
    return taken;
}

class ServiceEngineReportsTests : public ::testing::Test {
protected:
    ~ServiceEngineReportsTests() override { ::close(wakeFd); }

    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

// A burst of remaps costs the loop one wake, from the batch timer, and arrives whole and in
// order; a quick action wakes the loop at once, and so does a burst that fills half the ring.
TEST_F(ServiceEngineReportsTests, aBurstOfRemapsIsOneBatchAndOnlyQuickActionsWakeAtOnce) {
    ServiceEngineReports reports(wakeFd, std::chrono::milliseconds(1));
    constexpr uint16_t burst = 300;
    std::thread tap([&] {
        for (uint16_t i = 0; i < burst; ++i) {
            reports.remapPerformed(ruleNumbered(i));
        }
    });
    tap.join();
    EXPECT_EQ(takeWakes(wakeFd), 0u) << "no remap woke the loop";
    pollfd timer{reports.batchTimerFd(), POLLIN, 0};
    ASSERT_EQ(poll(&timer, 1, static_cast<int>(std::chrono::milliseconds(patience).count())), 1)
        << "the batch timer fired";
    reports.acknowledgeBatchTimer();
    const std::vector<Report> batch = takeAll(reports);
    ASSERT_EQ(batch.size(), burst);
    for (uint16_t i = 0; i < burst; ++i) {
        EXPECT_EQ(numberOf(batch[i]), i);
        EXPECT_EQ(batch[i].kind, Kind::remapPerformed);
    }
    EXPECT_EQ(poll(&timer, 1, 0), 0) << "acknowledged";

    reports.remapPerformed(ruleNumbered(1));
    reports.quickActionFired(ruleNumbered(2));
    EXPECT_EQ(takeWakes(wakeFd), 1u);
    const std::vector<Report> withQuickAction = takeAll(reports);
    ASSERT_EQ(withQuickAction.size(), 2u);
    EXPECT_EQ(withQuickAction[0].kind, Kind::remapPerformed);
    EXPECT_EQ(withQuickAction[1].kind, Kind::quickActionFired);

    for (std::size_t i = 0; i < ServiceEngineReports::capacity / 2; ++i) {
        reports.remapPerformed(ruleNumbered(3));
    }
    EXPECT_EQ(takeWakes(wakeFd), 1u) << "woken once, as the ring reached half";
    EXPECT_EQ(takeAll(reports).size(), ServiceEngineReports::capacity / 2);
    EXPECT_EQ(reports.takeDroppedCount(), 0u);
}

// Two taps can overlap while one replaces the other: both write to the ring at once, and a ring
// the loop has not emptied drops the excess, counted, instead of making a tap wait.
TEST_F(ServiceEngineReportsTests, producersOnTwoThreadsNeverWaitAndNeverCorruptTheRing) {
    ServiceEngineReports reports(wakeFd);
    constexpr int perThread = 600;
    const auto produce = [&](uint16_t number, bool quick) {
        const auto rule = ruleNumbered(number);
        for (int i = 0; i < perThread; ++i) {
            quick ? reports.quickActionFired(rule) : reports.remapPerformed(rule);
        }
    };
    std::thread first(produce, 1, true);
    std::thread second(produce, 2, false);
    first.join();
    second.join();

    std::map<uint16_t, int> taken;
    for (const Report& report : takeAll(reports)) {
        EXPECT_EQ(report.kind,
                  numberOf(report) == 1 ? Kind::quickActionFired : Kind::remapPerformed);
        ++taken[numberOf(report)];
    }
    EXPECT_EQ(taken[1] + taken[2], static_cast<int>(ServiceEngineReports::capacity));
    EXPECT_EQ(reports.takeDroppedCount(), 2u * perThread - ServiceEngineReports::capacity);
    EXPECT_EQ(reports.takeDroppedCount(), 0u) << "each drop is told once";

    // Emptied, it takes reports again.
    reports.remapPerformed(ruleNumbered(3));
    const std::vector<Report> again = takeAll(reports);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(numberOf(again[0]), 3);
}

// What one client heard, in the order it heard it.
class Transcript {
public:
    explicit Transcript(std::map<Uuid, std::string> names)
        : names_(std::move(names)) {}

    // The status handler stays the log's, for waiting on the rules.
    InputServiceClient::Handlers handlers(ClientLog& log) {
        InputServiceClient::Handlers handlers = log.handlers();
        handlers.remapPerformed = [this](const Uuid& id) { add("remap " + names_.at(id)); };
        handlers.quickActionFired = [this](const Uuid& id) { add("quick " + names_.at(id)); };
        handlers.reportsDropped = [this](uint64_t count) {
            add("dropped " + std::to_string(count));
        };
        handlers.disconnected = [this](const InputServiceClient::Disconnect&) {
            add("disconnected");
        };
        return handlers;
    }
    std::vector<std::string> waitForLines(std::size_t count) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, patience, [&] { return lines_.size() >= count; });
        return lines_;
    }

private:
    void add(std::string line) {
        {
            std::lock_guard lock(lock_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }

    const std::map<Uuid, std::string> names_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Holds the service's loop inside the policy's answer while the test wants it held.
class StallablePeerPolicy final : public PeerPolicy {
public:
    StallablePeerPolicy()
        : changeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StallablePeerPolicy() override { ::close(changeFd_); }

    std::optional<std::string> refusal(uid_t) override {
        if (stalls_.exchange(false)) {
            stalled_.count_down();
            released_.wait();
        }
        return std::nullopt;
    }
    int changeFd() override { return changeFd_; }
    void acknowledgeChange() override {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(changeFd_, &count, sizeof count);
    }

    // Returns once the loop is held.
    void stallTheLoop() {
        stalls_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(changeFd_, &one, sizeof one);
        stalled_.wait();
    }
    void release() { released_.count_down(); }

private:
    int changeFd_;
    std::atomic<bool> stalls_{false};
    std::latch stalled_{1};
    std::latch released_{1};
};

// A service whose client hears three rules, two remaps and a quick action.
class ReportFixture : public ServiceFixture {
public:
    using ServiceFixture::connect;
    using ServiceFixture::input;
    using ServiceFixture::policy;
    using ServiceFixture::stopService;

    // Remaps are never sent for their timer alone: only what ends a batch early sends them.
    static constexpr std::chrono::milliseconds neverDue = std::chrono::hours(1);

    MappingRule aToB = makeRule({TriggerInput::key(keyA), {}}, {MappingAction::RemapKey{keyB, {}}});
    MappingRule cToA = makeRule({TriggerInput::key(keyC), {}}, {MappingAction::RemapKey{keyA, {}}});
    MappingRule quick = makeRule({TriggerInput::key(keyB), {}}, {MappingAction::TypeText{"hi"}});
    Transcript transcript{{{aToB.id, "A"}, {cToA.id, "C"}, {quick.id, "quick"}}};
    ClientLog log;

    std::unique_ptr<InputServiceClient> connectWithRules() {
        auto client = std::make_unique<InputServiceClient>(socketPath);
        client->setHandlers(transcript.handlers(log));
        EXPECT_FALSE(client->connect(patience));
        EXPECT_TRUE(client->sendRules(rulesDocument({aToB, cToA, quick}), true));
        EXPECT_TRUE(log.waitForStatus(EventTapEngine::statusActive));
        return client;
    }
    // Presses A and C by turns; the lines their reports add.
    std::vector<std::string> pressByTurns(int presses) {
        std::vector<std::string> expected;
        for (int i = 0; i < presses; ++i) {
            const bool isA = i % 3 != 2;
            input->inject(keyDown(isA ? keyA : keyC));
            input->inject(keyUp(isA ? keyA : keyC));
            expected.push_back(isA ? "remap A" : "remap C");
        }
        input->waitUntilIdle();
        return expected;
    }
};

// Ends a batch of reports; the lines the client hears after the batch's.
struct BatchEnd {
    const char* name;
    std::chrono::milliseconds batchDelay;
    int presses;
    std::function<std::vector<std::string>(ReportFixture&)> end;
};

void PrintTo(const BatchEnd& end, std::ostream* out) {
    *out << end.name;
}

class ReportDeliveryTests : public ReportFixture, public ::testing::WithParamInterface<BatchEnd> {};

// Whatever ends a batch, every report of it reaches the client, in the order the rules fired,
// before anything that ends the connection.
TEST_P(ReportDeliveryTests, everyReportArrivesInOrder) {
    InputService::Options options;
    options.reportBatchDelay = GetParam().batchDelay;
    start(options);
    auto client = connectWithRules();
    std::vector<std::string> expected = pressByTurns(GetParam().presses);
    for (std::string& line : GetParam().end(*this)) {
        expected.push_back(std::move(line));
    }
    EXPECT_EQ(transcript.waitForLines(expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    BatchEnds, ReportDeliveryTests,
    ::testing::Values(BatchEnd{"itsTimer", ServiceEngineReports::defaultBatchDelay, 50,
                               [](ReportFixture&) { return std::vector<std::string>{}; }},
                      BatchEnd{"aQuickAction", ReportFixture::neverDue, 50,
                               [](ReportFixture& test) {
                                   test.input->inject(keyDown(keyB));
                                   return std::vector<std::string>{"quick quick"};
                               }},
                      BatchEnd{"halfTheRingFilled", ReportFixture::neverDue,
                               ServiceEngineReports::capacity / 2,
                               [](ReportFixture&) { return std::vector<std::string>{}; }},
                      BatchEnd{"aNewerConnection", ReportFixture::neverDue, 50,
                               [](ReportFixture& test) {
                                   ClientLog otherLog;
                                   auto other = test.connect(otherLog);
                                   return std::vector<std::string>{"disconnected"};
                               }},
                      BatchEnd{"theSessionEnding", ReportFixture::neverDue, 50,
                               [](ReportFixture& test) {
                                   test.policy->allowOnly({});
                                   return std::vector<std::string>{"disconnected"};
                               }},
                      BatchEnd{"theServiceStopping", ReportFixture::neverDue, 50,
                               [](ReportFixture& test) {
                                   test.stopService();
                                   return std::vector<std::string>{"disconnected"};
                               }}),
    [](const ::testing::TestParamInfo<BatchEnd>& info) { return std::string(info.param.name); });

// A loop held up while the tap keeps deciding: the ring keeps what it holds, the rest is
// counted, and the client is told how many it missed, after the reports it did get.
using ReportDropTests = ReportFixture;

TEST_F(ReportDropTests, whatTheRingCannotHoldIsCountedAndTheClientTold) {
    auto stallable = std::make_shared<StallablePeerPolicy>();
    start({}, stallable);
    auto client = connectWithRules();
    stallable->stallTheLoop();
    constexpr int presses = 2000;
    for (int i = 0; i < presses; ++i) {
        input->inject(keyDown(keyA));
        input->inject(keyUp(keyA));
    }
    input->waitUntilIdle();
    stallable->release();

    std::vector<std::string> expected(ServiceEngineReports::capacity, "remap A");
    expected.push_back("dropped " + std::to_string(presses - ServiceEngineReports::capacity));
    EXPECT_EQ(transcript.waitForLines(expected.size()), expected);
}

} // namespace
} // namespace brindlewave::testing
