/*
 * Checks the service calls of SimulatedInputSystem that surround event dispatch: creating events,
 * asking for permissions, making and dropping taps, and running a loop on a thread. The tests
 * first look at the default behaviour, then flip a switch on the system to force a refusal and
 * look again. In the run loop cases a tap's source is added to the loop of a worker thread, and
 * events injected by the test thread reach the callback while that loop runs. Stopping the loop or
 * destroying the system must end the run, or joining the worker would hang.
 */
#include "TapThread.h"

#include <atomic>
#include <gtest/gtest.h>

namespace brindlewave {
namespace {

// For taps whose existence is what matters, as no events are sent to them.
TapDecision passAll(void*, const PlatformEvent&) {
    return TapDecision::pass;
}

TEST(SimulatedInputSystemServices, CreatedEventsCarryWhatThePlatformGives) {
    SimulatedInputSystem system;
    // Events created without a location of their own must take this one, while the mouse event
    // below keeps the location it is given.
    system.setPointerLocation({300, 40.5});
    const auto source = system.eventSourceCreate();
    ASSERT_TRUE(source);

    const auto down = system.keyboardEventCreate(source.get(), 53, true);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, EventType::keyDown);
    EXPECT_EQ(down->flags, 0u);
    EXPECT_EQ(down->location, (EventLocation{300, 40.5}));
    // Goes through the whole field list, so a field that gets filled in unasked fails here as well
    // as a missing key code.
    for (EventField field : PlatformEvent::allFields) {
        EXPECT_EQ(down->hasField(field), field == EventField::keyboardEventKeycode);
    }
    EXPECT_EQ(down->field(EventField::keyboardEventKeycode), 53);
    // A null source is accepted too.
    const auto up = system.keyboardEventCreate(nullptr, 0, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->type, EventType::keyUp);

    const auto mouse = system.mouseEventCreate(source.get(), EventType::otherMouseDown, {1, 2},
                                               MouseButtonArgument::center);
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->type, EventType::otherMouseDown);
    EXPECT_EQ(mouse->location, (EventLocation{1, 2}));
    // The button number follows from the button argument: center gives 2, and right gives 1
    // further down.
    EXPECT_EQ(mouse->field(EventField::mouseEventButtonNumber), 2);
    EXPECT_FALSE(mouse->hasField(EventField::mouseEventClickState));
    const auto right = system.mouseEventCreate(nullptr, EventType::rightMouseUp, {0, 0},
                                               MouseButtonArgument::right);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->field(EventField::mouseEventButtonNumber), 1);

    const auto empty = system.eventCreate();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->location, (EventLocation{300, 40.5}));
    EXPECT_FALSE(empty->hasField(EventField::eventSourceUserData));
    EXPECT_TRUE(system.untypableCharacters(u"ß→漢😀").empty());

    // Makes the four create calls come back empty until it is switched off again.
    system.setFailsEventCreation(true);
    EXPECT_FALSE(system.eventSourceCreate());
    EXPECT_FALSE(system.keyboardEventCreate(nullptr, 0, true));
    EXPECT_FALSE(system.mouseEventCreate(nullptr, EventType::leftMouseDown, {0, 0},
                                         MouseButtonArgument::left));
    EXPECT_FALSE(system.eventCreate());
    system.setFailsEventCreation(false);
    EXPECT_TRUE(system.eventCreate());
}

TEST(SimulatedInputSystemServices, PermissionsAndRefusalsDecideWhetherATapCanBeMade) {
    SimulatedInputSystem system;
    EXPECT_TRUE(system.isProcessTrusted());
    EXPECT_TRUE(system.preflightListenEventAccess());

    system.setInputMonitoringGranted(false);
    EXPECT_FALSE(system.preflightListenEventAccess());
    EXPECT_FALSE(system.requestListenEventAccess());
    EXPECT_TRUE(system.isProcessTrusted());
    // Accessibility trust alone decides about the tap. Withdrawing that trust below makes the same
    // call fail.
    EXPECT_TRUE(system.tapCreate(1, &passAll, nullptr)) << "input monitoring is not needed";

    system.setAccessibilityTrusted(false);
    EXPECT_FALSE(system.isProcessTrusted());
    EXPECT_FALSE(system.isProcessTrustedWithPrompt());
    EXPECT_FALSE(system.tapCreate(1, &passAll, nullptr));
    system.setAccessibilityTrusted(true);
    system.setInputMonitoringGranted(true);
    EXPECT_TRUE(system.isProcessTrustedWithPrompt());
    EXPECT_TRUE(system.requestListenEventAccess());

    // Refuses with both permissions granted, so the failure cannot come from a permission.
    system.setRefusesTapCreation(true);
    EXPECT_FALSE(system.tapCreate(1, &passAll, nullptr));
    system.setRefusesTapCreation(false);
    const auto tap = system.tapCreate(1, &passAll, nullptr);
    ASSERT_TRUE(tap);

    system.setFailsRunLoopSourceCreation(true);
    // The tap itself is fine here. Only the step from tap to source fails, and it works for the
    // same tap once the switch is off.
    EXPECT_FALSE(system.runLoopSourceCreate(*tap));
    system.setFailsRunLoopSourceCreation(false);
    EXPECT_TRUE(system.runLoopSourceCreate(*tap));

    system.setAccessibilityTrusted(false);
    TapThread refused(system, 1);
    EXPECT_FALSE(refused.start());
}

