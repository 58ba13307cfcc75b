/*
 * Checks which events are passed or swallowed and which effects are asked for, without posting or
 * running anything. The cases are tables of steps, each pairing an event with the text its outcome
 * should give. For each case a fresh harness feeds the steps in order to one decision, so held
 * remaps, scroll pacing and an open capture carry over from step to step. The describe functions
 * turn outcomes into text, and the lists are compared as a whole.
 */
#include "EngineTestSupport.h"
#include "engine/EventDecision.h"

#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using namespace testing;
using ::testing::ElementsAreArray;

// Key codes in the macOS numbering. The bare 11 used as a target in the tables is B.
constexpr uint16_t keyA = 0, keyC = 8, keyK = 40, keyX = 7, escape = 53, f1 = 122;
// Together with Escape these make the emergency shortcut. The cases also add Shift, which does not
// disarm it.
constexpr uint64_t panicFlags = controlFlag | optionFlag | commandFlag;

// One input event and how the decision should read, e.g. "swallow: remap a-b, key 11 down".
struct Step {
    PlatformEvent event;
    std::string expected;
    // Not carried over from the step before: a step that leaves it out sets the clock to 0.
    double at = 0; // seconds on the injected clock
    // Changes the focus before the event: an application's name, "" for nothing focused, "?"
    // for no focus known. Unchanged when absent; unknown at the start.
    std::optional<std::string> focus = std::nullopt;
};

// Puts the application in front of the step so that a table row reads in order. The focus then
// stays for the following rows until another one changes it.
Step in(std::string application, Step step) {
    step.focus = std::move(application);
    return step;
}

// State is shared by the steps of one case and by nothing else. A case that starts in a capture
// has to spell out both trailing flags, the engine switch first.
struct Case {
    std::string name;
    std::vector<MappingRule> rules;
    std::vector<Step> steps;
    bool isEngineEnabled = true;
    bool capturing = false;
};

// The name is what describe prints for a fired rule, so the expected text tells which of several
// matching rules won.
MappingRule rule(std::string name, InputTrigger trigger, MappingAction action,
                 bool passThroughOriginal = false) {
    return MappingRule{Uuid::random(),    std::move(name),     true,  trigger,
                       std::move(action), passThroughOriginal, Date{}};
}
// Works on its own copy of the rule and moves it out, so scoping can be wrapped around rule()
// inside a table.
MappingRule scoped(MappingRule rule, RuleScope scope) {
    rule.scope = std::move(scope);
    return rule;
}
InputTrigger key(uint16_t keyCode, ModifierMask modifiers = {}) {
    return InputTrigger(TriggerInput::key(keyCode), modifiers);
}
InputTrigger button(int32_t buttonNumber) {
    return InputTrigger(TriggerInput::mouseButton(buttonNumber), {});
}
InputTrigger scrollTrigger(ScrollDirection direction) {
    return InputTrigger(TriggerInput::scrollWheel(direction), {});
}
MappingAction toKey(uint16_t keyCode, ModifierMask modifiers = {}) {
    return {MappingAction::RemapKey{keyCode, modifiers}};
}
MappingAction toButton(int32_t buttonNumber, ModifierMask modifiers = {}) {
    return {MappingAction::RemapMouseButton{buttonNumber, modifiers}};
}
// The command is not run here. The harness only describes the effect that asks for it.
MappingAction shell() {
    return {MappingAction::RunShellCommand{"true"}};
}
// Replaces the default place of an event, so that a press and its release can happen at different
// spots.
PlatformEvent at(PlatformEvent event, double x, double y) {
    event.location = {x, y};
    return event;
}
// Gives the event the tag of the synthesizer's own output, by which the decision recognises it and
// lets it pass.
PlatformEvent marked(PlatformEvent event) {
    event.setField(EventField::eventSourceUserData, EventSynthesizer::synthesizedEventTag);
    return event;
}
PlatformEvent tapDisabled(EventType type) {
    PlatformEvent event;
    event.type = type;
    return event;
}

// The space belongs to the suffix, so a target without modifiers leaves no trailing blank in the
// expected text.
std::string modifierSuffix(ModifierMask modifiers) {
    const std::string symbols = modifiers.symbolsString();
    return symbols.empty() ? "" : " " + symbols;
}

std::string locationSuffix(const std::optional<EventLocation>& location) {
    if (!location) {
        return "";
    }
    // A stream prints the coordinate 10 as "10", where std::to_string would give "10.000000".
    std::ostringstream text;
    text << " at " << location->x << "," << location->y;
    return text.str();
}

