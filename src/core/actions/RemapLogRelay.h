#pragma once

#include "ActivityLogger.h"
#include "model/MappingRule.h"
#include "support/BatchTimer.h"
#include "support/MainQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace brindlewave {

// Carries reports of direct remaps from the tap thread to the activity log. The tap thread only
// copies a reference into a fixed ring and wakes nobody: the first report of a batch arms a timer
// a little ahead, and the relay's own thread builds the entries and hands them to the main thread
// when it fires, long after the event's output was written. On one CPU a wake per remap costs the
// event about as much as forwarding it. The decision itself never allocates or waits here.
class RemapLogRelay {
public:
    static constexpr std::size_t capacity = 256;
    // Unnoticeable in the activity log, and long enough that even keys pressed back to back
    // rarely find a batch being relayed in their way.
    static constexpr std::chrono::milliseconds defaultBatchDelay{16};

    RemapLogRelay(std::shared_ptr<ActivityLogger> logger, std::shared_ptr<MainQueue> mainQueue,
                  std::chrono::milliseconds batchDelay = defaultBatchDelay);
    // Reports still waiting are logged first.
    ~RemapLogRelay();

    RemapLogRelay(const RemapLogRelay&) = delete;
    RemapLogRelay& operator=(const RemapLogRelay&) = delete;

    // A report beyond the ring's capacity is dropped: the log is a record, not a guarantee.
    void report(std::shared_ptr<const MappingRule> rule);
    // Returns once every report made so far has been handed to the main queue, without waiting
    // for the batch's timer.
    void flush();

private:
    void run();

    std::shared_ptr<ActivityLogger> logger_;
    std::shared_ptr<MainQueue> mainQueue_;
    BatchTimer batchTimer_;
    // Held only to copy a reference in or out, never across a call.
    std::mutex mutex_;
    std::array<std::shared_ptr<const MappingRule>, capacity> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // Reports taken into the ring, and those handed to the main queue since.
    uint64_t reported_ = 0;
    uint64_t relayed_ = 0;
    std::condition_variable relayedChanged_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brindlewave
