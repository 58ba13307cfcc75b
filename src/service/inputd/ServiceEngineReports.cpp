/*
 * Carries rule ids from the input side to the main loop through a ring without locks. A producer
 * claims a position by advancing enqueueAt_, fills the cell and publishes it through the cell's
 * sequence number; the loop takes published cells in order and frees each for the next lap. Quick
 * actions write the eventfd at once, while remaps arm the batch timer or, at half a ring, write
 * the eventfd instead.
 */
#include "ServiceEngineReports.h"

#include <unistd.h>

namespace brindlewave {

ServiceEngineReports::ServiceEngineReports(int wakeFd, std::chrono::milliseconds batchDelay)
    : wakeFd_(wakeFd)
    , batchTimer_(batchDelay) {
    // A sequence equal to a position marks the cell free for it. Cell 5 starts at 5, becomes 6
    // once filled and 1029 once taken, which frees it for position 1029, one lap later.
    for (std::size_t i = 0; i < capacity; ++i) {
        cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
}

ServiceEngineReports::~ServiceEngineReports() = default;

void ServiceEngineReports::quickActionFired(std::shared_ptr<const MappingRule> rule) {
    push(Kind::quickActionFired, *rule);
    wake();
}

void ServiceEngineReports::remapPerformed(std::shared_ptr<const MappingRule> rule) {
    const std::optional<std::size_t> at = push(Kind::remapPerformed, *rule);
    if (!at) {
        return;
    }
    // A burst that fills half the ring before the timer fires is taken at once, so that a slow
    // batch never makes the ring drop.
    if (*at + 1 - dequeueAt_.load(std::memory_order_relaxed) == capacity / 2) {
        wake();
        return;
    }
    batchTimer_.arm();
}

std::optional<std::size_t> ServiceEngineReports::push(Kind kind, const MappingRule& rule) {
    std::size_t at = enqueueAt_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &cells_[at & (capacity - 1)];
        const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
        const auto lead = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(at);
        if (lead == 0) {
            if (enqueueAt_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                break;
            }
        } else if (lead < 0) {
            // The cell still holds a report from the lap before, so the ring is full; the new
            // report is counted rather than waited for.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return std::nullopt;
        } else {
            at = enqueueAt_.load(std::memory_order_relaxed);
        }
    }
    // Winning the exchange makes this cell the caller's alone, so a plain write will do. The
    // release store below then shows the finished report to takeAll().
    cell->report = Report{kind, rule.id};
    cell->sequence.store(at + 1, std::memory_order_release);
    return at;
}

void ServiceEngineReports::wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

void ServiceEngineReports::acknowledgeBatchTimer() {
    batchTimer_.acknowledge();
}

void ServiceEngineReports::takeAll(const std::function<void(const Report&)>& deliver) {
    for (;;) {
        // Read again each turn: `deliver` may take the rest itself.
        std::size_t at = dequeueAt_.load(std::memory_order_relaxed);
        Cell& cell = cells_[at & (capacity - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != at + 1) {
            return;
        }
        const Report report = cell.report;
        cell.sequence.store(at + capacity, std::memory_order_release);
        // The position moves on before deliver runs, so a nested takeAll() starts at the next
        // report and this one is not delivered twice.
        dequeueAt_.store(at + 1, std::memory_order_relaxed);
        deliver(report);
    }
}

} // namespace brindlewave
