// The input source on its own, with a handler of the test's: a handler that stalls, and the ways a
// run ends.
#include "VmEngine.h"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::vm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t keyMask = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp) |
                             eventMaskBit(EventType::flagsChanged);

bool isKeyDown(const PlatformEvent& event, uint16_t keyCode) {
    return event.type == EventType::keyDown &&
           event.field(EventField::keyboardEventKeycode) == keyCode;
}

struct FunctionHandler final : InputHandler {
    explicit FunctionHandler(std::function<TapDecision(const PlatformEvent&)> decide)
        : decide(std::move(decide)) {}
    TapDecision handleInput(const PlatformEvent& event) override {
        ++calls;
        return decide(event);
    }
    std::function<TapDecision(const PlatformEvent&)> decide;
    std::atomic<int> calls{0};
};

class InputSourceTest : public VmEngineTest {
protected:
    InputSourceTest()
        : sink(std::make_shared<UinputOutputSink>())
        , source(sink) {
        output.emplace(openOutput(*sink));
    }

    void startAndWaitForGrab(InputHandler& handler) {
        ASSERT_TRUE(source.start(keyMask, handler));
        ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));
    }

    std::shared_ptr<UinputOutputSink> sink;
    EvdevInputSource source;
};

TEST_F(InputSourceTest, AStalledHandlerHasTheDevicesLetGoWithinItsTimeout) {
    constexpr uint16_t stallingKey = 1; // S
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> stallEnded;
    std::optional<Clock::time_point> timeoutNotice;
    FunctionHandler handler([&](const PlatformEvent& event) {
        if (isKeyDown(event, stallingKey)) {
            std::this_thread::sleep_for(2s);
            std::lock_guard lock(mutex);
            stallEnded = Clock::now();
        } else if (event.type == EventType::tapDisabledByTimeout) {
            // As the engine answers it.
            source.resume();
            std::lock_guard lock(mutex);
            timeoutNotice = Clock::now();
            changed.notify_all();
        }
        return TapDecision::pass;
    });
    ASSERT_NO_FATAL_FAILURE(startAndWaitForGrab(handler));
    keyboard.press(KEY_LEFTCTRL);
    ASSERT_TRUE(output->expectNext(EV_KEY, KEY_LEFTCTRL, 1));

    const auto pressed = Clock::now();
    keyboard.press(KEY_S);
    std::this_thread::sleep_until(pressed + 1200ms);
    // The handler is still asleep, so nothing of ours races for the grab; the Ctrl that passed
    // is not left down on top of the keyboard's own.
    EXPECT_TRUE(canGrab(keyboard.node()));
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});
    keyboard.type(KEY_D);
    EXPECT_TRUE(keyboardDirect.expectSequence({{EV_KEY, KEY_D, 1}, {EV_KEY, KEY_D, 0}}, 300ms));

    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return timeoutNotice.has_value(); }));
        ASSERT_TRUE(stallEnded);
        EXPECT_GE(*timeoutNotice, *stallEnded);
    }
    // The stalled press is the system's now: its release reaches the system from the keyboard,
    // so the output must not press it.
    output->drain();
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_S));
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});
    EXPECT_TRUE(source.isRunning());

    // Resumed: the keyboard is taken again once its keys are up.
    keyboard.release(KEY_S);
    keyboard.release(KEY_LEFTCTRL);
    EXPECT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));
    source.stop();
}

TEST_F(InputSourceTest, StopReleasesTheOutputBeforeTheDevicesGoBack) {
    FunctionHandler handler([](const PlatformEvent&) { return TapDecision::pass; });
    ASSERT_NO_FATAL_FAILURE(startAndWaitForGrab(handler));
    keyboard.press(KEY_LEFTSHIFT);
    keyboard.press(KEY_LEFTCTRL);
    ASSERT_TRUE(output->expectSequence({{EV_KEY, KEY_LEFTSHIFT, 1}, {EV_KEY, KEY_LEFTCTRL, 1}}));
    ASSERT_EQ(output->keysDown(), (std::vector<uint16_t>{KEY_LEFTCTRL, KEY_LEFTSHIFT}));

    // Watched from here while another thread stops: the moment the keyboard is the system's
    // again, the output must hold nothing.
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        source.stop();
        stopped = true;
    });
    // Read the instant our own grab takes: giving a grab back waits for the kernel's readers,
    // long enough for the source to release meanwhile.
    const int watcher = ::open(keyboard.node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    std::optional<std::vector<uint16_t>> heldWhenGivenBack;
    const auto deadline = Clock::now() + 5s;
    while (!heldWhenGivenBack && Clock::now() < deadline) {
        if (::ioctl(watcher, EVIOCGRAB, 1) == 0) {
            heldWhenGivenBack = output->keysDown();
            ::ioctl(watcher, EVIOCGRAB, 0);
        }
    }
    ::close(watcher);
    stopping.join();
    ASSERT_TRUE(heldWhenGivenBack) << "the keyboard was never given back";
    EXPECT_EQ(*heldWhenGivenBack, std::vector<uint16_t>{});
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(source.eventMask(), 0u);

    const int calls = handler.calls;
    keyboard.release(KEY_LEFTCTRL);
    keyboard.release(KEY_LEFTSHIFT);
    EXPECT_TRUE(
        keyboardDirect.expectSequence({{EV_KEY, KEY_LEFTCTRL, 0}, {EV_KEY, KEY_LEFTSHIFT, 0}}));
    EXPECT_EQ(handler.calls, calls);
}

TEST_F(InputSourceTest, AStopFromTheHandlerEndsTheRunAfterThatCallAndTheSourceStartsAgain) {
    std::atomic<bool> stopReturned{false};
    FunctionHandler handler([&](const PlatformEvent& event) {
        if (isKeyDown(event, keys::x)) {
            source.stop();
            stopReturned = true;
            EXPECT_FALSE(source.isRunning());
            return TapDecision::swallow;
        }
        return TapDecision::pass;
    });
    ASSERT_NO_FATAL_FAILURE(startAndWaitForGrab(handler));
    keyboard.press(KEY_X);

    // The run ends on its own, and the keyboard goes back to the system.
    const auto deadline = Clock::now() + 3s;
    while (!canGrab(keyboard.node()) && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(stopReturned);
    EXPECT_TRUE(canGrab(keyboard.node()));
    const int calls = handler.calls;
    keyboard.release(KEY_X);
    keyboard.type(KEY_C);
    EXPECT_TRUE(keyboardDirect.expectSequence(
        {{EV_KEY, KEY_X, 0}, {EV_KEY, KEY_C, 1}, {EV_KEY, KEY_C, 0}}));
    EXPECT_EQ(handler.calls, calls);
    output->drain();
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_X));
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_C));

    // Started again from outside, the ended run is joined and a new one takes the keyboard.
    ASSERT_NO_FATAL_FAILURE(startAndWaitForGrab(handler));
    EXPECT_TRUE(source.isRunning());
    EXPECT_EQ(source.eventMask(), keyMask);
    keyboard.type(KEY_C);
    EXPECT_TRUE(output->expectSequence({{EV_KEY, KEY_C, 1}, {EV_KEY, KEY_C, 0}}));
    source.stop();
}

} // namespace
} // namespace brindlewave::vm