// An input that is neither a key nor a button is taken to be a scroll, so a further kind of input
// needs a branch before the last one.
std::string describe(const InputTrigger& trigger) {
    std::string text;
    if (const auto* key = trigger.input.asKey()) {
        text = "key " + std::to_string(key->keyCode);
    } else if (const auto* button = trigger.input.asMouseButton()) {
        text = "button " + std::to_string(button->buttonNumber);
    } else {
        text = "scroll " + std::string(trigger.input.asScrollWheel()->direction.rawValue());
    }
    return text + modifierSuffix(trigger.modifiers);
}

// A fired rule and the event it posts are separate effects. One press therefore gives two texts,
// such as "remap a-b" and "key 11 down", and their order is part of what the cases check.
std::string describe(const DecisionEffect& effect) {
    using Effect = DecisionEffect;
    if (const auto* post = std::get_if<Effect::PostKey>(&effect.value)) {
        return "key " + std::to_string(post->keyCode) + (post->isDown ? " down" : " up") +
               (post->isRepeat ? " repeat" : "") + modifierSuffix(post->modifiers);
    }
    // A tap is a press and release in one effect, used where the trigger has no release of its
    // own. The "key" text above stands for one half only.
    if (const auto* tap = std::get_if<Effect::PostKeyTap>(&effect.value)) {
        return "tap " + std::to_string(tap->keyCode) + modifierSuffix(tap->modifiers);
    }
    if (const auto* post = std::get_if<Effect::PostMouseButton>(&effect.value)) {
        return "button " + std::to_string(post->buttonNumber) + (post->isDown ? " down" : " up") +
               modifierSuffix(post->modifiers) + locationSuffix(post->at);
    }
    if (const auto* click = std::get_if<Effect::PostMouseClick>(&effect.value)) {
        return "click " + std::to_string(click->buttonNumber) + modifierSuffix(click->modifiers) +
               locationSuffix(click->at);
    }
    if (const auto* remap = std::get_if<Effect::RemapPerformed>(&effect.value)) {
        return "remap " + remap->rule->name;
    }
    // Actions that hold nothing down report just the rule, with no posted event beside it.
    if (const auto* action = std::get_if<Effect::QuickActionFired>(&effect.value)) {
        return "action " + action->rule->name;
    }
    if (const auto* capture = std::get_if<Effect::CompleteCapture>(&effect.value)) {
        return "capture " + describe(capture->trigger);
    }
    if (std::holds_alternative<Effect::ReenableTap>(effect.value)) {
        return "re-enable tap";
    }
    // Reached by any effect without a branch above. A new kind of effect would read "panic" here
    // until it gets its own text.
    return "panic";
}

std::string describe(const EventDecision::Outcome& outcome) {
    std::string text = outcome.tapDecision == TapDecision::pass ? "pass" : "swallow";
    // The colon goes before the first effect and commas before the rest, giving "swallow: remap
    // a-b, key 11 down". Without effects only the bare "pass" or "swallow" remains.
    const char* separator = ": ";
    for (const DecisionEffect& effect : outcome.effects()) {
        text += separator + describe(effect);
        separator = ", ";
    }
    return text;
}

// The decision alone, on a tracker with a manual clock and a capture box, with no thread.
// Completing a capture ends it here as the runner's completion would.
struct DecisionHarness {
    // The capture is opened before the first step, so the first suitable input of the case goes to
    // it. The clock and the handler capture this object, which therefore has to stay where it was
    // built.
    explicit DecisionHarness(const Case& c)
        : snapshot(RuleSnapshot::build(c.rules, c.isEngineEnabled).snapshot) {
        if (c.capturing) {
            captureBox.install(
                [this](const InputTrigger& trigger) { captured.push_back(trigger); });
        }
    }

    std::vector<std::string> play(const std::vector<Step>& steps) {
        std::vector<std::string> described;
        for (const Step& step : steps) {
            now = step.at;
            // An absent focus compares unequal to "?" and is also false in the next test, so the
            // focus of the step before stays in force. An empty string does count as present and
            // means that nothing is focused.
            if (step.focus == "?") {
                focus = ApplicationFocus::unknown();
            } else if (step.focus) {
                focus = step.focus->empty() ? ApplicationFocus::none()
                                            : ApplicationFocus::of(internApplication(*step.focus));
            }
            const EventDecision::Outcome outcome = decision.decide(step.event, snapshot, focus);
            // The decision only asks for the capture to be completed, and the box stays open until
            // someone does it. Without this loop the next event would still be judged as part of
            // the capture, and a key release after it would read "swallow" instead of "pass".
            for (const DecisionEffect& effect : outcome.effects()) {
                if (const auto* capture =
                        std::get_if<DecisionEffect::CompleteCapture>(&effect.value)) {
                    captureBox.complete(capture->trigger);
                }
            }
            described.push_back(describe(outcome));
        }
        return described;
    }

