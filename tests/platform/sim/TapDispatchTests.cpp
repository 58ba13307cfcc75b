/*
 * Tests how SimulatedInputSystem dispatches events to taps. An injected or posted event is offered
 * to the enabled taps whose mask covers it, each called on the thread that runs its loop, and is
 * delivered unless one of them swallows it. Most cases use TapThread, which supplies the thread,
 * loop and source. Two build these by hand to control the moment at which the loop starts. A tap
 * that is too slow or is disabled drops out of the path and gets a notice in its callback, and
 * tapEnable brings it back unless it was invalidated.
 */
#include "TapThread.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <utility>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;
using Delivery = SimulatedInputSystem::Delivery;

// Leaves out flagsChanged, so a modifier change passes a tap with this mask without a call.
constexpr uint64_t keyMask = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp);

std::vector<EventType> typesOf(const std::vector<Delivery>& deliveries) {
    std::vector<EventType> types;
    for (const auto& delivery : deliveries) {
        types.push_back(delivery.event.type);
    }
    return types;
}

// Works on what came out of the system. The overload below does the same for what a tap saw, so
// the two lists can be compared by key code.
std::vector<int64_t> keyCodesOf(const std::vector<Delivery>& deliveries) {
    std::vector<int64_t> codes;
    for (const auto& delivery : deliveries) {
        codes.push_back(delivery.event.field(EventField::keyboardEventKeycode));
    }
    return codes;
}

std::vector<int64_t> keyCodesOf(const std::vector<PlatformEvent>& events) {
    std::vector<int64_t> codes;
    for (const auto& event : events) {
        codes.push_back(event.field(EventField::keyboardEventKeycode));
    }
    return codes;
}

// Counts deliveries through the sink, for tests that cannot wait for idleness because a callback
// is held on purpose.
class DeliveryCounter {
public:
    explicit DeliveryCounter(SimulatedInputSystem& system) {
        system.setDeliverySink([this](const Delivery&) {
            {
                // The count changes under the mutex that waitFor holds while testing it, so a
                // delivery cannot slip in between the test and the sleep.
                std::lock_guard lock(mutex_);
                ++count_;
            }
            changed_.notify_all();
        });
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Counts from construction on and accepts more than asked for. Returns false after ten
        // seconds, so a missing delivery fails the test instead of hanging it.
        return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

TEST(SimulatedInputSystemTaps, CallsATapOnItsThreadOnlyForItsTypesAndDeliversEverythingInOrder) {
    SimulatedInputSystem system;
    TapThread tap(system, keyMask);
    ASSERT_TRUE(tap.start());
    const std::vector<EventType> injected = {
        EventType::keyDown,     EventType::leftMouseDown, EventType::keyUp,
        EventType::scrollWheel, EventType::flagsChanged,  EventType::otherMouseUp,
    };
    for (EventType type : injected) {
        system.inject(typedEvent(type));
    }
    system.waitUntilIdle();
    EXPECT_EQ(tap.seenTypes(), (std::vector<EventType>{EventType::keyDown, EventType::keyUp}));
    // Comparing with a one-element set proves two things at once: the callbacks ran on the tap's
    // thread and on no other.
    EXPECT_EQ(tap.callingThreads(), (std::set<std::thread::id>{tap.threadId()}));
    EXPECT_NE(tap.threadId(), std::this_thread::get_id());
    const auto delivered = system.delivered();
    // Two of the six events go by way of the tap's thread and four do not, yet the order of
    // injection must survive.
    EXPECT_EQ(typesOf(delivered), injected);
    for (const auto& delivery : delivered) {
        EXPECT_FALSE(delivery.synthetic);
    }
}

TEST(SimulatedInputSystemTaps, SwallowedEventsAreNotDelivered) {
    SimulatedInputSystem system;
    TapThread tap(system, keyMask);
    tap.handler = [](const PlatformEvent& event) {
        return event.field(EventField::keyboardEventKeycode) == 1 ? TapDecision::swallow
                                                                  : TapDecision::pass;
    };
    ASSERT_TRUE(tap.start());
    for (uint16_t code : {0, 1, 2, 1, 3}) {
        system.inject(keyEvent(code));
    }
    system.waitUntilIdle();
    // Both presses of key 1 are offered to the tap and swallowed there, so five events are seen
    // and three delivered.
    EXPECT_EQ(keyCodesOf(tap.seen()), (std::vector<int64_t>{0, 1, 2, 1, 3}));
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{0, 2, 3}));
}

