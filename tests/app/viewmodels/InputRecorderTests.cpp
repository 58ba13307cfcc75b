/*
 * Exercises the recording of an input trigger on its two paths: events captured by the engine's
 * tap, and events handed over by the window when the tap is not running. On the first path an
 * injected event passes the tap and reaches the recorder only once the main thread has run its
 * queue. On the second the tests call the recorder's handlers directly and check whether each
 * event was consumed. The remaining tests cover the texts shown, the map form of a trigger and
 * creation from QML. A recorder works on app, so start() comes first.
 */
#include "ViewModelTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "viewmodels/InputRecorderModel.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <functional>
#include <gmock/gmock.h>
#include <linux/input-event-codes.h>

namespace brindlewave {
namespace {

using testing::commandFlag;
using ::testing::Contains;
using testing::CoreOnQtTest;
using testing::describe;
using testing::flagsChanged;
using testing::keyDown;
using testing::keyRule;
using testing::mouse;
using ::testing::Not;
using testing::optionFlag;
using testing::shiftFlag;

constexpr int waitLimitMs = 10000; // a bound for waiting only, never an expectation

// The window system's number for a kernel key code.
constexpr int scan(int evdevCode) {
    // The two numberings differ by a fixed 8: KEY_ESC is 1 for the kernel and arrives from the
    // window system as 9.
    return evdevCode + 8;
}

// The recorded triggers' texts are in the glyph form; KeyNameStylesInTheViews covers the Linux
// names.
class InputRecorderTest : public CoreOnQtTest {
protected:
    // Where FreshSettingsPerTest is installed, it sets the Linux names before the fixture is
    // built, so this later call is the one that counts.
    InputRecorderTest() { useModifierSymbols(); }

    // An enabled rule keeps the tap running, so recording goes through the engine.
    void startWithRunningTap() {
        // Key 17 is not among the keys that the engine tests inject, so the rule keeps the tap
        // alive without matching their input.
        writeRules({keyRule("T", true, 0, 17)});
        start();
        settle();
        // A failed assertion leaves only this helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(environment->engine().isTapActive());
    }

    std::unique_ptr<InputRecorderModel> makeRecorder(bool allowMouseAndScroll) {
        // The recorder is given app, which must outlive it; a test's local recorder is destroyed
        // before the fixture is.
        auto recorder = std::make_unique<InputRecorderModel>(app.get());
        recorder->setAllowMouseAndScroll(allowMouseAndScroll);
        recorder->setPrompt("Record");
        return recorder;
    }

    // The user's input, each event dealt with by the tap before the next; then the main thread
    // runs what the capture handed to it.
    void play(const std::vector<PlatformEvent>& events) {
        for (const PlatformEvent& event : events) {
            input->inject(event);
            // Both waits are needed: this one until the tap has dealt with the event, the next for
            // the work it queued on the main thread.
            input->waitUntilIdle();
            settle();
        }
    }

    std::vector<std::string> delivered() { return testing::takeDelivered(*input); }