    double now = 0;
    ApplicationFocus focus = ApplicationFocus::unknown();
    RuleSnapshot snapshot;
    ActiveRemapTracker tracker{[this] { return now; }};
    CaptureBox captureBox;
    // Declared after the tracker and the box because it is built from both.
    EventDecision decision{tracker, captureBox};
    std::vector<InputTrigger> captured;
};

void playCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases of a table share one assertion.
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a key left held at the end of one cannot affect the next.
        DecisionHarness harness(c);
        std::vector<std::string> expected;
        for (const Step& step : c.steps) {
            expected.push_back(step.expected);
        }
        // Comparing whole lists shows the full course of a case when one step differs, which helps
        // when an early step caused a later mismatch.
        EXPECT_THAT(harness.play(c.steps), ElementsAreArray(expected));
    }
}

// A press that fires a remap is remembered with its target, and the release ends what was
// remembered instead of looking for a rule again. With Command and A mapped to key 122, letting
// Command go first still gives "key 122 up", although A alone has no rule. Otherwise the target
// would stay down. A second release finds nothing remembered and passes.
TEST(EventDecisionTest, RemapsPressRepeatAndRelease) {
    // A repeat is treated less strictly than a release: once Command is up, the repeat of A no
    // longer matches and passes, while the remap stays held. On a button target a repeat is
    // swallowed without a second press. Button targets use the place of the event at hand, so a
    // press at 10,20 can be released at 30,40. Tagged events leave no held remap behind, which the
    // plain release after one shows by passing.
    playCases({
        {"a key is replaced press for press, its release once",
         {rule("a-b", key(keyA), toKey(11))},
         {{keyDown(keyA), "swallow: remap a-b, key 11 down"},
          {keyDown(keyA, 0, true), "swallow: key 11 down repeat"},
          {keyUp(keyA), "swallow: key 11 up"},
          {keyUp(keyA), "pass"}}},
        {"pass-through lets the original through too",
         {rule("a-b", key(keyA), toKey(11), true)},
         {{keyDown(keyA), "pass: remap a-b, key 11 down"}, {keyUp(keyA), "pass: key 11 up"}}},
        {"the release follows the press whatever the modifiers did",
         {rule("cmd-a", key(keyA, ModifierMask::command), toKey(f1))},
         {{flagsChanged(55, commandFlag), "pass"},
          {keyDown(keyA, commandFlag), "swallow: remap cmd-a, key 122 down"},
          {flagsChanged(55, 0), "pass"},
          {keyDown(keyA, 0, true), "pass"},
          {keyUp(keyA), "swallow: key 122 up"}}},
        {"targets carry their own modifiers, never the held ones",
         {rule("shift-a", key(keyA, ModifierMask::shift), toKey(keyC, ModifierMask::command))},
         {{keyDown(keyA, shiftFlag | 0x10000), "swallow: remap shift-a, key 8 down ⌘"},
          {keyUp(keyA, shiftFlag), "swallow: key 8 up ⌘"}}},
        {"a modifier key alone fires on its own press and release",
         {rule("rcmd", key(54), toKey(f1))},
         {{flagsChanged(54, commandFlag), "swallow: remap rcmd, key 122 down"},
          {flagsChanged(54, 0), "swallow: key 122 up"},
          // Another modifier held makes another trigger.
          {flagsChanged(56, shiftFlag), "pass"},
          {flagsChanged(54, commandFlag | shiftFlag), "pass"},
          {flagsChanged(54, shiftFlag), "pass"},
          {flagsChanged(56, 0), "pass"}}},
        {"buttons go down where pressed and up where released",
         {rule("b3", button(3), toButton(1, ModifierMask::option)),
          rule("b4", button(4), toKey(keyC, ModifierMask::command)),
          rule("right", button(1), toKey(keyX))},
         {{mouse(EventType::otherMouseDown, 3), "swallow: remap b3, button 1 down ⌥ at 10,20"},
          {at(mouse(EventType::otherMouseUp, 3), 30, 40), "swallow: button 1 up ⌥ at 30,40"},
          {mouse(EventType::otherMouseDown, 4), "swallow: remap b4, key 8 down ⌘"},
          {mouse(EventType::otherMouseUp, 4), "swallow: key 8 up ⌘"},
          {mouse(EventType::rightMouseDown), "swallow: remap right, key 7 down"},
          {mouse(EventType::rightMouseUp), "swallow: key 7 up"},
          {mouse(EventType::otherMouseUp, 3), "pass"}}},
        {"a key held on a button presses it once",
         {rule("a-b2", key(keyA), toButton(2))},
         {{at(keyDown(keyA), 5, 6), "swallow: remap a-b2, button 2 down at 5,6"},
          {keyDown(keyA, 0, true), "swallow"},
          {at(keyUp(keyA), 7, 8), "swallow: button 2 up at 7,8"}}},
        {"nothing fires without a matching rule",
         {rule("a-b", key(keyA), toKey(11))},
         {{keyDown(11), "pass"}, {keyDown(keyA, shiftFlag), "pass"}, {keyUp(keyA), "pass"}}},
        {"nothing fires with the switch off",
         {rule("a-b", key(keyA), toKey(11)), rule("b4", button(4), toKey(11))},
         {{keyDown(keyA), "pass"},
          {keyUp(keyA), "pass"},
          {mouse(EventType::otherMouseDown, 4), "pass"}},
         false},
        {"our own events pass and hold nothing",
         {rule("a-b", key(keyA), toKey(11))},
         {{marked(keyDown(keyA)), "pass"}, {keyUp(keyA), "pass"}}},
    });
}