TEST(SimulatedInputSystemTaps, APostedEventComesBackThroughTheTapWithItsFieldsIntact) {
    // Covers both answers to the original, as neither may affect the return of the posted event.
    for (const TapDecision original : {TapDecision::pass, TapDecision::swallow}) {
        SCOPED_TRACE(original == TapDecision::pass ? "original passed" : "original swallowed");
        SimulatedInputSystem system;
        PlatformEvent replacement = keyEvent(8);
        replacement.flags = 0x100000;
        replacement.location = {12.5, -3};
        replacement.unicodeString = u"é";
        replacement.setField(EventField::keyboardEventAutorepeat, 1);
        replacement.setField(EventField::eventSourceUserData, testMarker);

        TapThread tap(system, keyMask);
        tap.handler = [&](const PlatformEvent& event) {
            // The replacement comes through this tap again. Letting it pass here ends what would
            // otherwise be an endless chain of posts.
            if (isMarked(event)) {
                return TapDecision::pass;
            }
            system.post(replacement);
            return original;
        };
        ASSERT_TRUE(tap.start());
        system.inject(keyEvent(0));
        system.waitUntilIdle();

        const auto seen = tap.seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], keyEvent(0));
        // Compared whole, with the flags, location, text and fields set above, to show that the
        // trip through the queue changes nothing.
        EXPECT_EQ(seen[1], replacement);
        std::vector<Delivery> expected;
        if (original == TapDecision::pass) {
            expected.push_back({keyEvent(0), false});
        }
        // True marks the event as posted. It follows the original in the list although post was
        // called before the callback returned its answer.
        expected.push_back({replacement, true});
        EXPECT_EQ(system.delivered(), expected);
    }
}

TEST(SimulatedInputSystemTaps, TapsAreCalledInCreationOrderAndASwallowEndsTheRound) {
    SimulatedInputSystem system;
    // The two taps call their handlers on different threads, and both append to the same vector.
    std::mutex mutex;
    std::vector<std::pair<int, int64_t>> calls;
    auto recorder = [&](int which, bool swallowsSeven) {
        // The two parameters are captured by value because they are gone once recorder returns.
        // The mutex and the vector outlive the handlers' use and are captured by reference.
        return [&, which, swallowsSeven](const PlatformEvent& event) {
            const int64_t code = event.field(EventField::keyboardEventKeycode);
            std::lock_guard lock(mutex);
            calls.emplace_back(which, code);
            return swallowsSeven && code == 7 ? TapDecision::swallow : TapDecision::pass;
        };
    };
    // Takes presses only, so the release of key 7 below passes it by and goes to the second tap
    // alone.
    TapThread first(system, eventMaskBit(EventType::keyDown));
    first.handler = recorder(1, true);
    TapThread second(system, keyMask);
    second.handler = recorder(2, false);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    EXPECT_NE(first.threadId(), second.threadId());

    system.inject(keyEvent(1));
    system.inject(keyEvent(7));
    system.inject(keyEvent(7, EventType::keyUp));
    system.waitUntilIdle();
    // Key 1 visits both taps, giving {1, 1} and {2, 1}. The press of key 7 ends at the first with
    // {1, 7}, and its release is seen by the second alone as {2, 7}.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int64_t>>{{1, 1}, {2, 1}, {1, 7}, {2, 7}}));
    EXPECT_EQ(second.seenTypes(), (std::vector<EventType>{EventType::keyDown, EventType::keyUp}));
    // What remains is the press of key 1 and the release of key 7.
    EXPECT_EQ(typesOf(system.delivered()),
              (std::vector<EventType>{EventType::keyDown, EventType::keyUp}));
    EXPECT_EQ(system.liveTapMasks(),
              (std::vector<uint64_t>{eventMaskBit(EventType::keyDown), keyMask}));
}