    static bool waitUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < waitLimitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Asks once more, so that a condition met in the very last round of events is not reported
        // as a timeout.
        return done();
    }
};

TEST_F(InputRecorderTest, RecordsThroughTheEngineCapture) {
    const struct {
        const char* name;
        bool allowMouseAndScroll;
        // Modifier events alone do not end a recording: in the first case 56 and 55 go down, and
        // key 21 then completes the trigger with both flags. A modifier pressed and released by
        // itself is recorded as a key, so 58 going down and up gives key 58 without modifiers.
        std::vector<PlatformEvent> events;
        InputTrigger expected;
        const char* display;
    } cases[] = {
        {"shift-command-4",
         true,
         {flagsChanged(56, shiftFlag), flagsChanged(55, shiftFlag | commandFlag),
          keyDown(21, shiftFlag | commandFlag)},
         InputTrigger(TriggerInput::key(21), {ModifierMask::shift, ModifierMask::command}),
         "⇧⌘4"},
        {"left option alone",
         true,
         {flagsChanged(58, optionFlag), flagsChanged(58, 0)},
         InputTrigger(TriggerInput::key(58), {}),
         "Left ⌥"},
        {"command-right click",
         true,
         {mouse(EventType::rightMouseDown, 1, commandFlag)},
         InputTrigger(TriggerInput::mouseButton(1), ModifierMask::command),
         "⌘ + Right Click"},
        // The capture takes the click, the recorder ignores it and waits on for a key.
        {"keys only, right click then K",
         false,
         {mouse(EventType::rightMouseDown, 1), testing::scroll(-1), keyDown(40)},
         InputTrigger(TriggerInput::key(40), {}),
         "K"},
    };
    // One running tap serves all the cases, which also shows that a new capture can follow a
    // finished one.
    startWithRunningTap();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = makeRecorder(c.allowMouseAndScroll);
        QSignalSpy edited(recorder.get(), &InputRecorderModel::triggerEdited);
        recorder->toggleRecording();
        ASSERT_TRUE(recorder->isRecording());
        // False because the engine does the capturing; the window's events are not needed on this
        // path.
        EXPECT_FALSE(recorder->isMonitoringWindow());
        settle(); // the engine re-masks for the capture
        for (size_t i = 0; i < c.events.size(); ++i) {
            play({c.events[i]});
            // Up to the last event the recorder must go on waiting and report no edit. In the
            // keys-only case this covers the right click and the scroll, which must not end the
            // recording.
            if (i + 1 < c.events.size()) {
                EXPECT_TRUE(recorder->isRecording()) << "after event " << i;
                EXPECT_EQ(edited.count(), 0);
            }
        }
        // The end of the recording may take further turns of the event loop, so it is waited for
        // before the result is read.
        ASSERT_TRUE(waitUntil([&] { return !recorder->isRecording(); }));
        EXPECT_EQ(recorder->trigger(), c.expected);
        EXPECT_EQ(recorder->triggerDisplay().toStdString(), c.display);
        EXPECT_EQ(recorder->triggerMap().value("display").toString().toStdString(), c.display);
        // One finished recording is one edit, however many events led up to it.
        EXPECT_EQ(edited.count(), 1);
        delivered();
    }

    // The capture is over: keys reach the applications again.
    play({keyDown(40)});
    // Key 40 is what the last case recorded; now that no capture is running it must pass the tap
    // again.
    EXPECT_THAT(delivered(), Contains("down 40"));
}

TEST_F(InputRecorderTest, WindowEventsCountOnlyWhenRecordingWithoutTheEngine) {
    startWithRunningTap();
    auto recorder = makeRecorder(true);
    // The handlers return whether the event was consumed, so false leaves it to the window. The
    // same Escape is recorded in the window test below, where the tap is missing.
    EXPECT_FALSE(recorder->handleKeyPress(scan(KEY_ESC), 0)); // not recording
    recorder->toggleRecording();
    EXPECT_FALSE(recorder->handleKeyPress(scan(KEY_ESC), 0)); // the engine records
    EXPECT_FALSE(recorder->handleWheel(0, 1, 0));
    // The ignored window events must not have ended the engine's recording either.
    EXPECT_TRUE(recorder->isRecording());
    recorder->stopRecording();
}

TEST_F(InputRecorderTest, CancellingOrOpeningTheListEndsTheEngineCapture) {
    startWithRunningTap();
    auto recorder = makeRecorder(true);
    // Kept for the comparison further down: neither way of leaving a recording may change the
    // trigger.
    const InputTrigger before = recorder->trigger();

    recorder->toggleRecording();
    // Lets the capture take hold in the engine, so that the cancellation ends a running capture
    // and not one still being set up.
    settle();
    recorder->toggleRecording(); // "Cancel"
    EXPECT_FALSE(recorder->isRecording());
    settle();
    play({keyDown(40)});
    // A capture left behind would swallow this key, so its delivery proves that the capture has
    // ended.
    EXPECT_THAT(delivered(), Contains("down 40"));

    recorder->toggleRecording();
    settle();
    // Opening the list ends the recording by itself, without a separate call to stop it.
    recorder->toggleManualPicker();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->showManualPicker());
    settle();
    play({keyDown(40)});
    EXPECT_THAT(delivered(), Contains("down 40"));
    // Key 40 was pressed after each of the two endings and must not have been recorded.
    EXPECT_EQ(recorder->trigger(), before);

    recorder->toggleManualPicker();
    EXPECT_FALSE(recorder->showManualPicker());
}

