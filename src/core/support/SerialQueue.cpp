/*
 * One worker thread takes tasks from a mutex-guarded queue, and waiting is done by comparing two
 * running counters rather than by looking at the queue. Queueing raises one counter, finishing a
 * task raises the other, and a single condition variable announces both as well as the stop.
 */
#include "SerialQueue.h"

#include "ThreadName.h"

namespace brindlewave {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
    nameThread(thread_, label_);
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++queuedCount_;
    }
    changed_.notify_all();
}

void SerialQueue::sync() {
    std::unique_lock lock(mutex_);
    // With three tasks queued so far the target is 3; tasks added during the wait do not prolong
    // it.
    const uint64_t target = queuedCount_;
    changed_.wait(lock, [&] { return finishedCount_ >= target; });
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return; // stopping, and nothing left to do
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        // Captures are destroyed unlocked and before the task counts as finished, so sync() covers
        // their destructors too.
        task = nullptr;
        lock.lock();
        ++finishedCount_;
        changed_.notify_all();
    }
}

} // namespace brindlewave
