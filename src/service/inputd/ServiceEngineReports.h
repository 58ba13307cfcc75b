#pragma once

#include "engine/EngineReports.h"
#include "support/Uuid.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace brindlewave {

// The engine's reports in the service: the rule's id is copied into a fixed ring and the main
// loop is woken through an eventfd. The tap thread never allocates or waits here; when the loop
// falls a whole ring behind, further reports are counted and dropped.
class ServiceEngineReports final : public EngineReports {
public:
    enum class Kind : uint8_t { quickActionFired, remapPerformed };
    struct Report {
        Kind kind = Kind::remapPerformed;
        Uuid ruleID;
    };
    static constexpr std::size_t capacity = 1024;

    // `wakeFd` is an eventfd the caller owns and the main loop watches.
    explicit ServiceEngineReports(int wakeFd);

    void quickActionFired(std::shared_ptr<const MappingRule> rule) override;
    void remapPerformed(std::shared_ptr<const MappingRule> rule) override;
    // Every report is in the ring by the time its call returns.
    void flush() override {}

    // Main loop only: the oldest report not yet taken.
    std::optional<Report> take();
    uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    static_assert((capacity & (capacity - 1)) == 0, "the ring's index wraps with a mask");

    // A bounded queue after Dmitry Vyukov's: each cell's sequence number says whose turn it is,
    // so producers on several threads (a tap being replaced) never take a lock.
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        Report report;
    };

    void push(Kind kind, const MappingRule& rule);

    int wakeFd_;
    std::array<Cell, capacity> cells_;
    std::atomic<std::size_t> enqueueAt_{0};
    std::size_t dequeueAt_ = 0;
    std::atomic<uint64_t> dropped_{0};
};

} // namespace brindlewave
