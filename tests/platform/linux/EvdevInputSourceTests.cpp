#include "linux/EvdevInputSource.h"
#include "linux/UinputOutputSink.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

struct CountingHandler final : InputHandler {
    TapDecision handleInput(const PlatformEvent&) override {
        ++calls;
        return TapDecision::pass;
    }
    int calls = 0;
};

// Without an output device nothing that passes could reach the system, so nothing is taken.
TEST(EvdevInputSourceTest, WithoutAnOutputDeviceNothingStarts) {
    auto output = std::make_shared<UinputOutputSink>(
        UinputOutputSink::Options{.uinputPath = "/nonexistent/uinput", .typingPace = {}});
    EvdevInputSource source(output, {.inputDirectory = "/dev/input"});
    CountingHandler handler;

    EXPECT_FALSE(source.start(eventMaskBit(EventType::keyDown), handler));
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(source.eventMask(), 0u);
    EXPECT_FALSE(output->isAvailable());
    // Stopping and resuming a source that never ran is harmless, and posting goes nowhere.
    source.resume();
    source.stop();
    PlatformEvent key;
    key.type = EventType::keyDown;
    output->post(key);
    output->releaseAll();
    EXPECT_EQ(handler.calls, 0);
}

} // namespace
} // namespace brindlewave
