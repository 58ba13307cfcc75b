#pragma once

#include "engine/FocusWatcher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

namespace brindlewave {

inline void PrintTo(const FocusReport& report, std::ostream* out) {
    if (!report.isKnown) {
        *out << "unknown (" << report.reason << ")";
    } else {
        *out << (report.application ? "\"" + *report.application + "\"" : std::string("none"));
    }
}

} // namespace brindlewave

namespace brindlewave::testing {

// A watcher's reports in order, read one after another.
class FocusReports {
public:
    FocusWatcher::Listener listener() {
        return [this](const FocusReport& report) {
            const std::lock_guard lock(mutex_);
            reports_.push_back(report);
            arrived_.notify_all();
        };
    }

    // The report after the last one read; none when it does not come within `patience`.
    std::optional<FocusReport> next(std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, patience, [this] { return reports_.size() > read_; })) {
            return std::nullopt;
        }
        return reports_[read_++];
    }

    size_t unread() {
        const std::lock_guard lock(mutex_);
        return reports_.size() - read_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<FocusReport> reports_;
    size_t read_ = 0;
};

} // namespace brindlewave::testing