TEST_F(InputRecorderTest, ARecorderThatGoesAwayLeavesNoCaptureBehind) {
    startWithRunningTap();
    auto recorder = makeRecorder(true);
    recorder->toggleRecording();
    settle();
    // Destroyed in the middle of a recording without stopRecording(), so the destruction itself
    // has to end the capture.
    recorder.reset();
    settle();
    play({keyDown(40)});
    EXPECT_THAT(delivered(), Contains("down 40"));

    // Gone after the tap handed over the input but before the main thread took it.
    recorder = makeRecorder(true);
    recorder->toggleRecording();
    settle();
    input->inject(keyDown(41));
    // No settle() here on purpose: the tap has taken the key, but the main thread has not yet run
    // what was handed to it.
    input->waitUntilIdle();
    // That the key was held back shows the capture really took it, and so that a result is on its
    // way.
    EXPECT_THAT(delivered(), Not(Contains("down 41")));
    recorder.reset();
    // Runs the waiting work after the recorder is gone; it must not reach the destroyed object.
    settle();
}

TEST_F(InputRecorderTest, RecordsFromWindowEventsWhenAccessibilityIsMissing) {
    constexpr int shift = Qt::ShiftModifier;
    constexpr int meta = Qt::MetaModifier;
    constexpr int control = Qt::ControlModifier;
    constexpr int alt = Qt::AltModifier;
    // Each step returns whether the event was consumed.
    using Step = std::function<bool(InputRecorderModel&)>;
    const auto press = [](int scanCode, int modifiers) -> Step {
        // Captures copies, because the step is run long after the function that made it has
        // returned.
        return [=](InputRecorderModel& r) { return r.handleKeyPress(scanCode, modifiers); };
    };
    const auto release = [](int scanCode, int modifiers) -> Step {
        return [=](InputRecorderModel& r) { return r.handleKeyRelease(scanCode, modifiers); };
    };
    const auto click = [](int button, int modifiers) -> Step {
        return [=](InputRecorderModel& r) { return r.handleMouseButton(button, modifiers); };
    };
    // Only signs and proportions matter, not size: a positive dy is up whether it is 1 or 120, and
    // a negative dx is right. The larger of the two decides the axis, and a tie such as 1 and -1
    // counts as vertical.
    const auto wheel = [](double dx, double dy, int modifiers) -> Step {
        return [=](InputRecorderModel& r) { return r.handleWheel(dx, dy, modifiers); };
    };
    // A lone modifier is recorded on release, whether the release still reports its own flag, as
    // in the left option case, or only the others held. It must also be the last key pressed:
    // right shift released after left option went down records nothing. The left button is not
    // recorded even with a modifier.
    const struct {
        const char* name;
        bool allowMouseAndScroll;
        // Steps and consumed run in parallel and must be equally long; the loop below stops at the
        // shorter one, so surplus steps would go unplayed.
        std::vector<Step> steps;
        // Whether each step is consumed: only the recording one is.
        std::vector<bool> consumed;
        const char* display; // nullptr: still recording
    } cases[] = {
        {"escape", true, {press(scan(KEY_ESC), 0)}, {true}, "Escape ⎋"},
        {"shift-command-4",
         true,
         {press(scan(KEY_LEFTSHIFT), shift), press(scan(KEY_LEFTMETA), shift | meta),
          press(scan(KEY_4), shift | meta)},
         {false, false, true},
         "⇧⌘4"},
        {"left option alone",
         true,
         {press(scan(KEY_LEFTALT), alt), release(scan(KEY_LEFTALT), alt)},
         {false, true},
         "Left ⌥"},
        {"control held while left option goes down and up",
         true,
         {press(scan(KEY_LEFTCTRL), control), press(scan(KEY_LEFTALT), control | alt),
          release(scan(KEY_LEFTALT), control)},
         {false, false, true},
         "⌃Left ⌥"},
        {"a modifier released after another key went down records nothing",
         true,
         {press(scan(KEY_RIGHTSHIFT), shift), press(scan(KEY_LEFTALT), shift | alt),
          release(scan(KEY_RIGHTSHIFT), alt)},
         {false, false, false},
         nullptr},
        {"scroll mostly sideways", true, {wheel(-2, 0.5, 0)}, {true}, "→ Scroll Right"},
        {"scroll up with shift", true, {wheel(0, 120, shift)}, {true}, "⇧ + ↑ Scroll Up"},
        {"a diagonal scroll is vertical", true, {wheel(1, -1, 0)}, {true}, "↓ Scroll Down"},
        {"no scroll", true, {wheel(0, 0, 0)}, {false}, nullptr},
        {"right click", true, {click(Qt::RightButton, 0)}, {true}, "Right Click"},
        {"back button with command", true, {click(Qt::BackButton, meta)}, {true}, "⌘ + Mouse 4"},
        {"left click never", true, {click(Qt::LeftButton, meta)}, {false}, nullptr},
        {"keys only: mouse and scroll pass",
         false,
         {click(Qt::RightButton, 0), wheel(0, 1, 0), press(scan(KEY_K), control)},
         {false, false, true},
         "⌃K"},
    };
    // Without this permission the tap stays inactive, and that sends the recorder to the window's
    // events.
    setAccessibility(false);
    start();
    settle();
    ASSERT_FALSE(environment->engine().isTapActive());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = makeRecorder(c.allowMouseAndScroll);
        QSignalSpy edited(recorder.get(), &InputRecorderModel::triggerEdited);
        recorder->toggleRecording();
        // The opposite of the engine path: here the recorder depends on the window to pass events
        // on.
        ASSERT_TRUE(recorder->isMonitoringWindow());
        for (size_t i = 0; i < c.steps.size() && i < c.consumed.size(); ++i) {
            EXPECT_EQ(c.steps[i](*recorder), c.consumed[i]) << "step " << i;
        }
        if (c.display == nullptr) {
            // The recorder is then destroyed while still recording, and the next case begins with
            // a new one.
            EXPECT_TRUE(recorder->isRecording());
            EXPECT_EQ(edited.count(), 0);
        } else {
            EXPECT_FALSE(recorder->isRecording());
            // Finishing must also end the interest in window events, or later input would still be
            // examined.
            EXPECT_FALSE(recorder->isMonitoringWindow());
            EXPECT_EQ(recorder->triggerDisplay().toStdString(), c.display);
            EXPECT_EQ(edited.count(), 1);
        }
    }
}

