#include "DrainedMainQueue.h"

namespace brindlewave {

void DrainedMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    posted_.notify_all();
}

std::size_t DrainedMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) {
                return ran;
            }
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
        ++ran;
    }
}

bool DrainedMainQueue::isEmpty() const {
    std::lock_guard lock(mutex_);
    return work_.empty();
}

} // namespace brindlewave
