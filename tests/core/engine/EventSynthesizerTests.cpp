/*
 * Checks the key, mouse and text events a synthesizer posts, by sending them into a simulated
 * input system and reading them back. A test calls the synthesizer, then posted(), which waits for
 * delivery, checks the marks on the events and empties the record for the next step. Typing and
 * macros finish through callbacks, which the tests await with a promise and a time limit.
 * Cancellation goes by token: playback sharing a token stops together, and a fresh token is
 * unaffected.
 */
#include "engine/EventSynthesizer.h"
#include "sim/SimulatedInputSystem.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

class EventSynthesizerTest : public ::testing::Test {
protected:
    std::vector<PlatformEvent> posted() {
        // Delivery may lag behind the posting call, so without this wait the list could be read
        // too early. Clearing it at the end means that a second call returns only what came after
        // the first.
        input->waitUntilIdle();
        std::vector<PlatformEvent> events;
        for (const auto& delivery : input->delivered()) {
            EXPECT_TRUE(delivery.synthetic);
            EXPECT_TRUE(EventSynthesizer::isSynthesized(delivery.event));
            events.push_back(delivery.event);
        }
        input->clearDelivered();
        return events;
    }

    // Types the text and returns what was skipped, once the typing is done.
    std::string type(std::string_view text, CancellationToken token = CancellationToken()) {
        // The callback may run before or after get_future; the shared state holds the result
        // either way. Calling it twice would throw, since a promise can be set once. An empty
        // result means that nothing was skipped.
        std::promise<std::string> skipped;
        synthesizer->typeUnicodeText(text, std::move(token),
                                     [&](std::string s) { skipped.set_value(std::move(s)); });
        auto future = skipped.get_future();
        EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
        return future.get();
    }

    std::shared_ptr<SimulatedInputSystem> input = std::make_shared<SimulatedInputSystem>();
    std::shared_ptr<TaskPool> pool = std::make_shared<TaskPool>("test.synth", 1);
    // Must stay below input and pool: members are initialised in the order of declaration, and
    // this one is built from both.
    std::shared_ptr<EventSynthesizer> synthesizer = std::make_shared<EventSynthesizer>(input, pool);
};

TEST_F(EventSynthesizerTest, TheMarkerTellsOurEventsApart) {
    PlatformEvent user;
    EXPECT_FALSE(EventSynthesizer::isSynthesized(user));
    user.setField(EventField::eventSourceUserData, EventSynthesizer::synthesizedEventTag);
    EXPECT_TRUE(EventSynthesizer::isSynthesized(user));
    // With 'B' as the top byte the tag is 0x42525756, which stays positive in a 32-bit int.
    EXPECT_EQ(EventSynthesizer::synthesizedEventTag, ('B' << 24) | ('R' << 16) | ('W' << 8) | 'V');
}

TEST_F(EventSynthesizerTest, KeyTapsCarryExactlyTheTargetsModifiers) {
    synthesizer->postKeyTap(0, ModifierMask::command);
    const auto events = posted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::keyDown);
    EXPECT_EQ(events[1].type, EventType::keyUp);
    for (const auto& event : events) {
        EXPECT_EQ(event.field(EventField::keyboardEventKeycode), 0);
        EXPECT_EQ(event.flags, 0x100000u);
        EXPECT_FALSE(event.hasField(EventField::keyboardEventAutorepeat));
    }

    synthesizer->postKey(8, {ModifierMask::shift, ModifierMask::control}, true, true);
    synthesizer->postKey(8, {}, false, false);
    const auto keys = posted();
    ASSERT_EQ(keys.size(), 2u);
    // A repeat is a press whose autorepeat field is 1. On the plain events here the field is
    // absent, not zero, so hasField is what tells them apart.
    EXPECT_EQ(keys[0].field(EventField::keyboardEventAutorepeat), 1);
    EXPECT_EQ(keys[0].flags, 0x60000u);
    EXPECT_FALSE(keys[1].hasField(EventField::keyboardEventAutorepeat));
    EXPECT_EQ(keys[1].flags, 0u);
}

TEST_F(EventSynthesizerTest, MouseButtonsGetTheirTypesFieldsAndClickState) {
    const struct {
        int32_t button;
        EventType down, up;
        int64_t buttonField; // what field 3 reads: the button argument, or the number for 2 and up
    } cases[] = {
        {0, EventType::leftMouseDown, EventType::leftMouseUp, 0},
        {1, EventType::rightMouseDown, EventType::rightMouseUp, 1},
        {2, EventType::otherMouseDown, EventType::otherMouseUp, 2},
        {4, EventType::otherMouseDown, EventType::otherMouseUp, 4},
        {-1, EventType::otherMouseDown, EventType::otherMouseUp, 2},
    };
    input->setPointerLocation({120, 45});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // With no location given, both events take the pointer's place, here 120, 45. The explicit
        // 7, 8 further down wins over it.
        synthesizer->postMouseClick(c.button, ModifierMask::option, std::nullopt);
        const auto events = posted();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, c.down);
        EXPECT_EQ(events[1].type, c.up);
        for (const auto& event : events) {
            EXPECT_EQ(event.field(EventField::mouseEventButtonNumber), c.buttonField);
            EXPECT_EQ(event.flags, 0x80000u);
            EXPECT_EQ(event.location, (EventLocation{120, 45}));
        }
        EXPECT_EQ(events[0].field(EventField::mouseEventClickState), 1);
        EXPECT_FALSE(events[1].hasField(EventField::mouseEventClickState));
    }

    synthesizer->postMouseButton(3, {}, false, EventLocation{7, 8});
    const auto up = posted();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].location, (EventLocation{7, 8}));
}