TEST(SimulatedInputSystemTaps, ASlowCallbackTimesOutItsTapWhichHearsOfItOnceTheCallbackReturns) {
    SimulatedInputSystem system;
    // Short next to the gate's limit of ten seconds, so the held callback is certain to overrun
    // it.
    system.setCallbackTimeout(50ms);
    DeliveryCounter deliveries(system);
    Gate entered;
    Gate release;
    TapThread tap(system, keyMask);
    tap.handler = [&](const PlatformEvent& event) {
        // The notice comes through this handler too. Checking the type keeps anything but a real
        // press of key 1 from being held.
        if (event.type == EventType::keyDown &&
            event.field(EventField::keyboardEventKeycode) == 1) {
            entered.open();
            release.wait();
            return TapDecision::swallow; // too late to count
        }
        return TapDecision::pass;
    };
    ASSERT_TRUE(tap.start());

    system.inject(keyEvent(1));
    system.inject(keyEvent(2));
    // Makes sure that the callback has begun, so that the deliveries which follow are due to its
    // overrun.
    ASSERT_TRUE(entered.wait());
    ASSERT_TRUE(deliveries.waitFor(2));
    // Key 1 is let through without the late swallow, and key 2 finds the tap already disabled.
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1, 2}));
    EXPECT_FALSE(system.tapIsEnabled(tap.tap()));
    // The notice waits behind the callback that is still running.
    EXPECT_EQ(tap.seenTypes(), (std::vector<EventType>{EventType::keyDown}));

    release.open();
    system.waitUntilIdle();
    EXPECT_EQ(tap.seenTypes(),
              (std::vector<EventType>{EventType::keyDown, EventType::tapDisabledByTimeout}));
    // The notice arrives on the tap's own thread, like an ordinary event.
    EXPECT_EQ(tap.callingThreads(), (std::set<std::thread::id>{tap.threadId()}));

    // A timed-out tap stays off until it is enabled again. Key 3 then reaches the handler.
    system.tapEnable(tap.tap(), true);
    system.inject(keyEvent(3));
    system.waitUntilIdle();
    EXPECT_EQ(keyCodesOf(tap.seen()).back(), 3);
    EXPECT_TRUE(system.tapIsEnabled(tap.tap()));
}

TEST(SimulatedInputSystemTaps, ATapWhoseSourceNoRunningLoopHoldsTimesOut) {
    SimulatedInputSystem system;
    system.setCallbackTimeout(30ms);
    std::atomic<int> calls = 0;
    std::atomic<EventType> lastType = EventType::keyDown;
    // The callback is passed without captures, so what it needs travels through the single user
    // pointer.
    struct Context {
        std::atomic<int>* calls;
        std::atomic<EventType>* lastType;
    } context{&calls, &lastType};
    auto tap = system.tapCreate(
        keyMask,
        [](void* userInfo, const PlatformEvent& event) {
            auto* context = static_cast<Context*>(userInfo);
            *context->lastType = event.type;
            ++*context->calls;
            return TapDecision::swallow;
        },
        &context);
    ASSERT_TRUE(tap);
    auto source = system.runLoopSourceCreate(*tap);
    ASSERT_TRUE(source);
    EXPECT_TRUE(system.tapIsEnabled(*tap)); // taps are born enabled

    system.inject(keyEvent(4));
    // Must return although the notice is still pending: with no loop to run it, waiting for it
    // would never end.
    system.waitUntilIdle();
    // The callback would have swallowed key 4, so its delivery shows that the tap was given up on
    // without being called.
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{4}));
    EXPECT_FALSE(system.tapIsEnabled(*tap));
    EXPECT_EQ(calls, 0);

    // Once a running loop takes the source, the tap hears about the time-out, not the event.
    std::shared_ptr<RunLoop> loop;
    std::binary_semaphore attached(0);
    std::thread thread([&] {
        loop = system.runLoopGetCurrent();
        system.runLoopAddSource(*loop, *source);
        attached.release();
        system.runLoopRun();
    });
    // Guarantees that loop is set and the source attached. The run itself may not have begun yet.
    attached.acquire();
    // Now that a loop holds the source, this wait has to include the pending notice, even if the
    // run is only just starting.
    system.waitUntilIdle();
    // One call in total: the notice is delivered, while key 4 is not offered again after it has
    // passed.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastType, EventType::tapDisabledByTimeout);
    system.tapInvalidate(*tap);
    // The thread is inside runLoopRun, so without this stop the join would wait for ever.
    system.runLoopStop(*loop);
    thread.join();
}