// Several rules may share a trigger, and the narrowest scope that fits the focus wins, whatever
// their order in the list. The focus matters at the press: a remap begun in the terminal still
// repeats and releases key 7 after the focus has moved to an application where the same trigger
// would give key 8.
TEST(EventDecisionTest, RulesScopedToApplicationsFollowTheFocus) {
    // The listed name need not be spelled as the focus reports it. A focus of "Terminal" matches
    // this entry as well.
    const RuleScope terminal = RuleScope::only({"org.gnome.Terminal"});
    // Here too the forms may differ: a focused "firefox" counts as listed.
    const RuleScope notFirefox = RuleScope::except({"firefox.desktop"});
    // Unknown focus and no focus are different states. With unknown focus both kinds of scoped
    // rule rest, because it cannot be told whether they apply. With nothing focused an except-list
    // applies, since no listed application is in front, while an only-list still rests. Rules for
    // everywhere fire in both states.
    playCases({
        {"a rule for the focused application wins over one for every application",
         {rule("all", key(keyK), toKey(keyC)),
          scoped(rule("term", key(keyK), toKey(keyX)), terminal)},
         {{keyDown(keyK), "swallow: remap all, key 8 down"},
          {keyUp(keyK), "swallow: key 8 up"},
          // The Wayland app_id and the X11 WM_CLASS name one application.
          in("org.gnome.Terminal", {keyDown(keyK), "swallow: remap term, key 7 down"}),
          {keyUp(keyK), "swallow: key 7 up"},
          in("Terminal", {keyDown(keyK), "swallow: remap term, key 7 down"}),
          {keyUp(keyK), "swallow: key 7 up"},
          in("org.mozilla.firefox", {keyDown(keyK), "swallow: remap all, key 8 down"}),
          {keyUp(keyK), "swallow: key 8 up"},
          in("", {keyDown(keyK), "swallow: remap all, key 8 down"}),
          {keyUp(keyK), "swallow: key 8 up"}}},
        {"a held remap keeps its target when the focus moves",
         {rule("all", key(keyK), toKey(keyC)),
          scoped(rule("term", key(keyK), toKey(keyX)), terminal)},
         {in("org.gnome.Terminal", {keyDown(keyK), "swallow: remap term, key 7 down"}),
          in("firefox", {keyDown(keyK, 0, true), "swallow: key 7 down repeat"}),
          {keyUp(keyK), "swallow: key 7 up"},
          {keyDown(keyK), "swallow: remap all, key 8 down"},
          in("org.gnome.Terminal", {keyUp(keyK), "swallow: key 8 up"})}},
        {"an except-list applies wherever the focus is known and not listed",
         {scoped(rule("not-ff", key(keyA), shell()), notFirefox)},
         {{keyDown(keyA), "pass"},
          in("firefox", {keyDown(keyA), "pass"}),
          in("org.gnome.Terminal", {keyDown(keyA), "swallow: action not-ff"}),
          in("", {keyDown(keyA), "swallow: action not-ff"}),
          in("?", {keyDown(keyA), "pass"})}},
        {"an only-list rests with no focus known or nothing focused",
         {scoped(rule("term", key(keyA), shell()), terminal)},
         {{keyDown(keyA), "pass"}, in("", {keyDown(keyA), "pass"})}},
        {"only-lists go before except-lists, which go before rules for everywhere",
         {rule("all", key(keyA), shell()), scoped(rule("not-ff", key(keyA), shell()), notFirefox),
          scoped(rule("term", key(keyA), shell()), terminal)},
         {in("org.gnome.Terminal", {keyDown(keyA), "swallow: action term"}),
          in("gedit", {keyDown(keyA), "swallow: action not-ff"}),
          in("firefox", {keyDown(keyA), "swallow: action all"})}},
    });
}

