/*
 * Moves remap reports to the main thread in batches. A report goes into the ring and arms the
 * timer; the relay's thread wakes, empties the ring under the lock, builds the entries without it
 * and posts them as one task. The running totals of reports taken in and handed over tell a flush
 * when its share is done.
 */
#include "RemapLogRelay.h"

#include "support/AppIdentity.h"
#include "support/ThreadName.h"

#include <utility>
#include <vector>

namespace brindlewave {

RemapLogRelay::RemapLogRelay(std::shared_ptr<ActivityLogger> logger,
                             std::shared_ptr<MainQueue> mainQueue,
                             std::chrono::milliseconds batchDelay)
    : logger_(std::move(logger))
    , mainQueue_(std::move(mainQueue))
    , batchTimer_(batchDelay) {
    // Started in the body, when every member that the thread uses has been initialised.
    thread_ = std::thread([this] { run(); });
    nameThread(thread_, applicationLabel(".remap-log"));
}

RemapLogRelay::~RemapLogRelay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Fired after the flag is set, so the thread wakes to see it; it still posts what the ring
    // holds before it returns.
    batchTimer_.fireNow();
    thread_.join();
}

void RemapLogRelay::report(std::shared_ptr<const MappingRule> rule) {
    bool halfFull = false;
    {
        std::lock_guard lock(mutex_);
        // A dropped report is not counted in reported_, so no flush waits for it.
        if (count_ == capacity) {
            return;
        }
        // The slot was moved from: assigning frees nothing on this thread.
        ring_[(first_ + count_) % capacity] = std::move(rule);
        ++count_;
        ++reported_;
        // True only for the report that brings the count to 128, so further reports of the same
        // burst do not fire the timer again.
        halfFull = count_ == capacity / 2;
    }
    // A burst that fills half the ring before the timer fires is taken at once, so that a slow
    // batch never makes the ring drop.
    if (halfFull) {
        batchTimer_.fireNow();
        return;
    }
    batchTimer_.arm();
}

void RemapLogRelay::flush() {
    std::unique_lock lock(mutex_);
    // Fixed here, so reports arriving during the wait do not prolong it.
    const uint64_t target = reported_;
    if (relayed_ >= target) {
        return;
    }
    batchTimer_.fireNow();
    relayedChanged_.wait(lock, [&] { return relayed_ >= target; });
}

void RemapLogRelay::run() {
    std::vector<std::shared_ptr<const MappingRule>> batch;
    batch.reserve(capacity);
    for (;;) {
        batchTimer_.wait();
        // Before the batch is taken: a report from now on arms the next one.
        batchTimer_.acknowledge();
        bool stop = false;
        uint64_t taken = 0;
        {
            std::lock_guard lock(mutex_);
            while (count_ > 0) {
                batch.push_back(std::move(ring_[first_]));
                first_ = (first_ + 1) % capacity;
                --count_;
            }
            // Read under the lock that emptied the ring, so every report counted here is in this
            // batch or an earlier one.
            taken = reported_;
            stop = stopping_;
        }
        if (!batch.empty()) {
            std::vector<std::pair<ActivityLogEntry, std::shared_ptr<const MappingRule>>> entries;
            entries.reserve(batch.size());
            for (auto& rule : batch) {
                // The move is only a cast at this point: the pair is constructed after forRule has
                // read the rule.
                entries.emplace_back(ActivityLogEntry::forRule(*rule, false, std::nullopt),
                                     std::move(rule));
            }
            // Keeps the reserved capacity, so filling the next batch under the lock does not
            // allocate.
            batch.clear();
            mainQueue_->post([logger = logger_, entries = std::move(entries)]() mutable {
                for (auto& [entry, rule] : entries) {
                    logger->log(std::move(entry), {std::move(rule)});
                }
            });
        }
        {
            std::lock_guard lock(mutex_);
            // Set only after the post, and for an empty batch too, so a flush that returns knows
            // its reports are queued.
            relayed_ = taken;
        }
        relayedChanged_.notify_all();
        if (stop) {
            return;
        }
    }
}

} // namespace brindlewave