TEST(SimulatedInputSystemTaps, AnEventQueuedBeforeTheLoopRunsIsHandledOnceItRuns) {
    SimulatedInputSystem system;
    std::atomic<int> calls = 0;
    auto tap = system.tapCreate(
        keyMask,
        [](void* userInfo, const PlatformEvent&) {
            ++*static_cast<std::atomic<int>*>(userInfo);
            return TapDecision::swallow;
        },
        &calls);
    auto source = system.runLoopSourceCreate(*tap);
    std::shared_ptr<RunLoop> loop;
    std::binary_semaphore attached(0);
    // Holds the worker between attaching the source and running the loop, which is the state in
    // which the event has to arrive.
    Gate run;
    std::thread thread([&] {
        loop = system.runLoopGetCurrent();
        system.runLoopAddSource(*loop, *source);
        attached.release();
        run.wait();
        system.runLoopRun();
    });
    attached.acquire();
    // The source is attached but its loop is not running, so the event waits for the run instead
    // of being passed.
    system.inject(keyEvent(5));
    run.open();
    system.waitUntilIdle();
    EXPECT_EQ(calls, 1);
    // The callback's swallow counted, so the event was handled in time and did not pass through a
    // time-out.
    EXPECT_TRUE(system.delivered().empty());
    EXPECT_TRUE(system.tapIsEnabled(*tap));
    system.tapInvalidate(*tap);
    system.runLoopStop(*loop);
    thread.join();
}

TEST(SimulatedInputSystemTaps, DisableTapSendsTheMatchingNoticeAndTheTapMayReenableFromIt) {
    const std::pair<TapDisableReason, EventType> cases[] = {
        {TapDisableReason::timeout, EventType::tapDisabledByTimeout},
        {TapDisableReason::userInput, EventType::tapDisabledByUserInput},
    };
    for (const auto& [reason, notice] : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(notice));
        // Each reason gets a new system and tap, so notices from one case cannot show up in the
        // other.
        SimulatedInputSystem system;
        // Written by the test thread and read by the callback on the tap's thread.
        std::atomic<bool> reenables = false;
        TapThread tap(system, keyMask);
        tap.handler = [&](const PlatformEvent& event) {
            if (event.type == notice && reenables) {
                system.tapEnable(tap.tap(), true); // as the engine does
            }
            return TapDecision::swallow;
        };
        ASSERT_TRUE(tap.start());

        system.disableTap(tap.tap(), reason);
        // The tap is off as soon as the call returns, without waiting for its notice to be
        // handled.
        EXPECT_FALSE(system.tapIsEnabled(tap.tap()));
        system.inject(keyEvent(1));
        system.waitUntilIdle();
        EXPECT_EQ(tap.seenTypes(), (std::vector<EventType>{notice}));
        // The handler swallows whatever reaches it, so key 1 must have bypassed it.
        EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1}));

        reenables = true;
        // The tap is still off from the first call, as nothing has enabled it since. The second
        // call must send a notice all the same, and this time the handler enables the tap from it.
        system.disableTap(tap.tap(), reason);
        // Lets the notice be handled and the tap be enabled before key 2 goes in.
        system.waitUntilIdle();
        EXPECT_TRUE(system.tapIsEnabled(tap.tap()));
        system.inject(keyEvent(2));
        system.waitUntilIdle();
        EXPECT_EQ(tap.seenTypes(), (std::vector<EventType>{notice, notice, EventType::keyDown}));
        // Key 2 was swallowed, which shows that the tap's answers count again.
        EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1}));
        EXPECT_EQ(tap.callingThreads(), (std::set<std::thread::id>{tap.threadId()}));
    }
}