// An action has no counterpart to undo at the release, so nothing is remembered for it and the
// release passes, even though the press was swallowed.
TEST(EventDecisionTest, DiscreteActionsFireOncePerPress) {
    // A repeat shares the fate of its press without running the action again. It is swallowed for
    // an ordinary rule and passed for a pass-through rule.
    playCases({
        {"a held key runs its action once; the release passes",
         {rule("k", key(keyK), shell())},
         {{keyDown(keyK), "swallow: action k"},
          {keyDown(keyK, 0, true), "swallow"},
          {keyUp(keyK), "pass"}}},
        {"pass-through and buttons alike",
         {rule("k", key(keyK), shell(), true), rule("b3", button(3), shell())},
         {{keyDown(keyK), "pass: action k"},
          {keyDown(keyK, 0, true), "pass"},
          {mouse(EventType::otherMouseDown, 3), "swallow: action b3"},
          {mouse(EventType::otherMouseUp, 3), "pass"}}},
    });
}

// A scroll event has no release that could end a held key, so each one that fires gives a complete
// tap or click.
TEST(EventDecisionTest, ScrollFiresWholeStrokesPacedByTheClock) {
    // Each direction has a different target or action, so the outcome alone shows which direction
    // was recognised. Only the rule for right lets the original through.
    const std::vector<MappingRule> rules = {
        rule("up", scrollTrigger(ScrollDirection::up), toKey(keyX)),
        rule("down", scrollTrigger(ScrollDirection::down), toButton(4, ModifierMask::shift)),
        rule("right", scrollTrigger(ScrollDirection::right), toKey(keyC), true),
        rule("left", scrollTrigger(ScrollDirection::left), shell()),
    };
    // The larger delta decides the direction: 1 and -2 is right, while 3 and -3 is a tie and goes
    // to vertical, so up. For smooth scrolling, up fires at 0, is held back at 0.125 and fires
    // again at 0.25. Down fires at 0.125 because it is paced separately. The notch at 0.4375 does
    // not restart the wait, or the event at 0.5 would come only 0.0625 s later and be held back.
    // Events held back are swallowed, not passed. The times are exact in binary, so rounding
    // cannot tip a comparison.
    playCases({
        {"every notch fires, equal deltas count as vertical",
         rules,
         {{scroll(1), "swallow: tap 7, remap up"},
          {scroll(3, -3), "swallow: tap 7, remap up"},
          {scroll(-1), "swallow: click 4 ⇧, remap down"},
          {scroll(1, -2), "pass: tap 8, remap right"},
          {scroll(0, 5), "swallow: action left"},
          {scroll(0, 0), "pass"},
          {scroll(1, 0, false, shiftFlag), "pass"}}},
        {"smooth scrolling fires at most every 0.2 s per direction",
         rules,
         {{scroll(2, 0, true), "swallow: tap 7, remap up", 0},
          {scroll(2, 0, true), "swallow", 0.125},
          {scroll(-2, 0, true), "swallow: click 4 ⇧, remap down", 0.125},
          {scroll(2, 0, true), "swallow: tap 7, remap up", 0.25},
          {scroll(2, 0, true), "swallow", 0.375},
          // A notch fires and leaves the pacing alone.
          {scroll(1), "swallow: tap 7, remap up", 0.4375},
          {scroll(2, 0, true), "swallow: tap 7, remap up", 0.5}}},
        {"nothing fires with the switch off", rules, {{scroll(1), "pass"}}, false},
    });
}

