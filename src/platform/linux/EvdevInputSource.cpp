/*
 * Runs one read loop at a time on a thread of its own and lets other threads, or the handler on
 * that thread, control it. Starting ends the previous run, builds a new loop and hands it to a new
 * thread; stopping asks the loop to finish and then joins. Where both locks are needed, the
 * lifecycle lock is taken before the loop lock.
 */
#include "EvdevInputSource.h"

#include "EvdevReadLoop.h"
#include "UinputOutputSink.h"

namespace brindlewave {

namespace {

// Set once at the start of each run's thread and null on other threads; it is only compared, never
// followed.
thread_local const EvdevInputSource* sourceOfThisThread = nullptr;

} // namespace

EvdevInputSource::EvdevInputSource(std::shared_ptr<UinputOutputSink> output)
    : EvdevInputSource(std::move(output), Options{}) {}

EvdevInputSource::EvdevInputSource(std::shared_ptr<UinputOutputSink> output, Options options)
    : output_(std::move(output))
    , options_(std::move(options)) {}

// Must not run on the source's own thread, since it joins that thread.
EvdevInputSource::~EvdevInputSource() {
    std::lock_guard lifecycle(lifecycleLock_);
    endRunLocked();
}

bool EvdevInputSource::isOwnThread() const {
    return sourceOfThisThread == this;
}

bool EvdevInputSource::start(uint64_t eventMask, InputHandler& handler) {
    // The run this thread belongs to cannot be waited for here.
    if (isOwnThread()) {
        return false;
    }
    std::lock_guard lifecycle(lifecycleLock_);
    endRunLocked();
    // Without an output nothing that passes could reach the system: never grab then.
    if (!output_ || !output_->isAvailable()) {
        return false;
    }
    std::unique_ptr<EvdevReadLoop> loop = EvdevReadLoop::create(
        *output_, handler, {eventMask, options_.inputDirectory, options_.callbackTimeout});
    if (!loop) {
        return false;
    }
    // The loop lives on the heap, so this reference outlasts the move into loop_ and stays good
    // until endRunLocked, which joins the thread before freeing the loop.
    EvdevReadLoop& running = *loop;
    {
        std::lock_guard guard(loopLock_);
        loop_ = std::move(loop);
    }
    thread_ = std::thread([this, &running] {
        sourceOfThisThread = this;
        running.run();
    });
    return true;
}

// Takes only the loop lock, so the handler may call it during a run; without a loop it does
// nothing.
void EvdevInputSource::resume() {
    std::lock_guard guard(loopLock_);
    if (loop_) {
        loop_->requestResume();
    }
}

void EvdevInputSource::stop() {
    if (isOwnThread()) {
        // From the handler: its run ends once the call returns; the next start or stop joins it.
        std::lock_guard guard(loopLock_);
        if (loop_) {
            loop_->requestStop();
        }
        return;
    }
    std::lock_guard lifecycle(lifecycleLock_);
    endRunLocked();
}

// The loop lock is dropped before the join because the handler may be waiting for it in stop or
// resume, and holding it would deadlock. The loop is freed only after the join, as the thread uses
// it until then.
void EvdevInputSource::endRunLocked() {
    {
        std::lock_guard guard(loopLock_);
        if (loop_) {
            loop_->requestStop();
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard guard(loopLock_);
    loop_.reset();
}

// Turns false as soon as a stop is requested, even while the thread is still finishing.
bool EvdevInputSource::isRunning() const {
    std::lock_guard guard(loopLock_);
    return loop_ && !loop_->isStopRequested();
}

uint64_t EvdevInputSource::eventMask() const {
    std::lock_guard guard(loopLock_);
    return loop_ && !loop_->isStopRequested() ? loop_->eventMask() : 0;
}

} // namespace brindlewave