TEST(SimulatedInputSystemServices, LiveTapsAreThoseNeitherInvalidatedNorReleased) {
    SimulatedInputSystem system;
    // Three different masks let the list show which taps remain and that they stay in creation
    // order.
    auto first = system.tapCreate(0x1C00, &passAll, nullptr);
    auto second = system.tapCreate(0x6401C1E, &passAll, nullptr);
    auto third = system.tapCreate(0x1C06, &passAll, nullptr);
    EXPECT_EQ(system.liveTapMasks(), (std::vector<uint64_t>{0x1C00, 0x6401C1E, 0x1C06}));
    // This tap is invalidated but still held, while the first one below is released without being
    // invalidated. Either is enough to take a tap off the list.
    system.tapInvalidate(*second);
    EXPECT_FALSE(system.tapIsEnabled(*second));
    EXPECT_EQ(system.liveTapMasks(), (std::vector<uint64_t>{0x1C00, 0x1C06}));
    first.reset();
    EXPECT_EQ(system.liveTapCount(), 1u);
    EXPECT_EQ(system.liveTapMasks(), (std::vector<uint64_t>{0x1C06}));
}

TEST(SimulatedInputSystemServices, EachThreadHasOneRunLoopOfItsOwn) {
    SimulatedInputSystem system;
    const auto mine = system.runLoopGetCurrent();
    EXPECT_EQ(system.runLoopGetCurrent(), mine);
    // Holding the pointer keeps the ended thread's loop alive, so a later loop cannot turn up at
    // the same address and pass for it.
    std::shared_ptr<RunLoop> theirs;
    std::thread([&] { theirs = system.runLoopGetCurrent(); }).join();
    ASSERT_TRUE(theirs);
    EXPECT_NE(theirs, mine);
    // A later thread may reuse the ended thread's id, but never its loop.
    std::shared_ptr<RunLoop> later;
    std::thread([&] { later = system.runLoopGetCurrent(); }).join();
    EXPECT_NE(later, theirs);
}

// The user pointer is the one handed to tapCreate. The counter is atomic because the loop's thread
// raises it while the test reads it.
TapDecision countCall(void* userInfo, const PlatformEvent&) {
    ++*static_cast<std::atomic<int>*>(userInfo);
    return TapDecision::pass;
}

TEST(SimulatedInputSystemServices, AStopBeforeTheRunEndsTheNextRunAtOnceAndIsUsedUpByIt) {
    SimulatedInputSystem system;
    // The event may arrive before the second run has begun. The tap must not time out in that gap,
    // or the callback would be skipped.
    system.setCallbackTimeout(std::chrono::seconds(2));
    std::atomic<int> calls = 0;
    const auto tap = system.tapCreate(eventMaskBit(EventType::keyDown), &countCall, &calls);
    const auto source = system.runLoopSourceCreate(*tap);
    std::shared_ptr<RunLoop> loop;
    // Also orders the memory: the worker writes loop before release, so the test may read it after
    // acquire.
    std::binary_semaphore attached(0);
    Gate firstRunEnded;
    std::thread thread([&] {
        loop = system.runLoopGetCurrent();
        system.runLoopAddSource(*loop, *source);
        attached.release();
        // No run is going yet, so this stop has to be kept for the next one.
        system.runLoopStop(*loop);
        system.runLoopRun();
        firstRunEnded.open();
        // The stop is used up by now, so this run lasts until the test stops the loop.
        system.runLoopRun();
    });
    attached.acquire();
    const bool ended = firstRunEnded.wait();
    EXPECT_TRUE(ended);
    if (ended) {
        // The second run goes on: it handles the tap's event.
        system.inject(keyEvent(0));
        system.waitUntilIdle();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(system.tapIsEnabled(*tap));
    }
    system.tapInvalidate(*tap);
    system.runLoopStop(*loop);
    if (!ended) {
        system.runLoopStop(*loop); // the first run never ended: end both
    }
    thread.join();
}

TEST(SimulatedInputSystemServices, DestructionEndsRunsStillGoingAndDropsWhatIsQueued) {
    std::atomic<int> calls = 0;
    std::atomic<bool> runEnded = false;
    // Lives outside the inner scope so that it can be joined after the system has been destroyed.
    std::thread runner;
    {
        SimulatedInputSystem system;
        const auto tap = system.tapCreate(eventMaskBit(EventType::keyDown), &countCall, &calls);
        const auto source = system.runLoopSourceCreate(*tap);
        runner = std::thread([&] {
            const auto loop = system.runLoopGetCurrent();
            system.runLoopAddSource(*loop, *source);
            system.runLoopRun();
            runEnded = true;
        });
        system.inject(keyEvent(0));
        system.waitUntilIdle(); // the run is going once the callback has been called
        EXPECT_EQ(calls, 1);
        // Puts 999 more events in line. How many are handled before destruction is a matter of
        // timing, so the call count is not checked again.
        for (uint16_t code = 1; code < 1000; ++code) {
            system.inject(keyEvent(code));
        }
    }
    // Returns only if destroying the system ended the run.
    runner.join();
    EXPECT_TRUE(runEnded);
}

} // namespace
} // namespace brindlewave