TEST_F(InputRecorderTest, ShowsTheRecordingStateAndTheTrigger) {
    start();
    InputRecorderModel recorder(app.get());
    recorder.setPrompt("Key");
    // Set before the spy is attached, so its change is not part of the count below.
    recorder.setTrigger(InputTrigger(TriggerInput::scrollWheel(ScrollDirection::down), {}));
    QSignalSpy display(&recorder, &InputRecorderModel::displayChanged);

    EXPECT_EQ(recorder.displayText(), "↓ Scroll Down");
    EXPECT_EQ(recorder.pillText(), "Key");
    EXPECT_EQ(recorder.indicatorSymbol(), "scroll");

    recorder.toggleRecording();
    EXPECT_EQ(recorder.displayText(), "Press any key, mouse button, or scroll…");
    EXPECT_EQ(recorder.pillText(), "Cancel");
    EXPECT_EQ(recorder.indicatorSymbol(), "recording");
    // The hint follows the setting even in the middle of a recording, which is one of the three
    // changes counted below.
    recorder.setAllowMouseAndScroll(false);
    EXPECT_EQ(recorder.displayText(), "Press any key or shortcut…");
    recorder.stopRecording();
    // One each for starting, for the changed setting and for stopping.
    EXPECT_EQ(display.count(), 3);

    recorder.setTrigger(InputTrigger(TriggerInput::mouseButton(2), {}));
    EXPECT_EQ(recorder.indicatorSymbol(), "mouse");
    EXPECT_EQ(recorder.displayText(), "Middle Click");
    // The mask 11 is 8 + 2 + 1, where 8 is command; shift, which is 4, is not in it.
    recorder.setTrigger(InputTrigger(TriggerInput::key(53), ModifierMask(11)));
    EXPECT_EQ(recorder.indicatorSymbol(), "shortcut");
}

