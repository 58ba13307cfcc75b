/*
 * Builds platform events for tests and runs an event tap against the simulated input system on a
 * dedicated thread. The caller's thread creates the tap and its source, and the new thread
 * attaches the source, enables the tap and stays in the run loop until stop() ends it. Events
 * reach a static callback, which records them under a mutex and then lets the handler decide. The
 * accessors copy those records, so a test can read them while the tap is still running.
 */
#pragma once

#include "sim/SimulatedInputSystem.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

namespace brindlewave {

inline constexpr int64_t testMarker = 0x54455354; // "TEST"

inline PlatformEvent keyEvent(uint16_t keyCode, EventType type = EventType::keyDown) {
    PlatformEvent event;
    event.type = type;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    return event;
}

inline PlatformEvent typedEvent(EventType type) {
    PlatformEvent event;
    event.type = type;
    return event;
}

inline bool isMarked(const PlatformEvent& event) {
    return event.field(EventField::eventSourceUserData) == testMarker;
}

// A one-way signal between a test and a callback, bounded so a fault fails instead of hanging.
class Gate {
public:
    void open() {
        {
            // The flag changes under the mutex, so a waiter that has just found it false cannot
            // miss the notification before it sleeps.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Returns true at once if the gate is already open and false if the limit passes first.
    // Nothing closes a gate again, so each signal needs its own.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A tap run the way the engine runs its own: tap and source made on the caller's thread, then a
// thread of its own that attaches the source to its run loop, enables the tap and runs the loop.
class TapThread {
public:
    using Handler = std::function<TapDecision(const PlatformEvent&)>;

    TapThread(SimulatedInputSystem& system, uint64_t mask)
        : system_(system)
        , mask_(mask) {}
    ~TapThread() { stop(); }

    TapThread(const TapThread&) = delete;
    TapThread& operator=(const TapThread&) = delete;

    // Runs on the tap thread; set it before start(). Without one, every event passes.
    Handler handler;

    // Call it once per object, since assigning over a running std::thread terminates the program.
    // On false no thread exists and stop() does nothing.
    bool start() {
        tap_ = system_.tapCreate(mask_, &TapThread::callback, this);
        if (!tap_) {
            return false;
        }
        source_ = system_.runLoopSourceCreate(*tap_);
        if (!source_) {
            system_.tapInvalidate(*tap_);
            tap_.reset();
            return false;
        }
        std::binary_semaphore ready(0);
        thread_ = std::thread([this, &ready] {
            loop_ = system_.runLoopGetCurrent();
            system_.runLoopAddSource(*loop_, *source_);
            system_.tapEnable(*tap_, true);
            threadId_ = std::this_thread::get_id();
            // Released before runLoopRun(), which holds this thread until the loop is stopped. The
            // semaphore also makes loop_ and threadId_ visible to the caller once start() returns.
            ready.release();
            system_.runLoopRun();
        });
        ready.acquire();
        return true;
    }

    // The loop must be stopped before the join, or the join would wait on a thread still inside
    // runLoopRun(). The joinable check makes a second call, or the destructor after stop(),
    // harmless.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        system_.tapEnable(*tap_, false);
        system_.tapInvalidate(*tap_);
        system_.runLoopRemoveSource(*loop_, *source_);
        system_.runLoopStop(*loop_);
        thread_.join();
    }

    // These three dereference pointers that are set only by a successful start().
    EventTap& tap() { return *tap_; }
    RunLoop& loop() { return *loop_; }
    RunLoopSource& source() { return *source_; }
    std::thread::id threadId() const { return threadId_; }

    std::vector<PlatformEvent> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<EventType> seenTypes() const {
        std::lock_guard lock(mutex_);
        std::vector<EventType> types;
        for (const auto& event : seen_) {
            types.push_back(event.type);
        }
        return types;
    }
    std::set<std::thread::id> callingThreads() const {
        std::lock_guard lock(mutex_);
        return callingThreads_;
    }

private:
    static TapDecision callback(void* userInfo, const PlatformEvent& event) {
        auto* self = static_cast<TapThread*>(userInfo);
        {
            std::lock_guard lock(self->mutex_);
            self->seen_.push_back(event);
            self->callingThreads_.insert(std::this_thread::get_id());
        }
        // Called with the mutex released, so a handler may call seen() without deadlocking. The
        // event is already recorded by then, whatever the handler decides.
        return self->handler ? self->handler(event) : TapDecision::pass;
    }

    SimulatedInputSystem& system_;
    const uint64_t mask_;
    std::shared_ptr<EventTap> tap_;
    std::shared_ptr<RunLoopSource> source_;
    std::shared_ptr<RunLoop> loop_;
    std::thread thread_;
    std::thread::id threadId_;

    mutable std::mutex mutex_;
    std::vector<PlatformEvent> seen_;
    std::set<std::thread::id> callingThreads_;
};

} // namespace brindlewave