TEST_F(EventSynthesizerTest, TextIsTypedInChunksOfSixteenUnits) {
    EXPECT_EQ(type(""), "");
    EXPECT_TRUE(posted().empty());

    const std::string sixteen = "0123456789abcdef";
    EXPECT_EQ(type(sixteen), "");
    auto events = posted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].unicodeString, u"0123456789abcdef");
    EXPECT_EQ(events[0].flags, 0u);

    // A surrogate pair may be cut in two: the cut counts units, not characters.
    type("0123456789abcde😀");
    events = posted();
    // Fifteen letters and the emoji's two units, D83D and DE00, make 17: one chunk of 16 and one
    // of 1, each with a down and an up, so four events. The first chunk ends in D83D and the
    // second is DE00 alone.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].unicodeString.size(), 16u);
    EXPECT_EQ(events[1].unicodeString, events[0].unicodeString);
    EXPECT_EQ(events[2].unicodeString, std::u16string(1, u'\xDE00'));
    EXPECT_EQ(events[2].type, EventType::keyDown);
    EXPECT_EQ(events[3].type, EventType::keyUp);
    for (const auto& event : events) {
        EXPECT_EQ(event.field(EventField::keyboardEventKeycode), 0);
    }
}

TEST_F(EventSynthesizerTest, MacrosWaitTheirDelaysWithoutBlocking) {
    const std::vector<MacroStep> steps = {
        MacroStep(Uuid::random(), 1, {}, 0),
        MacroStep(Uuid::random(), 2, {}, 50),
        MacroStep(Uuid::random(), 3, {}, 0),
    };
    std::promise<void> done;
    const auto start = std::chrono::steady_clock::now();
    synthesizer->playMacro(steps, CancellationToken(), [&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    const auto events = posted();
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // i / 2 + 1 gives key 1 for events 0 and 1, key 2 for 2 and 3, and key 3 for 4 and 5: the
        // steps in order, each tap whole.
        EXPECT_EQ(events[i].field(EventField::keyboardEventKeycode),
                  static_cast<int64_t>(i / 2 + 1));
    }
}

// After cancelPlayback returns, nothing of a cancelled macro or typing is posted, and what was
// posted before it is whole taps: as many downs as ups, so no key stays held.
TEST_F(EventSynthesizerTest, CancellingStopsMacrosAndTypingBetweenWholeTaps) {
    std::vector<MacroStep> steps;
    for (uint16_t i = 0; i < 200; ++i) {
        // Step 49 is the first with an hour's delay, in milliseconds. A delay is waited after its
        // step's tap, so steps 0 to 49 are posted, 50 taps or 100 events, and the macro then waits
        // until it is cancelled.
        steps.emplace_back(Uuid::random(), i, ModifierMask::shift, i % 50 == 49 ? 3'600'000 : 0);
    }
    const std::string longText(16 * 2000, 'x');
    CancellationToken token;
    std::promise<void> macroDone;
    std::promise<std::string> typingDone;
    synthesizer->playMacro(steps, token, [&] { macroDone.set_value(); });
    synthesizer->typeUnicodeText(longText, token,
                                 [&](std::string skipped) { typingDone.set_value(skipped); });
    // Let the typing get under way on the pool before the cancellation.
    while (input->delivered().size() < 110) {
        // The macro can give at most 100 events before its long delay, so 110 proves that at least
        // 10 came from the typing.
        std::this_thread::yield();
    }
    synthesizer->cancelPlayback(token);
    const std::size_t atCancel = input->delivered().size();

    EXPECT_EQ(macroDone.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(typingDone.get_future().wait_for(5s), std::future_status::ready);
    const auto events = posted();
    EXPECT_EQ(events.size(), atCancel);
    std::size_t macroTaps = 0;
    std::size_t typed = 0;
    int held = 0;
    for (const auto& event : events) {
        held += event.type == EventType::keyDown ? 1 : -1;
        // The macro and the typing run independently, so each may have one key down at a given
        // moment: two at most, and never fewer than none.
        EXPECT_TRUE(held == 0 || held == 1 || held == 2);
        if (event.type == EventType::keyDown) {
            (event.unicodeString.empty() ? macroTaps : typed) += 1;
        }
    }
    EXPECT_EQ(held, 0);
    // The first hour-long delay ends the macro's taps; the typing had not finished.
    EXPECT_EQ(macroTaps, 50u);
    EXPECT_LT(typed, 2000u);

    // Playback under a fresh token runs in full.
    EXPECT_EQ(type("after"), "");
    EXPECT_EQ(posted().size(), 2u);
}

} // namespace
} // namespace brindlewave
