// A tap callback that stalls: the backend gives the devices back to the system within its
// timeout, and tells the callback once it returns.
#include "VmEngine.h"

#include <condition_variable>
#include <future>
#include <thread>

namespace brindlewave::vm {
namespace {

using Clock = std::chrono::steady_clock;

// Compared with the event's keycode field, which is numbered differently from the evdev codes: the
// test writes KEY_S, which is 31 there.
constexpr uint16_t stallingKey = 1; // S
constexpr auto stall = 2s;

// Shared between the thread that runs the loop and the test's own thread, so both times are read
// and written under the mutex.
struct StallingCallback {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> stallEnded;
    std::optional<Clock::time_point> timeoutNotice;

    static TapDecision callback(void* userInfo, const PlatformEvent& event) {
        auto& self = *static_cast<StallingCallback*>(userInfo);
        if (event.type == EventType::keyDown &&
            event.field(EventField::keyboardEventKeycode) == stallingKey) {
            // Slept through before the mutex is taken, so the lock is held only to store the time.
            std::this_thread::sleep_for(stall);
            std::lock_guard lock(self.mutex);
            self.stallEnded = Clock::now();
        } else if (event.type == EventType::tapDisabledByTimeout) {
            std::lock_guard lock(self.mutex);
            self.timeoutNotice = Clock::now();
            self.changed.notify_all();
        }
        return TapDecision::pass;
    }
};

TEST_F(VmEngineTest, AStalledCallbackHasTheDevicesUngrabbedWithinItsTimeout) {
    auto events = std::make_shared<EvdevEventServices>();
    output.emplace(openOutput(*events));
    StallingCallback stalling;
    const uint64_t mask = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp) |
                          eventMaskBit(EventType::flagsChanged);
    const auto tap = events->tapCreate(mask, &StallingCallback::callback, &stalling);
    ASSERT_TRUE(tap);
    const auto source = events->runLoopSourceCreate(*tap);
    std::promise<std::shared_ptr<RunLoop>> loopMade;
    // The loop is fetched on the thread that will run it. The promise is fulfilled only after the
    // source is added and the tap enabled, so the test goes on with both done and has the loop to
    // stop later.
    std::thread loopThread([&] {
        const auto loop = events->runLoopGetCurrent();
        events->runLoopAddSource(*loop, *source);
        events->tapEnable(*tap, true);
        loopMade.set_value(loop);
        events->runLoopRun();
    });
    const auto loop = loopMade.get_future().get();
    ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));

    const auto pressed = Clock::now();
    keyboard.press(KEY_S);
    // Counted from just before the press: at 1200 ms of a 2 s stall, about 800 ms remain for the
    // grab check and the typed D.
    std::this_thread::sleep_until(pressed + 1200ms);
    // The callback is still asleep, so nothing of ours races for the grab.
    EXPECT_TRUE(canGrab(keyboard.node()));
    keyboard.type(KEY_D);
    EXPECT_TRUE(keyboardDirect.expectSequence({{EV_KEY, KEY_D, 1}, {EV_KEY, KEY_D, 0}}, 300ms));

    {
        std::unique_lock lock(stalling.mutex);
        // The predicate also covers a notice that came before this wait began. The lock is held
        // again afterwards, for reading both times.
        ASSERT_TRUE(stalling.changed.wait_for(lock, 5s,
                                              [&] { return stalling.timeoutNotice.has_value(); }));
        ASSERT_TRUE(stalling.stallEnded);
        EXPECT_GE(*stalling.timeoutNotice, *stalling.stallEnded);
    }
    EXPECT_FALSE(events->tapIsEnabled(*tap));

    keyboard.release(KEY_S);
    events->runLoopStop(*loop);
    // Joined before the tap is invalidated and the locals the thread captured by reference go
    // away.
    loopThread.join();
    events->tapInvalidate(*tap);
}

} // namespace
} // namespace brindlewave::vm
