/*
 * Hands reported rules to the activity log in two hops: report() stores a reference in the ring,
 * run() drains it on the relay's thread, and a task posted to the main queue does the logging in
 * the same order. One mutex guards the ring, its counters and both flags. Destruction sets the
 * stop flag and joins, and the last batch is posted before the thread ends.
 */
#include "RemapLogRelay.h"

#include "support/AppIdentity.h"
#include "support/SerialQueue.h"

#include <pthread.h>
#include <utility>
#include <vector>

namespace brindlewave {

RemapLogRelay::RemapLogRelay(std::shared_ptr<ActivityLogger> logger,
                             std::shared_ptr<MainQueue> mainQueue)
    : logger_(std::move(logger))
    , mainQueue_(std::move(mainQueue)) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(),
                       threadNameForLabel(applicationLabel(".remap-log")).c_str());
}

RemapLogRelay::~RemapLogRelay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    reported_.notify_one();
    thread_.join();
}

void RemapLogRelay::report(std::shared_ptr<const MappingRule> rule) {
    {
        std::lock_guard lock(mutex_);
        if (count_ == capacity) {
            return;
        }
        // The slot wraps round: with first_ 250 and count_ 10 it is 260 % 256 = 4.
        ring_[(first_ + count_) % capacity] = std::move(rule);
        ++count_;
    }
    reported_.notify_one();
}

void RemapLogRelay::flush() {
    std::unique_lock lock(mutex_);
    // An empty ring is not enough: the drained batch may still be on its way to the main queue,
    // which isRelaying_ shows.
    relayed_.wait(lock, [this] { return count_ == 0 && !isRelaying_; });
}

void RemapLogRelay::run() {
    std::vector<std::shared_ptr<const MappingRule>> batch;
    batch.reserve(capacity);
    std::unique_lock lock(mutex_);
    for (;;) {
        reported_.wait(lock, [this] { return stopping_ || count_ > 0; });
        while (count_ > 0) {
            batch.push_back(std::move(ring_[first_]));
            first_ = (first_ + 1) % capacity;
            --count_;
        }
        // Read under the same lock as the drain, so a stop takes effect only after everything
        // queued before it has been posted.
        const bool stop = stopping_;
        isRelaying_ = true;
        // Entries are built without the lock, so report() does not wait for that work.
        lock.unlock();
        if (!batch.empty()) {
            std::vector<std::pair<ActivityLogEntry, std::shared_ptr<const MappingRule>>> entries;
            entries.reserve(batch.size());
            for (auto& rule : batch) {
                // std::move(rule) is only a cast here; the pointer moves when the pair is built,
                // after the entry has been made from *rule.
                entries.emplace_back(ActivityLogEntry::forRule(*rule, false, std::nullopt),
                                     std::move(rule));
            }
            batch.clear();
            mainQueue_->post([logger = logger_, entries = std::move(entries)]() mutable {
                for (auto& [entry, rule] : entries) {
                    logger->log(std::move(entry), {std::move(rule)});
                }
            });
        }
        lock.lock();
        isRelaying_ = false;
        relayed_.notify_all();
        if (stop) {
            return;
        }
    }
}

} // namespace brindlewave
