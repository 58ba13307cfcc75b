/*
 * Exercises a SimulatedInputSystem end to end: events go in through inject or post, a handler
 * registered with start answers pass or swallow, and what gets through shows up in delivered() and
 * in the delivery sink. Handler calls and sink calls happen on other threads than the test's, so
 * the helpers guard their records with mutexes. A test lets the system drain with waitUntilIdle
 * before it compares results. Where a handler call is held open on purpose, a gate and a delivery
 * counter take the place of that wait. The cases also cover time-outs, replaced and refused
 * starts, stopping, and destruction with input still queued.
 */
#include "sim/SimulatedInputSystem.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;
using Delivery = SimulatedInputSystem::Delivery;

// Modifier changes and mouse events are outside this mask, so a system started with it lets them
// through without asking the handler.
constexpr uint64_t keyMask = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp);
// Put into eventSourceUserData so that a handler can recognise an event it posted itself and not
// answer it with yet another post.
constexpr int64_t testMarker = 0x54455354; // "TEST"

// Only the type and the key code are set. Two calls with the same arguments therefore give equal
// events, which the whole-event comparisons below depend on.
PlatformEvent keyEvent(uint16_t keyCode, EventType type = EventType::keyDown) {
    PlatformEvent event;
    event.type = type;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    return event;
}

// Carries no key code, so it suits the tests that compare types alone.
PlatformEvent typedEvent(EventType type) {
    PlatformEvent event;
    event.type = type;
    return event;
}

bool isMarked(const PlatformEvent& event) {
    return event.field(EventField::eventSourceUserData) == testMarker;
}

std::vector<EventType> typesOf(const std::vector<Delivery>& deliveries) {
    std::vector<EventType> types;
    for (const auto& delivery : deliveries) {
        types.push_back(delivery.event.type);
    }
    return types;
}

// Takes deliveries as well as bare events, so the same check can be written for what the handler
// saw and for what came out.
template <typename Events> std::vector<int64_t> keyCodesOf(const Events& events) {
    std::vector<int64_t> codes;
    for (const auto& item : events) {
        // The item is a const reference here, so its type must be decayed before it can equal
        // Delivery. The branch not chosen is never instantiated, which is why item.event may be
        // written although a bare event has no such member.
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, Delivery>) {
            codes.push_back(item.event.field(EventField::keyboardEventKeycode));
        } else {
            codes.push_back(item.field(EventField::keyboardEventKeycode));
        }
    }
    return codes;
}