TEST_F(InputRecorderTest, TriggerMapsRoundTripAndBadMapsAreIgnored) {
    const InputTrigger triggers[] = {
        InputTrigger::stored(TriggerInput::key(56), ModifierMask::shift), // kept as stored
        InputTrigger(TriggerInput::mouseButton(7), ModifierMask(1u << 20)),
        InputTrigger(TriggerInput::scrollWheel(ScrollDirection::left), ModifierMask::option),
    };
    // A map must bring back exactly the same trigger, including the stored mask of the first and
    // the high bit 20 of the second, 1048576, which must not be cut off.
    for (const InputTrigger& trigger : triggers) {
        const QVariantMap map = InputRecorderModel::triggerToMap(trigger);
        EXPECT_EQ(InputRecorderModel::triggerFromMap(map), trigger)
            << map.value("display").toString().toStdString();
    }
    const QVariantMap mouseMap = InputRecorderModel::triggerToMap(triggers[1]);
    EXPECT_EQ(mouseMap.value("kind"), "mouse");
    EXPECT_EQ(mouseMap.value("button"), 7);
    // Fields that do not belong to the kind are still present, with -1 for a number and an empty
    // string for the direction, so a reader has to look at "kind" first.
    EXPECT_EQ(mouseMap.value("keyCode"), -1);
    EXPECT_EQ(mouseMap.value("direction"), "");
    EXPECT_EQ(mouseMap.value("symbol"), "mouse");

    start();
    InputRecorderModel recorder(app.get());
    QSignalSpy changed(&recorder, &InputRecorderModel::triggerChanged);
    QSignalSpy edited(&recorder, &InputRecorderModel::triggerEdited);
    // In turn: a key code one above the 16-bit range, a missing key code, a direction in the wrong
    // case, an unknown kind, and modifiers that are not a number. The last has a good button, so
    // one bad field spoils the whole map.
    const QVariantMap bad[] = {
        {{"kind", "key"}, {"keyCode", 65536}},
        {{"kind", "key"}},
        {{"kind", "scroll"}, {"direction", "Up"}},
        {{"kind", "wheel"}, {"direction", "up"}},
        {{"kind", "mouse"}, {"button", 1}, {"modifiers", "many"}},
    };
    for (const QVariantMap& map : bad) {
        recorder.setTriggerMap(map);
    }
    // A rejected map leaves the trigger as it was, without a signal.
    EXPECT_EQ(changed.count(), 0);
    // The modifiers are given as a floating-point number, a form in which QML can pass them; 4.0
    // must be read as shift.
    recorder.setTriggerMap({{"kind", "scroll"}, {"direction", "up"}, {"modifiers", 4.0}});
    EXPECT_EQ(recorder.trigger(),
              InputTrigger(TriggerInput::scrollWheel(ScrollDirection::up), ModifierMask::shift));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(edited.count(), 0); // a value from the parent is no edit
}

TEST_F(InputRecorderTest, QmlCreatesARecorderOnTheApplicationsModel) {
    start();
    // Declared before the component and the object, so it is destroyed after both of them.
    QQmlEngine engine;
    // Lets the import in the snippet be looked up among the program's embedded resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The parentheses around the trigger matter: without them QML would read the braces as a block
    // of script and not as an object.
    component.setData(R"(
        import Brindlewave.ViewModels 1.0
        InputRecorderModel {
            allowMouseAndScroll: false
            prompt: "Key"
            trigger: ({kind: "key", keyCode: 40, modifiers: 8})
        })",
                      QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The model is passed as an initial property, so it is in place when the recorder is
    // completed. The root object belongs to the caller, hence the smart pointer.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"app", QVariant::fromValue(static_cast<QObject*>(app.get()))}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* recorder = qobject_cast<InputRecorderModel*>(object.get());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->app(), app.get());
    // Key 40 with modifiers 8 reads as K with command, which shows that the map written in QML
    // reached the trigger.
    EXPECT_EQ(recorder->displayText(), "⌘K");
    EXPECT_EQ(recorder->picker()->shownList(), 0);
}

} // namespace
} // namespace brindlewave