TEST(SimulatedInputSystemTaps, InvalidateWaitsForARunningCallbackAndEndsAllCalls) {
    SimulatedInputSystem system;
    system.setCallbackTimeout(30s); // the held callback must not time out here
    Gate entered;
    Gate release;
    TapThread tap(system, keyMask);
    tap.handler = [&](const PlatformEvent& event) {
        if (event.field(EventField::keyboardEventKeycode) == 1) {
            entered.open();
            release.wait();
        }
        return TapDecision::pass;
    };
    ASSERT_TRUE(tap.start());
    system.inject(keyEvent(1));
    // Only with the callback under way does invalidating have something to wait for.
    ASSERT_TRUE(entered.wait());

    // Needs a thread of its own: the call blocks until the callback returns, and this thread must
    // open the gate for that to happen.
    auto invalidated = std::async(std::launch::async, [&] { system.tapInvalidate(tap.tap()); });
    // Still waiting after 50 ms is what the test wants to see here.
    EXPECT_EQ(invalidated.wait_for(50ms), std::future_status::timeout);
    release.open();
    invalidated.get();
    EXPECT_EQ(system.liveTapCount(), 0u);
    EXPECT_FALSE(system.tapIsEnabled(tap.tap()));

    system.tapEnable(tap.tap(), true); // an invalidated tap stays off
    system.inject(keyEvent(2));
    // Disabling normally sends a notice, but an invalidated tap must not get one. The list of seen
    // codes therefore stays at key 1.
    system.disableTap(tap.tap(), TapDisableReason::userInput);
    system.waitUntilIdle();
    EXPECT_EQ(keyCodesOf(tap.seen()), (std::vector<int64_t>{1}));
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1, 2}));
}

TEST(SimulatedInputSystemTaps, ACallbackMayTearDownItsOwnTapAndStopItsOwnLoop) {
    // The engine's emergency stop runs the whole stop from inside the callback.
    SimulatedInputSystem system;
    TapThread tap(system, keyMask);
    tap.handler = [&](const PlatformEvent& event) {
        // The posted release of key 9 and any key but 53 would pass here, if the tap were still
        // called for them.
        if (event.field(EventField::keyboardEventKeycode) != 53) {
            return TapDecision::pass;
        }
        // Goes into the queue before the tap is taken down, and is dispatched after this callback
        // has ended. It is thus delivered without another call.
        system.post(keyEvent(9, EventType::keyUp));
        system.tapEnable(tap.tap(), false);
        // Called from within the tap's own callback, so it must not wait for the running callback
        // to finish, or it would wait for itself.
        system.tapInvalidate(tap.tap());
        system.runLoopRemoveSource(tap.loop(), tap.source());
        // The loop is in the middle of this callback, so the stop takes effect once the callback
        // has returned.
        system.runLoopStop(tap.loop());
        return TapDecision::swallow;
    };
    ASSERT_TRUE(tap.start());
    system.inject(keyEvent(53));
    system.waitUntilIdle();
    // Lies within the tap's mask, so a tap that had survived the teardown would record it.
    system.inject(keyEvent(53, EventType::keyUp));
    system.waitUntilIdle();
    tap.stop(); // the run has ended, so this returns
    EXPECT_EQ(tap.seenTypes(), (std::vector<EventType>{EventType::keyDown}));
    EXPECT_EQ(system.liveTapCount(), 0u);
    // The press of key 53 is missing because the swallow still holds after the teardown. The other
    // two events pass with no tap left to ask.
    EXPECT_EQ(system.delivered(), (std::vector<Delivery>{{keyEvent(9, EventType::keyUp), true},
                                                         {keyEvent(53, EventType::keyUp), false}}));
}