// A one-way signal between a test and a handler, bounded so a fault fails instead of hanging.
class Gate {
public:
    void open() {
        {
            // The flag changes under the mutex so that a waiter cannot test it, find it false and
            // then miss the notification before it sleeps. The lock is dropped before notifying,
            // so a woken waiter need not block on it at once.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Returns the flag rather than whether a wake-up came, so a wait that begins after open()
    // returns true at once, and false means that the limit ran out.
    bool wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Nothing sets this back to false, so a gate serves for one signal and a test with two events
    // to mark needs two gates.
    bool open_ = false;
};

// Records what it is given and where; `decide` answers (every event passes without one).
class RecordingHandler final : public InputHandler {
public:
    // Read without the lock on the calling thread, so it has to be set before start and left alone
    // while events flow.
    std::function<TapDecision(const PlatformEvent&)> decide;

    // The event is recorded before the decision is asked for, and the lock is released in between.
    // A test can thus see an event whose decision is still being held, and a decision that blocks
    // does not block seen().
    TapDecision handleInput(const PlatformEvent& event) override {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(event);
            threads_.insert(std::this_thread::get_id());
        }
        return decide ? decide(event) : TapDecision::pass;
    }

    // Hands out a copy taken under the lock, so the caller can walk through it while further
    // events are recorded.
    std::vector<PlatformEvent> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<EventType> seenTypes() const {
        std::vector<EventType> types;
        // seen() takes the lock itself. Holding the mutex here as well would lock it twice on one
        // thread, which std::mutex does not allow.
        for (const auto& event : seen()) {
            types.push_back(event.type);
        }
        return types;
    }
    // A set keeps one entry per thread, so a size of one means that the recorded calls shared a
    // single thread.
    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PlatformEvent> seen_;
    std::set<std::thread::id> threads_;
};

// Counts deliveries through the sink, for tests that cannot wait for idleness because a handler
// call is held on purpose.
class DeliveryCounter {
public:
    // Has to be set up before the input is injected, because deliveries made earlier are not
    // counted.
    explicit DeliveryCounter(SimulatedInputSystem& system) {
        system.setDeliverySink([this](const Delivery&) {
            {
                std::lock_guard lock(mutex_);
                ++count_;
            }
            changed_.notify_all();
        });
    }
    // The count is a running total since construction and is compared with >=, so a delivery that
    // comes before the wait starts still counts. False means that ten seconds passed without
    // reaching it.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

TEST(SimulatedInputSystem, CallsTheHandlerOnItsOwnThreadOnlyForTheMaskAndDeliversInOrder) {
    SimulatedInputSystem system;
    RecordingHandler handler;
    const std::vector<EventType> injected = {
        EventType::keyDown,     EventType::leftMouseDown, EventType::keyUp,
        EventType::scrollWheel, EventType::flagsChanged,  EventType::otherMouseUp,
    };
    for (EventType type : injected) {
        system.inject(typedEvent(type)); // not started: everything passes undecided
    }
    // Drains the first six events before the handler is registered, so that none of them can still
    // be on its way when the run begins.
    system.waitUntilIdle();
    EXPECT_TRUE(handler.seen().empty());

    ASSERT_TRUE(system.start(keyMask, handler));
    EXPECT_TRUE(system.isRunning());
    EXPECT_EQ(system.eventMask(), keyMask);
    for (EventType type : injected) {
        system.inject(typedEvent(type));
    }
    system.waitUntilIdle();
    EXPECT_EQ(handler.seenTypes(), (std::vector<EventType>{EventType::keyDown, EventType::keyUp}));
    ASSERT_EQ(handler.threads().size(), 1u);
    EXPECT_FALSE(handler.threads().contains(std::this_thread::get_id()));
    const auto delivered = system.delivered();
    // Six events went in before the start and the same six after it. The handler passes the two it
    // is asked about, so 2 * 6 = 12 must come out.
    ASSERT_EQ(delivered.size(), 2 * injected.size());
    // The expected list is the injected one written twice. The key events take a detour through
    // the handler, yet they must keep their places among the mouse events that do not.
    EXPECT_EQ(typesOf(delivered), [&] {
        std::vector<EventType> twice = injected;
        twice.insert(twice.end(), injected.begin(), injected.end());
        return twice;
    }());
    for (const auto& delivery : delivered) {
        EXPECT_FALSE(delivery.synthetic);
    }
}

TEST(SimulatedInputSystem, SwallowedEventsAreNotDelivered) {
    SimulatedInputSystem system;
    RecordingHandler handler;
    handler.decide = [](const PlatformEvent& event) {
        return event.field(EventField::keyboardEventKeycode) == 1 ? TapDecision::swallow
                                                                  : TapDecision::pass;
    };
    ASSERT_TRUE(system.start(keyMask, handler));
    for (uint16_t code : {0, 1, 2, 1, 3}) {
        system.inject(keyEvent(code));
    }
    system.waitUntilIdle();
    // The handler is asked about all five presses, while both presses of key 1 are missing from
    // the deliveries.
    EXPECT_EQ(keyCodesOf(handler.seen()), (std::vector<int64_t>{0, 1, 2, 1, 3}));
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{0, 2, 3}));
}

TEST(SimulatedInputSystem, APostedEventComesBackThroughTheHandlerWithItsFieldsIntact) {
    // Run once for each answer to the original, because the posted event has to come back
    // whichever way the original was decided.
    for (const TapDecision original : {TapDecision::pass, TapDecision::swallow}) {
        SCOPED_TRACE(original == TapDecision::pass ? "original passed" : "original swallowed");
        SimulatedInputSystem system;
        PlatformEvent replacement = keyEvent(8);
        replacement.flags = 0x100000;
        replacement.location = {12.5, -3};
        replacement.unicodeString.assign(1,
                                         u'\u00E9'); // a literal trips GCC 12's -Wrestrict at -O2
        replacement.setField(EventField::keyboardEventAutorepeat, 1);
        replacement.setField(EventField::eventSourceUserData, testMarker);

        RecordingHandler handler;
        handler.decide = [&](const PlatformEvent& event) {
            // The posted event returns to this same handler. Without the check it would be
            // answered with another post, and so on, and waitUntilIdle would have no end to reach.
            if (isMarked(event)) {
                return TapDecision::pass;
            }
            system.post(replacement);
            return original;
        };
        ASSERT_TRUE(system.start(keyMask, handler));
        system.inject(keyEvent(0));
        system.waitUntilIdle();

        const auto seen = handler.seen();
        // Fatal, because the next lines index both elements.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], keyEvent(0));
        EXPECT_EQ(seen[1], replacement);
        std::vector<Delivery> expected;
        if (original == TapDecision::pass) {
            expected.push_back({keyEvent(0), false});
        }
        // The second member is the synthetic flag: true for what was posted, false for what was
        // injected. The posted event comes after the original even though post was called before
        // the original's decision was returned.
        expected.push_back({replacement, true});
        EXPECT_EQ(system.delivered(), expected);
    }
}

