/*
 * Worker threads share one state block holding a ready queue and a map of delayed work sorted by
 * due time. Delayed work never runs straight from the map: reaching its due time, fireNow() and
 * pool destruction each move it to the ready queue, from which the workers take it. One mutex
 * guards both containers, the stop flag and the bookkeeping inside each delayed task.
 */
#include "TaskPool.h"

#include "ThreadName.h"

#include <algorithm>

namespace brindlewave {

TaskPool::TaskPool(std::string label, std::size_t threadCount) {
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_.emplace_back([state = state_] { run(state); });
        nameThread(threads_.back(), label);
    }
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Clearing the flag under the lock turns a later fireNow() into a no-op, so the work
        // cannot be queued twice.
        for (auto& [due, task] : state_->delayed) {
            task->isScheduled_ = false;
            state_->ready.push_back(std::move(task->work_));
        }
        state_->delayed.clear();
    }
    state_->changed.notify_all();
    for (std::thread& thread : threads_) {
        // The last owner may let go inside one of the pool's own tasks: that thread cannot wait
        // for itself, and ends on its own once it sees the pool stopping.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->ready.push_back(std::move(task));
    }
    state_->changed.notify_one();
}

std::shared_ptr<TaskPool::DelayedTask> TaskPool::postAfter(Clock::duration delay,
                                                           std::function<void()> task) {
    auto delayed = std::make_shared<DelayedTask>();
    // Held weakly, since the state's map owns the delayed task and a strong pointer back would
    // form a cycle.
    delayed->state_ = state_;
    delayed->work_ = std::move(task);
    {
        std::lock_guard lock(state_->mutex);
        // A task still running during shutdown can get here; its delayed work is queued at once
        // because the map has already been emptied.
        if (state_->stopping) {
            state_->ready.push_back(std::move(delayed->work_));
        } else {
            delayed->isScheduled_ = true;
            const Clock::time_point now = Clock::now();
            // Comparing with the remaining range avoids overflow in now + delay. A negative delay
            // counts as zero, so the task is due immediately.
            const Clock::time_point due = delay > Clock::time_point::max() - now
                                              ? Clock::time_point::max()
                                              : now + std::max(delay, Clock::duration::zero());
            delayed->position_ = state_->delayed.emplace(due, delayed);
        }
    }
    // Sleeping workers may be waiting for a later due time or for none, so they have to wake and
    // work out their deadline again.
    state_->changed.notify_all();
    return delayed;
}

void TaskPool::DelayedTask::fireNow() {
    const auto state = state_.lock();
    if (!state) {
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        // The stored map position is valid only while this flag is set; whoever clears it also
        // removes the entry under the same lock.
        if (!isScheduled_) {
            return;
        }
        isScheduled_ = false;
        state->ready.push_back(std::move(work_));
        state->delayed.erase(position_);
    }
    state->changed.notify_one();
}

void TaskPool::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        const auto now = Clock::now();
        while (!state->delayed.empty() && state->delayed.begin()->first <= now) {
            auto& task = *state->delayed.begin()->second;
            task.isScheduled_ = false;
            state->ready.push_back(std::move(task.work_));
            state->delayed.erase(state->delayed.begin());
        }
        if (!state->ready.empty()) {
            std::function<void()> work = std::move(state->ready.front());
            state->ready.pop_front();
            lock.unlock();
            work();
            // The captures may hold the last owner of the pool, whose destructor takes this mutex,
            // so they must go before relocking.
            work = nullptr;
            lock.lock();
            continue;
        }
        // Reached only with an empty ready queue, which is why stopping never drops queued work.
        if (state->stopping) {
            return;
        }
        if (state->delayed.empty()) {
            state->changed.wait(lock);
        } else {
            // A copy: the entry may be gone once the lock is released.
            const Clock::time_point due = state->delayed.begin()->first;
            state->changed.wait_until(lock, due);
        }
    }
}

} // namespace brindlewave
