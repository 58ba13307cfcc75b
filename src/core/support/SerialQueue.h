#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace brindlewave {

// One worker thread that runs tasks one at a time, in the order they were queued.
class SerialQueue {
public:
    // `label` names the thread (Linux keeps its last 15 characters).
    explicit SerialQueue(std::string label);
    // Finishes every queued task before the thread ends, so no queued work is lost.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);

    // Returns once every task queued before the call has finished. Never call it from a task.
    void sync();

    const std::string& label() const { return label_; }

private:
    void run();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    uint64_t queuedCount_ = 0;
    uint64_t finishedCount_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brindlewave