TEST(SimulatedInputSystem, ASlowCallLetsGoAndTheHandlerHearsOfItOnceTheCallReturns) {
    SimulatedInputSystem system;
    // Far shorter than the gate's ten-second limit, so the call for key 1 is sure to be overdue
    // while it is still held.
    system.setCallbackTimeout(50ms);
    DeliveryCounter deliveries(system);
    Gate entered;
    Gate release;
    RecordingHandler handler;
    handler.decide = [&](const PlatformEvent& event) {
        if (event.type == EventType::keyDown &&
            event.field(EventField::keyboardEventKeycode) == 1) {
            entered.open();
            release.wait();
        }
        return TapDecision::swallow; // too late to count for key 1
    };
    ASSERT_TRUE(system.start(keyMask, handler));

    system.inject(keyEvent(1));
    system.inject(keyEvent(2));
    // Shows that the handler really was called with key 1. Without this, the deliveries below
    // could not be put down to a call that ran too long.
    ASSERT_TRUE(entered.wait());
    ASSERT_TRUE(deliveries.waitFor(2));
    // Key 1 comes out although its handler is going to answer swallow, and key 2 comes out without
    // having been shown to the handler.
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1, 2}));
    // The notice waits behind the call that is still running.
    EXPECT_EQ(handler.seenTypes(), (std::vector<EventType>{EventType::keyDown}));

    release.open();
    system.waitUntilIdle();
    EXPECT_EQ(handler.seenTypes(),
              (std::vector<EventType>{EventType::keyDown, EventType::tapDisabledByTimeout}));
    EXPECT_EQ(handler.threads().size(), 1u);
    EXPECT_TRUE(system.isRunning());

    system.inject(keyEvent(3)); // still let go: passes undecided
    // Key 3 has to be through before the resume, or it might be put to the handler, which would
    // swallow it.
    system.waitUntilIdle();
    system.resume();
    system.inject(keyEvent(4));
    system.waitUntilIdle();
    EXPECT_EQ(keyCodesOf(handler.seen()).back(), 4);
    // Key 4 reaches the handler and is swallowed, so the deliveries end at 3. That shows the
    // answers count again after resume().
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1, 2, 3}));
}

TEST(SimulatedInputSystem, ATimeOutSendsTheNoticeAndTheHandlerMayResumeFromIt) {
    SimulatedInputSystem system;
    // Atomic because the test thread writes it while the handler reads it on another thread.
    std::atomic<bool> resumes = false;
    RecordingHandler handler;
    handler.decide = [&](const PlatformEvent& event) {
        if (event.type == EventType::tapDisabledByTimeout && resumes) {
            system.resume(); // as the engine does
        }
        return TapDecision::swallow;
    };
    ASSERT_TRUE(system.start(keyMask, handler));

    system.timeOut();
    system.timeOut(); // already let go: no second notice
    system.inject(keyEvent(1));
    system.waitUntilIdle();
    EXPECT_EQ(handler.seenTypes(), (std::vector<EventType>{EventType::tapDisabledByTimeout}));
    // The handler swallows whatever it is asked about, so a delivered key 1 means that it was not
    // asked.
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1}));

    // Brings the run back by hand first. The next time-out then starts from a live run and can
    // show a resume made inside the notice.
    system.resume();
    resumes = true;
    system.timeOut();
    // The notice must have been handled, and resume() called from it, before key 2 goes in.
    // Otherwise key 2 could pass undecided.
    system.waitUntilIdle();
    system.inject(keyEvent(2));
    system.waitUntilIdle();
    EXPECT_EQ(handler.seenTypes(),
              (std::vector<EventType>{EventType::tapDisabledByTimeout,
                                      EventType::tapDisabledByTimeout, EventType::keyDown}));
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1}));
}