// The shortcut is tested before the rule table and before an open capture. If either came first, a
// rule or a recording could leave the user without a way to stop the engine.
TEST(EventDecisionTest, TheEmergencyShortcutComesBeforeRulesAndCaptures) {
    // The shortcut works while a remap is held and with Shift added, but needs all three of its
    // modifiers: Control and Option alone let Escape pass. In the last case K passes after the
    // panic, which shows that the capture is over. Were it still open, the step would read
    // "swallow: capture key 40".
    playCases({
        {"no rule can take it over",
         {rule("esc", key(escape, ModifierMask(11)), toKey(11)),
          rule("a-c", key(keyA), toKey(keyC))},
         {{keyDown(keyA), "swallow: remap a-c, key 8 down"},
          {keyDown(escape, panicFlags | shiftFlag), "swallow: panic"}}},
        {"Escape with fewer modifiers is no emergency",
         {},
         {{keyDown(escape, controlFlag | optionFlag), "pass"}}},
        {"during a capture, which ends uncalled",
         {},
         {{keyDown(escape, panicFlags), "swallow: panic"}, {keyDown(keyK), "pass"}},
         true,
         true},
    });
}

// An open capture waits for a fresh press. Repeats and releases of keys are swallowed without
// ending it, since they may belong to a key that was already down when the capture began.
TEST(EventDecisionTest, CapturesTakeTheNextInputInsteadOfRules) {
    // Pressing a modifier is only noted, because it may be the start of a chord. It becomes the
    // trigger when it is released with nothing in between, and then it reads "key 60" without a
    // modifier symbol. With 56 and 55 both down, releasing 56 drops the note, so the release of 55
    // captures nothing. A plain left click and a scroll without direction pass and leave the
    // capture open. Once a trigger is taken, the rules apply again, and the release of the
    // captured key passes.
    playCases({
        {"a key with its modifiers; the rest of the stroke goes on normally",
         {rule("k", key(keyK), shell())},
         {{flagsChanged(55, commandFlag), "pass"},
          {keyDown(keyK, commandFlag, true), "swallow"},
          {keyUp(keyK, commandFlag), "swallow"},
          {keyDown(keyK, commandFlag), "swallow: capture key 40 ⌘"},
          {keyUp(keyK, commandFlag), "pass"},
          {flagsChanged(55, 0), "pass"},
          {keyDown(keyK), "swallow: action k"}},
         true,
         true},
        {"a modifier pressed and released alone",
         {},
         {{flagsChanged(60, shiftFlag), "pass"}, {flagsChanged(60, 0), "swallow: capture key 60"}},
         true,
         true},
        {"a release of another modifier clears the pending one",
         {},
         {{flagsChanged(56, shiftFlag), "pass"},
          {flagsChanged(55, shiftFlag | commandFlag), "pass"},
          {flagsChanged(56, commandFlag), "pass"},
          {flagsChanged(55, 0), "pass"}},
         true,
         true},
        {"a plain left click passes, a modified one is taken",
         {},
         {{mouse(EventType::leftMouseDown), "pass"},
          {mouse(EventType::leftMouseUp), "pass"},
          {mouse(EventType::leftMouseDown, 0, commandFlag), "swallow: capture button 0 ⌘"}},
         true,
         true},
        {"the right button",
         {},
         {{mouse(EventType::rightMouseDown), "swallow: capture button 1"}},
         true,
         true},
        {"a scroll with a direction",
         {},
         {{scroll(0, 0), "pass"},
          {scroll(-1, 0, false, shiftFlag), "swallow: capture scroll down ⇧"}},
         true,
         true},
    });
}

// One time-out may be a passing stall, so the tap is switched on again. Another soon after means
// the engine itself is holding up input, and it gives way instead.
TEST(EventDecisionTest, TheDisabledTapRecoversOnceInThreeSeconds) {
    const PlatformEvent timeout = tapDisabled(EventType::tapDisabledByTimeout);
    // Each time-out counts for the next, also one that led to a panic. The one at 4.5 s is more
    // than 3 s after the first but only 2.5 s after the second, so it panics. By 10 s the latest
    // is 5.5 s old, and the tap is re-enabled.
    playCases({
        {"time-outs",
         {},
         {{timeout, "pass: re-enable tap", 0},
          {timeout, "pass: panic", 2},
          {timeout, "pass: panic", 4.5}, // the one at 2 s still counts
          {timeout, "pass: re-enable tap", 10}}},
    });
}

} // namespace
} // namespace brindlewave
