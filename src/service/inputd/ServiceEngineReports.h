#pragma once

#include "engine/EngineReports.h"
#include "support/BatchTimer.h"
#include "support/Uuid.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace brindlewave {

// The engine's reports in the service: the rule's id is copied into a fixed ring. A remap wakes
// nobody: the first of a batch arms a timer a little ahead, and the main loop sends the whole
// batch when it fires, long after the event's output was written. On one CPU a wake per remap
// costs the event about as much as forwarding it. A quick action is rare and its effect is
// awaited, so it wakes the loop at once (taking the batch before it along). The tap thread never
// allocates or waits here; when the loop falls a whole ring behind, further reports are counted
// and dropped.
class ServiceEngineReports final : public EngineReports {
public:
    enum class Kind : uint8_t { quickActionFired, remapPerformed };
    struct Report {
        Kind kind = Kind::remapPerformed;
        Uuid ruleID;
    };
    static constexpr std::size_t capacity = 1024;
    // Unnoticeable in the activity log, and long enough that even keys pressed back to back
    // rarely find a batch being sent in their way.
    static constexpr std::chrono::milliseconds defaultBatchDelay{16};

    // `wakeFd` is an eventfd the caller owns and the main loop watches; the loop also watches
    // batchTimerFd().
    explicit ServiceEngineReports(int wakeFd,
                                  std::chrono::milliseconds batchDelay = defaultBatchDelay);
    ~ServiceEngineReports() override;

    ServiceEngineReports(const ServiceEngineReports&) = delete;
    ServiceEngineReports& operator=(const ServiceEngineReports&) = delete;

    void quickActionFired(std::shared_ptr<const MappingRule> rule) override;
    void remapPerformed(std::shared_ptr<const MappingRule> rule) override;
    // Every report is in the ring by the time its call returns.
    void flush() override {}

    // Readable when a batch is due.
    int batchTimerFd() const { return batchTimer_.fd(); }
    // Main loop, when batchTimerFd() is readable.
    void acknowledgeBatchTimer();
    // Main loop: hands every report made so far to `deliver`, oldest first. A report made from
    // now on arms the next batch.
    void takeAll(const std::function<void(const Report&)>& deliver);
    // Main loop: the reports dropped since the last call.
    uint64_t takeDroppedCount() { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    static_assert((capacity & (capacity - 1)) == 0, "the ring's index wraps with a mask");

    // A bounded queue after Dmitry Vyukov's: each cell's sequence number says whose turn it is,
    // so producers on several threads (a tap being replaced) never take a lock.
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        Report report;
    };

    // The ring's index of the report, none when it was dropped.
    std::optional<std::size_t> push(Kind kind, const MappingRule& rule);
    void wake() const;

    int wakeFd_;
    BatchTimer batchTimer_;
    std::array<Cell, capacity> cells_;
    std::atomic<std::size_t> enqueueAt_{0};
    // Written by the loop only; read by producers to see the ring half full.
    std::atomic<std::size_t> dequeueAt_{0};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace brindlewave