TEST(SimulatedInputSystem, AStartReplacesTheRunAndARefusedOneHoldsNothing) {
    SimulatedInputSystem system;
    RecordingHandler first;
    RecordingHandler second;
    ASSERT_TRUE(system.start(keyMask, first));
    // Started over a live run with no stop in between. From here the press of key 1 lies outside
    // the new mask and passes undecided, while its release goes to the second handler.
    ASSERT_TRUE(system.start(eventMaskBit(EventType::keyUp), second));
    EXPECT_EQ(system.eventMask(), eventMaskBit(EventType::keyUp));
    system.inject(keyEvent(1));
    system.inject(keyEvent(1, EventType::keyUp));
    system.waitUntilIdle();
    EXPECT_TRUE(first.seen().empty());
    EXPECT_EQ(second.seenTypes(), std::vector<EventType>{EventType::keyUp});

    system.setRefusesStart(true);
    EXPECT_FALSE(system.start(keyMask, first));
    // The refused start has also ended the run that was going: the mask reads zero and the second
    // handler gets no further calls.
    EXPECT_FALSE(system.isRunning());
    EXPECT_EQ(system.eventMask(), 0u);
    system.timeOut(); // nothing runs: no notice
    // With no run to bring back, this must not revive either handler for key 2.
    system.resume();
    system.inject(keyEvent(2));
    system.waitUntilIdle();
    EXPECT_TRUE(first.seen().empty());
    EXPECT_EQ(second.seen().size(), 1u);
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1, 1, 2}));

    system.setRefusesStart(false);
    EXPECT_TRUE(system.start(keyMask, first));
    system.stop();
    // A second stop in a row has to be harmless.
    system.stop();
    EXPECT_FALSE(system.isRunning());
}

TEST(SimulatedInputSystem, StopWaitsForARunningCallAndEndsAllCalls) {
    SimulatedInputSystem system;
    system.setCallbackTimeout(30s); // the held call must not time out here
    Gate entered;
    Gate release;
    RecordingHandler handler;
    handler.decide = [&](const PlatformEvent& event) {
        if (event.field(EventField::keyboardEventKeycode) == 1) {
            entered.open();
            release.wait();
        }
        return TapDecision::pass;
    };
    ASSERT_TRUE(system.start(keyMask, handler));
    system.inject(keyEvent(1));
    ASSERT_TRUE(entered.wait());

    // Called from another thread because stop() blocks until the held call returns, and it is this
    // thread that has to open the gate.
    auto stopped = std::async(std::launch::async, [&] { system.stop(); });
    // A time-out is the result wanted here: stop() is still waiting for the handler call.
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    release.open();
    stopped.get();
    EXPECT_FALSE(system.isRunning());

    system.resume(); // a stopped source stays stopped
    system.inject(keyEvent(2));
    system.waitUntilIdle();
    EXPECT_EQ(keyCodesOf(handler.seen()), (std::vector<int64_t>{1}));
    // Key 1 passed by the handler's own answer, which still counted while stop() was waiting. Key
    // 2 passed because nothing was running any more.
    EXPECT_EQ(keyCodesOf(system.delivered()), (std::vector<int64_t>{1, 2}));
}

TEST(SimulatedInputSystem, AHandlerMayStopItsOwnRun) {
    // The engine's emergency stop runs the whole stop from inside the handler.
    SimulatedInputSystem system;
    RecordingHandler handler;
    handler.decide = [&](const PlatformEvent& event) {
        if (event.field(EventField::keyboardEventKeycode) != 53) {
            return TapDecision::pass;
        }
        // Posted before the stop, but it comes up for dispatch after it. It is therefore delivered
        // without a handler call, as the list of seen types confirms.
        system.post(keyEvent(9, EventType::keyUp));
        // Runs on the thread of the very call that stop() would otherwise wait for, so it must
        // return here instead of waiting for itself.
        system.stop();
        return TapDecision::swallow;
    };
    ASSERT_TRUE(system.start(keyMask, handler));
    system.inject(keyEvent(53));
    system.waitUntilIdle();
    system.inject(keyEvent(53, EventType::keyUp));
    system.waitUntilIdle();
    EXPECT_EQ(handler.seenTypes(), (std::vector<EventType>{EventType::keyDown}));
    EXPECT_FALSE(system.isRunning());
    // The press of key 53 is absent: the swallow returned after stop() still holds for the event
    // being handled.
    EXPECT_EQ(system.delivered(), (std::vector<Delivery>{{keyEvent(9, EventType::keyUp), true},
                                                         {keyEvent(53, EventType::keyUp), false}}));
}