TEST(SimulatedInputSystemTaps, WaitUntilIdleCoversInputFromManyThreadsAndWhatCallbacksPost) {
    constexpr int threadCount = 4;
    constexpr int perThread = 100;
    SimulatedInputSystem system;
    TapThread tap(system, keyMask);
    tap.handler = [&](const PlatformEvent& event) {
        if (!isMarked(event)) {
            // The event is const here, so the marker goes onto a copy. Posting the original
            // unmarked would start an endless chain.
            PlatformEvent copy = event;
            copy.setField(EventField::eventSourceUserData, testMarker);
            system.post(copy);
        }
        return TapDecision::pass;
    };
    ASSERT_TRUE(tap.start());
    {
        // Closing this scope joins the threads, so everything has been injected by the time the
        // wait begins.
        std::vector<std::jthread> injectors;
        for (int t = 0; t < threadCount; ++t) {
            injectors.emplace_back([&system, t] {
                for (int i = 0; i < perThread; ++i) {
                    // Separate blocks of 100 make the sender readable from the code: 207 / 100 = 2
                    // names the third thread.
                    system.inject(keyEvent(static_cast<uint16_t>(t * perThread + i)));
                }
            });
        }
    }
    system.waitUntilIdle();

    const auto delivered = system.delivered();
    // 400 originals and one copy of each give 800, so the wait has to cover what the callback
    // posts as well as what was injected.
    ASSERT_EQ(delivered.size(), std::size_t{2 * threadCount * perThread});
    EXPECT_EQ(tap.seen().size(), delivered.size());
    // One slot per thread, below the smallest code so that 0 is accepted as the first.
    std::vector<int64_t> lastOfThread(threadCount, -1);
    std::set<int64_t> passedOriginals;
    for (const auto& delivery : delivered) {
        const int64_t code = delivery.event.field(EventField::keyboardEventKeycode);
        EXPECT_EQ(delivery.synthetic, isMarked(delivery.event));
        if (delivery.synthetic) {
            EXPECT_TRUE(passedOriginals.contains(code)) << code; // the copy follows its original
        } else {
            // Only order within a thread can be checked, because the four threads may interleave
            // in any way.
            EXPECT_GT(code, lastOfThread[code / perThread]); // each thread's order holds
            lastOfThread[code / perThread] = code;
            passedOriginals.insert(code);
        }
    }
}

TEST(SimulatedInputSystemTaps, TheSinkSeesEveryDeliveryInOrderOnTheDispatcherThread) {
    SimulatedInputSystem system;
    std::vector<Delivery> sunk; // written by the dispatcher, read after waitUntilIdle
    std::set<std::thread::id> sinkThreads;
    system.setDeliverySink([&](const Delivery& delivery) {
        sunk.push_back(delivery);
        sinkThreads.insert(std::this_thread::get_id());
    });
    // There is no tap here. The test shows that the sink needs none and that it tells injected
    // from posted input.
    system.inject(keyEvent(1));
    system.post(keyEvent(2));
    system.waitUntilIdle();
    EXPECT_EQ(sunk, system.delivered());
    EXPECT_EQ(sunk, (std::vector<Delivery>{{keyEvent(1), false}, {keyEvent(2), true}}));
    // The sink must not run on the thread that calls inject and post.
    EXPECT_FALSE(sinkThreads.contains(std::this_thread::get_id()));

    system.clearDelivered();
    // Recording and the sink are separate: delivered() stays empty while key 3 still reaches the
    // sink.
    system.setRecordsDeliveries(false);
    system.inject(keyEvent(3));
    system.waitUntilIdle();
    EXPECT_TRUE(system.delivered().empty());
    EXPECT_EQ(keyCodesOf(sunk), (std::vector<int64_t>{1, 2, 3}));
}

} // namespace
} // namespace brindlewave
