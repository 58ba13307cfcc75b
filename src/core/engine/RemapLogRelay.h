#pragma once

#include "actions/ActivityLogger.h"
#include "model/MappingRule.h"
#include "support/MainQueue.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace brindlewave {

// Carries reports of direct remaps from the tap thread to the activity log. The tap thread only
// copies a reference into a fixed ring and wakes the relay's own thread, which builds the entries
// and hands them to the main thread: the decision itself never allocates or waits.
class RemapLogRelay {
public:
    static constexpr std::size_t capacity = 256;

    RemapLogRelay(std::shared_ptr<ActivityLogger> logger, std::shared_ptr<MainQueue> mainQueue);
    // Reports still waiting are logged first.
    ~RemapLogRelay();

    RemapLogRelay(const RemapLogRelay&) = delete;
    RemapLogRelay& operator=(const RemapLogRelay&) = delete;

    // A report beyond the ring's capacity is dropped: the log is a record, not a guarantee.
    void report(std::shared_ptr<const MappingRule> rule);
    // Returns once every report made so far has been handed to the main queue.
    void flush();

private:
    void run();

    std::shared_ptr<ActivityLogger> logger_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::mutex mutex_;
    std::condition_variable reported_;
    std::array<std::shared_ptr<const MappingRule>, capacity> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool isRelaying_ = false;
    std::condition_variable relayed_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brindlewave
