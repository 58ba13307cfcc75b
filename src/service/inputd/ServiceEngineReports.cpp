#include "ServiceEngineReports.h"

#include <unistd.h>

namespace brindlewave {

ServiceEngineReports::ServiceEngineReports(int wakeFd)
    : wakeFd_(wakeFd) {
    for (std::size_t i = 0; i < capacity; ++i) {
        cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
}

void ServiceEngineReports::quickActionFired(std::shared_ptr<const MappingRule> rule) {
    push(Kind::quickActionFired, *rule);
}

void ServiceEngineReports::remapPerformed(std::shared_ptr<const MappingRule> rule) {
    push(Kind::remapPerformed, *rule);
}

void ServiceEngineReports::push(Kind kind, const MappingRule& rule) {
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
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            at = enqueueAt_.load(std::memory_order_relaxed);
        }
    }
    cell->report = Report{kind, rule.id};
    cell->sequence.store(at + 1, std::memory_order_release);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

std::optional<ServiceEngineReports::Report> ServiceEngineReports::take() {
    Cell& cell = cells_[dequeueAt_ & (capacity - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != dequeueAt_ + 1) {
        return std::nullopt;
    }
    const Report report = cell.report;
    cell.sequence.store(dequeueAt_ + capacity, std::memory_order_release);
    ++dequeueAt_;
    return report;
}

} // namespace brindlewave
