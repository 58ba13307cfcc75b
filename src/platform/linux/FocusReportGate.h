#pragma once

#include "engine/FocusWatcher.h"

#include <mutex>
#include <optional>
#include <utility>

namespace brindlewave {

// Where a watcher's thread hands its reports: each once (a report equal to the last is dropped),
// none once closed. Closing waits for a report under way, unless it is called from that report's
// listener (the lock is recursive for that).
class FocusReportGate {
public:
    void open(FocusWatcher::Listener listener) {
        const std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
        last_.reset();
    }

    void report(const FocusReport& report) {
        const std::lock_guard lock(mutex_);
        if (!listener_ || last_ == report) {
            return;
        }
        last_ = report;
        // A copy: the listener may close the gate, which lets the original go.
        const FocusWatcher::Listener listener = listener_;
        listener(report);
    }

    void close() {
        const std::lock_guard lock(mutex_);
        listener_ = nullptr;
    }

private:
    std::recursive_mutex mutex_;
    FocusWatcher::Listener listener_;
    std::optional<FocusReport> last_;
};

} // namespace brindlewave