TEST(SimulatedInputSystem, WaitUntilIdleCoversInputFromManyThreadsAndWhatTheHandlerPosts) {
    constexpr int threadCount = 4;
    constexpr int perThread = 100;
    SimulatedInputSystem system;
    RecordingHandler handler;
    handler.decide = [&](const PlatformEvent& event) {
        if (!isMarked(event)) {
            PlatformEvent copy = event;
            copy.setField(EventField::eventSourceUserData, testMarker);
            system.post(copy);
        }
        return TapDecision::pass;
    };
    ASSERT_TRUE(system.start(keyMask, handler));
    {
        // The threads join when this scope closes, so the injections are complete before
        // waitUntilIdle is called.
        std::vector<std::jthread> injectors;
        for (int t = 0; t < threadCount; ++t) {
            injectors.emplace_back([&system, t] {
                for (int i = 0; i < perThread; ++i) {
                    // Gives each thread its own block of codes. Thread 3 at step 25 sends 3 * 100
                    // + 25 = 325, and 325 / 100 = 3 leads back to the thread in the check below.
                    system.inject(keyEvent(static_cast<uint16_t>(t * perThread + i)));
                }
            });
        }
    }
    system.waitUntilIdle();

    const auto delivered = system.delivered();
    // The 4 * 100 = 400 originals each cause one marked copy, which makes 800. A wait that
    // overlooked posts from the handler could come up short.
    ASSERT_EQ(delivered.size(), std::size_t{2 * threadCount * perThread});
    EXPECT_EQ(handler.seen().size(), delivered.size());
    // Starts below the lowest code, so that code 0 from the first thread passes the greater-than
    // check.
    std::vector<int64_t> lastOfThread(threadCount, -1);
    std::set<int64_t> passedOriginals;
    for (const auto& delivery : delivered) {
        const int64_t code = delivery.event.field(EventField::keyboardEventKeycode);
        EXPECT_EQ(delivery.synthetic, isMarked(delivery.event));
        if (delivery.synthetic) {
            EXPECT_TRUE(passedOriginals.contains(code)) << code; // the copy follows its original
        } else {
            EXPECT_GT(code, lastOfThread[code / perThread]); // each thread's order holds
            lastOfThread[code / perThread] = code;
            passedOriginals.insert(code);
        }
    }
}

TEST(SimulatedInputSystem, TheSinkSeesEveryDeliveryInOrderOnTheDispatcherThread) {
    SimulatedInputSystem system;
    std::vector<Delivery> sunk; // written by the dispatcher, read after waitUntilIdle
    std::set<std::thread::id> sinkThreads;
    system.setDeliverySink([&](const Delivery& delivery) {
        sunk.push_back(delivery);
        sinkThreads.insert(std::this_thread::get_id());
    });
    // No handler has been started, so both kinds of input go straight to delivery and the sink.
    system.inject(keyEvent(1));
    system.post(keyEvent(2));
    system.waitUntilIdle();
    EXPECT_EQ(sunk, system.delivered());
    EXPECT_EQ(sunk, (std::vector<Delivery>{{keyEvent(1), false}, {keyEvent(2), true}}));
    EXPECT_FALSE(sinkThreads.contains(std::this_thread::get_id()));

    system.clearDelivered();
    // Turns off the system's own list but not the sink, which still receives key 3.
    system.setRecordsDeliveries(false);
    system.inject(keyEvent(3));
    system.waitUntilIdle();
    EXPECT_TRUE(system.delivered().empty());
    EXPECT_EQ(keyCodesOf(sunk), (std::vector<int64_t>{1, 2, 3}));
}

TEST(SimulatedInputSystem, DestructionWaitsForTheRunningCallAndDropsWhatIsQueued) {
    Gate entered;
    Gate release;
    RecordingHandler handler; // outlives the system, as the engine does
    handler.decide = [&](const PlatformEvent& event) {
        if (event.field(EventField::keyboardEventKeycode) == 1) {
            entered.open();
            release.wait();
        }
        return TapDecision::pass;
    };
    // Declared outside the inner scope because the future of std::async blocks in its destructor.
    // Inside, it would be destroyed before the system and the gate would open too early to test
    // anything.
    std::future<void> released;
    {
        SimulatedInputSystem system;
        system.setCallbackTimeout(30s);
        ASSERT_TRUE(system.start(keyMask, handler));
        // Key 0 is passed, key 1 holds the handler, and the other 998 stay queued behind it.
        for (uint16_t code = 0; code < 1000; ++code) {
            system.inject(keyEvent(code));
        }
        ASSERT_TRUE(entered.wait());
        // Late enough that the destruction has begun.
        released = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(300ms);
            release.open();
        });
    }
    // Key 1 is recorded because its call had begun. Nothing after it may reach the handler once
    // destruction is under way.
    EXPECT_EQ(keyCodesOf(handler.seen()), (std::vector<int64_t>{0, 1}));
}

} // namespace
} // namespace brindlewave
