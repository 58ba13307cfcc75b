/*
 * Drives the rule editor sheet with clicks and keys, then compares the signals it sends, the
 * editor model and the rules in the store with what a user should get. Tests go through
 * openSheet(), which composes a core, builds the editor model, shows the QML over both and
 * attaches the signal spies, so the helpers need it to have run. Helpers find items by object
 * name, act on them through the window and wait for changes that do not come at once. A test that
 * opens a second sheet resets the view first and the editor next, since the QML works on a raw
 * pointer to the editor.
 */
#include "ViewTestFixture.h"
#include "engine/PlatformEvent.h"
#include "viewmodels/InputRecorderModel.h"
#include "viewmodels/RuleEditorModel.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSignalSpy>
#include <optional>

namespace brindlewave::uitest {
namespace {

// Window system key codes are evdev codes + 8.
constexpr int evdevA = 30;
constexpr int evdevC = 46;
constexpr int evdevK = 37;
constexpr int evdevF5 = 63;
constexpr int evdevEscape = 1;
constexpr int evdevLeftAlt = 56;

// The desktop as the editor sees it: two running applications, every file present.
class EditorDesktop final : public DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return true; }
    bool fileExists(const std::string&) override { return true; }
    // The order matters: the app launch case reads appChip:0 as "Files" and clicks appChip:1 to
    // get "Text Editor" and its desktop file.
    std::vector<RunningApplication> runningApplications() override {
        return {{"Files", "/usr/share/applications/org.gnome.Nautilus.desktop", ""},
                {"Text Editor", "/usr/share/applications/org.gnome.TextEditor.desktop", ""}};
    }
    std::string iconNameForFile(const std::string&) override { return {}; }
};

// Makes a rule to pass to openSheet() as one that is already stored. Keep the returned value when
// the outcome matters: tests compare its id and creation time with those of the saved rule.
MappingRule existingRule(InputTrigger trigger, MappingAction action, std::string name = "") {
    return makeRule(std::move(name), std::move(trigger), std::move(action), true, 700000000);
}

// The sheet over a window the main window's size, with its editor model over a composed core.
class RuleEditorSheetTest : public ViewTest {
protected:
    // The base teardown runs while the editor still exists, because the sheet was given a raw
    // pointer to it. Resetting the editor first would leave the QML with a dangling object.
    void TearDown() override {
        ViewTest::TearDown();
        editor.reset();
    }

    // Accessibility is missing by default, so the recorders listen to the window's own events.
    void openSheet(std::optional<MappingRule> existing = {},
                   CoreOptions options = {.accessibility = false}) {
        // Has to come first: everything below reads core. It also means a second openSheet() in
        // one test works on the newly composed core.
        compose(options);
        // Set before the sheet is shown, so its first texts already have the form the test
        // expects.
        core->app()->setShowModifierSymbols(modifierSymbols);
        if (existing) {
            // The rule goes into the store as well as into the editor, so that saving can be seen
            // to replace it: the count stays at 1 instead of growing to 2.
            addRules({*existing});
        }
        // An empty optional opens the sheet for a new rule, with "Add" on its save button; a rule
        // opens it for editing, with "Save".
        editor = std::make_unique<RuleEditorModel>(core->app(), std::make_shared<EditorDesktop>(),
                                                   existing);
        show(QStringLiteral("editor/RuleEditorSheet.qml"),
             {{QStringLiteral("editor"), objectValue(editor.get())},
              {QStringLiteral("app"), objectValue(core->app())}},
             QSizeF(650, 560));
        // The string form of SIGNAL is used because the root is reached as an object without a C++
        // type that declares save. The spies need that root, so they come after show(), and new
        // ones for each sheet let the counts start at 0 again.
        saves = std::make_unique<QSignalSpy>(view->root(), SIGNAL(save(QVariant)));
        cancels = std::make_unique<QSignalSpy>(view->root(), SIGNAL(cancel()));
    }

    // A missing object and an empty text both give an empty string, so comparing with "" does not
    // prove that the item is there. Pass from to search below one object when several share a
    // name.
    QString text(const QString& name, QObject* from = nullptr) const {
        QObject* object = find(name, from);
        return object != nullptr ? object->property("text").toString() : QString();
    }
    // False for a missing item too, so EXPECT_FALSE passes when the name is wrong; the tests also
    // expect true for saveButton at some point. For an item that exists, a disabled ancestor
    // counts as disabled.
    bool isEnabled(const QString& name) const {
        QQuickItem* target = item(name);
        return target != nullptr && target->isEnabled();
    }
    // The search starts at the named recorder because the trigger, target and macro recorders use
    // the same name for their buttons.
    QQuickItem* recordButton(const QString& recorder) const {
        return item(QStringLiteral("recordButton"), find(recorder));
    }
    // A recorder that cannot be found reads as not recording, which is why recordKey() first
    // asserts true and expects false afterwards.
    bool isRecording(const QString& recorder) const {
        QObject* object = find(recorder);
        return object != nullptr && object->property("isRecording").toBool();
    }

    // A key as the window system delivers it, with its scan code.
    void sendKey(QEvent::Type type, int evdevCode, int key, Qt::KeyboardModifiers modifiers,
                 const QString& text = {}) {
        // The recorder tests need the native scan code, which QTest::keyClick does not let a
        // caller set. F5, evdev 63, goes out as 71. The native virtual key and native modifiers
        // stay 0.
        QKeyEvent event(type, key, modifiers, static_cast<quint32>(evdevCode + 8), 0, 0, text);
        // Delivered synchronously, so the event may live on the stack.
        QCoreApplication::sendEvent(view->window(), &event);
    }
    // Press and release carry the same modifiers, which suits an ordinary key held with others.
    // For a modifier pressed alone the two differ, so that test calls sendKey() itself.
    void pressKey(int evdevCode, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  const QString& text = {}) {
        sendKey(QEvent::KeyPress, evdevCode, key, modifiers, text);
        sendKey(QEvent::KeyRelease, evdevCode, key, modifiers, text);
        core->settle();
    }
    // Starts the recorder and presses the key.
    void recordKey(const QString& recorder, int evdevCode, int key,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        click(recordButton(recorder));
        // A fatal failure here returns from this helper only. The caller goes on unless it checks
        // HasFatalFailure(), as the loop over the rule kinds does.
        ASSERT_TRUE(isRecording(recorder)) << recorder.toStdString();
        pressKey(evdevCode, key, modifiers);
        // One key is enough to end the recording; no second click on the button is needed.
        EXPECT_FALSE(isRecording(recorder)) << recorder.toStdString() << " still recording";
    }

    // Whether the recorder's list is open (any recorder's when none is named).
    bool pickerOpen(const QString& recorder = {}) const {
        // A popover that is not found counts as closed. The last argument differs from an ordinary
        // lookup because closePicker() asks for exactly that state.
        QObject* popover =
            findNamed(recorder.isEmpty() ? view->window()->contentItem() : find(recorder),
                      QStringLiteral("pickerPopover"), false);
        return popover != nullptr && popover->property("opened").toBool();
    }
    // Opens the recorder's list; closes it again with closePicker().
    void openPicker(const QString& recorder) {
        click(item(QStringLiteral("listButton"), find(recorder)));
        ASSERT_TRUE(waitUntil([&] { return pickerOpen(recorder); })) << "the picker did not open";
    }
    // Waits until the list is gone, since an open list takes Escape for itself. A test that sent
    // its next Escape or Return too early would not reach the sheet.
    void closePicker(const QString& recorder) {
        QTest::keyClick(view->window(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !pickerOpen(recorder); })) << "the picker did not close";
    }
    // Picks a key from the recorder's list, found through the filter.
    void pickKey(const QString& recorder, const QString& filter, int keyCode) {
        // The filter field and the row are looked up without naming the recorder, so no other
        // picker may be open. Modifier chips set in an earlier visit are kept: the key picked here
        // joins them.
        openPicker(recorder);
        click(item(QStringLiteral("keyFilterField")));
        typeKeys(filter);
        core->settle();
        click(item(QStringLiteral("keyRow:%1").arg(keyCode)));
        closePicker(recorder);
    }

    // Types plain ASCII text into the focused item.
    void typeKeys(const QString& typed) {
        for (const QChar c : typed) {
            // toLatin1() gives 0 for a character outside Latin-1, so such text would be typed
            // wrongly. Glyphs belong in object names, not here.
            QTest::keyClick(view->window(), c.toLatin1());
        }
    }
    // Adds to what the field holds. Where old text may be present, use replaceText(), which
    // selects everything before typing.
    void typeInto(const QString& name, const QString& typed) {
        click(item(name));
        typeKeys(typed);
        core->settle();
    }
    void replaceText(const QString& name, const QString& typed) {
        click(item(name));
        // Ctrl+A goes to the item that the click has just focused; the first typed character then
        // replaces the selection.
        QTest::keyClick(view->window(), Qt::Key_A, Qt::ControlModifier);
        typeKeys(typed);
        core->settle();
    }
    // The kind is the last part of the object name: chooseKind("Link") clicks kindPill:Link.
    void chooseKind(const QString& kind) { click(item(QStringLiteral("kindPill:") + kind)); }

    // The rule handed to save(), as its stored form; fails the test unless exactly one was.
    QVariantMap savedRule() const {
        // A wrong count is not fatal, so the next line still has to cope with no signal at all.
        // The empty map it returns has no id, and storedRule() then finds nothing.
        EXPECT_EQ(saves->count(), 1);
        return saves->isEmpty() ? QVariantMap() : saves->first().first().toMap();
    }
    // Matches by id in its text form. The pointer leads into the store's own list, so use it
    // before the rules change or the next openSheet(); null means no rule has that id, and callers
    // assert on it before reading.
    const MappingRule* storedRule(const QVariantMap& saved) const {
        for (const MappingRule& rule : core->store().rules()) {
            if (QString::fromStdString(rule.id.uuidString()) == saved.value("id").toString()) {
                return &rule;
            }
        }
        return nullptr;
    }

    // The chooser's answer, as if the user had picked the file. Qt's own chooser is not shown:
    // its fallback implementation leaks under the sanitizers.
    void choose(QObject* chooser, const QString& path) {
        chooser->setProperty("selectedFile", QUrl::fromLocalFile(path));
        // Reading the value back makes a chooser that did not take the file fail here, rather than
        // later as a puzzling editor value.
        ASSERT_EQ(chooser->property("selectedFile").toUrl(), QUrl::fromLocalFile(path));
        // Invoking a signal by name emits it. The file must be set by now, because whoever handles
        // the signal reads the chosen file.
        QMetaObject::invokeMethod(chooser, "accepted");
        core->settle();
    }

    // The texts the tests read are in the glyph form, unless a test asks for the Linux names.
    bool modifierSymbols = true;
    // Being a member of the derived class, it would be destroyed before the inherited view, whose
    // QML still points to it. Hence the explicit order in TearDown() and wherever a test opens
    // another sheet.
    std::unique_ptr<RuleEditorModel> editor;
    std::unique_ptr<QSignalSpy> saves;
    std::unique_ptr<QSignalSpy> cancels;
};

// One rule of each action kind, built by clicking and typing as a user would; the rule handed
// on is the one the store then holds.
TEST_F(RuleEditorSheetTest, BuildsARuleOfEachKind) {
    // build works on a freshly opened sheet and stops before Save; the loop below clicks Save and
    // compares what the cases have in common, leaving only the action to check.
    struct Case {
        const char* title;
        std::function<void()> build;
        // Cases that never touch the trigger expect key 111, the trigger a new sheet starts with.
        InputTrigger trigger;
        std::function<void(const MappingRule&)> check;
    };
    const std::vector<Case> cases = {
        {"key remap",
         [this] {
             recordKey("triggerRecorder", evdevF5, Qt::Key_F5);
             // Qt's Meta is stored as command: K with Meta and Shift becomes key code 40 with
             // shift and command.
             recordKey("targetRecorder", evdevK, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
         },
         keyTrigger(96),
         [](const MappingRule& rule) {
             EXPECT_EQ(rule.action, (MappingAction{MappingAction::RemapKey{
                                        40, ModifierMask::shift | ModifierMask::command}}));
         }},
        {"mouse remap",
         [this] {
             // A right click while recording the trigger.
             click(recordButton("triggerRecorder"));
             // The click lands on the card rather than on a button, and the recorder takes it as
             // button 1 with control.
             QTest::mouseClick(view->window(), Qt::RightButton, Qt::ControlModifier,
                               centreOf(item("editorCard")));
             core->settle();
             chooseKind("Mouse");
             click(item("mouseButtonPicker"));
             // The entry exists only after the picker has opened, so it has to be awaited before
             // it can be clicked.
             ASSERT_TRUE(waitUntil([&] { return item("mouseButton:2") != nullptr; }));
             click(item("mouseButton:2"));
             click(item("mouseModChip:option"));
             click(item("mouseModChip:command"));
             // The chips toggle. Option goes on and off again, which leaves command alone in the
             // expected action.
             click(item("mouseModChip:option"));
         },
         InputTrigger::stored(TriggerInput::mouseButton(1), ModifierMask::control),
         [](const MappingRule& rule) {
             EXPECT_EQ(rule.action,
                       (MappingAction{MappingAction::RemapMouseButton{2, ModifierMask::command}}));
         }},
        {"app launch",
         [this] {
             pickKey("triggerRecorder", "F6", 97);
             chooseKind("App");
             // The chips may appear some time after the kind is chosen, so the test waits for the
             // second one before reading the first.
             ASSERT_TRUE(waitUntil([&] { return item("appChip:1") != nullptr; }))
                 << "no running applications shown";
             EXPECT_EQ(text("appChip:0"), "Files");
             click(item("appChip:1"));
         },
         keyTrigger(97),
         [](const MappingRule& rule) {
             EXPECT_EQ(rule.action, (MappingAction{MappingAction::LaunchApp{
                                        "/usr/share/applications/org.gnome.TextEditor.desktop",
                                        "Text Editor"}}));
         }},
        {"shell command",
         [this] {
             recordKey("triggerRecorder", evdevA, Qt::Key_A, Qt::ControlModifier);
             chooseKind("Script");
             EXPECT_FALSE(isEnabled("testShellButton")) << "a blank command can be tested";
             // The C++ literal puts a backslash and an n into the field, not a line break. printf
             // in the shell turns them into two lines, and the result below shows those on one
             // line as "one two".
             typeInto("shellCommandField", "printf 'one\\ntwo\\n'");
             click(item("testShellButton"));
             // A real shell runs the command, so the wait is longer than elsewhere.
             ASSERT_TRUE(waitUntil([&] { return item("shellTestResult") != nullptr; }, 15000ms));
             EXPECT_EQ(text("shellTestResult"), "one two");
             EXPECT_EQ(text("testShellButton"), "Test");
         },
         keyTrigger(0, ModifierMask::control),
         [](const MappingRule& rule) {
             EXPECT_EQ(rule.action,
                       (MappingAction{MappingAction::RunShellCommand{"printf 'one\\ntwo\\n'"}}));
         }},
        {"shell command whose runs may overlap",
         [this] {
             chooseKind("Script");
             typeInto("shellCommandField", "notify-send tick");
             click(item("allowsOverlapToggle"));
         },
         keyTrigger(111),
         [](const MappingRule& rule) {
             EXPECT_EQ(rule.action,
                       (MappingAction{MappingAction::RunShellCommand{"notify-send tick", true}}));
         }},
        {"link",
         [this] {
             chooseKind("Link");
             // The blanks around the address are typed on purpose: the stored value is
             // "example.org/docs", trimmed and without an added scheme.
             replaceText("urlField", "  example.org/docs ");
         },
         keyTrigger(111),
         [](const MappingRule& rule) {
             EXPECT_EQ(rule.action,
                       (MappingAction{MappingAction::OpenURLOrFile{"example.org/docs"}}));
         }},
        {"text snippet",
         [this] {
             chooseKind("Text");
             typeInto("textField", "Kind regards");
         },
         keyTrigger(111),
         [](const MappingRule& rule) {
             EXPECT_EQ(rule.action, (MappingAction{MappingAction::TypeText{"Kind regards"}}));
         }},
        {"key macro",
         [this] {
             chooseKind("Text");
             click(item("subTab:Key Sequence"));
             EXPECT_FALSE(isEnabled("saveButton")) << "an empty sequence can be saved";
             click(item("macroAddButton")); // ⌘C, the default key
             recordKey("macroRecorder", evdevC, Qt::Key_C, Qt::ShiftModifier);
             // The recorder now holds ⇧C, so two clicks append it twice: ⌘C, ⇧C, ⇧C. Steps already
             // added keep their own key, and removing index 1 leaves ⌘C, ⇧C.
             click(item("macroAddButton"));
             click(item("macroAddButton"));
             EXPECT_EQ(text("macroStep:0"), "⌘C");
             EXPECT_EQ(text("macroStep:2"), "⇧C");
             // Removes the middle step.
             click(item("removeStep", item("macroStep:1")));
         },
         keyTrigger(111),
         [](const MappingRule& rule) {
             const auto* macro = std::get_if<MappingAction::KeyMacro>(&rule.action.value);
             ASSERT_NE(macro, nullptr);
             ASSERT_EQ(macro->steps.size(), 2U);
             EXPECT_EQ(macro->steps[0].keyCode, 8);
             EXPECT_EQ(macro->steps[0].modifiers, ModifierMask::command);
             EXPECT_EQ(macro->steps[1].keyCode, 8);
             EXPECT_EQ(macro->steps[1].modifiers, ModifierMask::shift);
             // No delay was entered, so this is the one that a new step gets by itself.
             EXPECT_EQ(macro->steps[1].delayAfterMs, 35);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The old sheet goes before its editor. openSheet() then composes a new core, so the
        // single rule expected in the store below is this case's own.
        view.reset();
        editor.reset();
        openSheet();
        c.build();
        // An ASSERT inside build or a helper leaves only that function. Without this check the
        // loop would go on to save a half-built rule.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        // Asserted before the click, so that a rule that cannot be saved is reported as such and
        // not as a missing signal.
        ASSERT_TRUE(isEnabled("saveButton"));
        EXPECT_EQ(text("saveButton"), "Add");
        click(item("saveButton"));

        const QVariantMap saved = savedRule();
        EXPECT_EQ(cancels->count(), 0);
        const MappingRule* stored = storedRule(saved);
        ASSERT_NE(stored, nullptr) << "the store does not hold the saved rule";
        EXPECT_EQ(core->store().rules().size(), 1U);
        EXPECT_EQ(stored->trigger, c.trigger) << stored->trigger.displayString();
        EXPECT_TRUE(stored->isEnabled);
        EXPECT_FALSE(stored->passThroughOriginal);
        EXPECT_EQ(stored->name, "");
        c.check(*stored);
    }
}

// Checks both owners of Escape: a recorder that is listening, which records it, and otherwise the
// sheet, which cancels.
TEST_F(RuleEditorSheetTest, EscapeCancelsWhereverTheFocusIsButARecorderTakesIt) {
    openSheet();
    chooseKind("Link");
    replaceText("urlField", "example.org");
    ASSERT_TRUE(item("urlField")->hasActiveFocus());

    // While recording, Escape is the key recorded, not the end of the sheet.
    click(recordButton("triggerRecorder"));
    // pressKey() supplies the scan code for the recorder. Evdev code 1 is recorded as key code 53.
    pressKey(evdevEscape, Qt::Key_Escape);
    EXPECT_EQ(cancels->count(), 0);
    EXPECT_EQ(editor->triggerValue(), keyTrigger(53));
    EXPECT_EQ(text("recordText", find("triggerRecorder")), "Escape ⎋");

    // The recorder stopped at the first Escape, so this one reaches the sheet and the count goes
    // from 0 to 1.
    QTest::keyClick(view->window(), Qt::Key_Escape);
    core->settle();
    EXPECT_EQ(cancels->count(), 1);
    EXPECT_EQ(saves->count(), 0);
    EXPECT_TRUE(core->store().rules().empty());

    // A text field's focus does not keep Escape from the sheet.
    view.reset();
    editor.reset();
    openSheet();
    chooseKind("Text");
    typeInto("textField", "Hello");
    QTest::keyClick(view->window(), Qt::Key_Escape);
    core->settle();
    EXPECT_EQ(cancels->count(), 1);
    EXPECT_TRUE(core->store().rules().empty());
}

TEST_F(RuleEditorSheetTest, ReturnSavesOnlyWhileTheRuleCanBeSaved) {
    openSheet();
    chooseKind("Link");
    // These words do not make a rule that can be saved, so Return must do as little as the
    // disabled button.
    replaceText("urlField", "plain words");
    EXPECT_FALSE(isEnabled("saveButton"));
    QTest::keyClick(view->window(), Qt::Key_Return);
    core->settle();
    EXPECT_EQ(saves->count(), 0);
    // The preview follows every keystroke.
    replaceText("urlField", "https://www.example.org/a");
    EXPECT_EQ(text("keycapText", item("previewTarget")), "example.org");
    ASSERT_TRUE(isEnabled("saveButton"));
    // Return from inside the field saves.
    QTest::keyClick(view->window(), Qt::Key_Return);
    core->settle();
    const QVariantMap saved = savedRule();
    const MappingRule* stored = storedRule(saved);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->action,
              (MappingAction{MappingAction::OpenURLOrFile{"https://www.example.org/a"}}));

    // In a multi-line editor Return is a line break, not Save.
    view.reset();
    editor.reset();
    openSheet();
    chooseKind("Text");
    typeInto("textField", "a");
    QTest::keyClick(view->window(), Qt::Key_Return);
    typeKeys("b");
    core->settle();
    EXPECT_EQ(saves->count(), 0);
    EXPECT_EQ(editor->snippetText(), "a\nb");
}

TEST_F(RuleEditorSheetTest, TheReservedShortcutDisablesSaveAndHidesTheOptions) {
    openSheet();
    EXPECT_EQ(item("reservedShortcutText"), nullptr);
    // Asserted while the trigger is still harmless, so that its absence further down is known to
    // come from the reserved shortcut.
    ASSERT_NE(item("optionsButton"), nullptr);

    openPicker("triggerRecorder");
    for (const char* chip : {"⌃", "⌥", "⌘"}) {
        click(item(QStringLiteral("modifierChip:") + QString::fromUtf8(chip)));
    }
    closePicker("triggerRecorder");
    // The three chips outlast the closed list, so adding Escape, key code 53, completes the
    // reserved combination.
    pickKey("triggerRecorder", "Escape", 53);
    ASSERT_EQ(editor->triggerValue(),
              keyTrigger(53, ModifierMask::control | ModifierMask::option | ModifierMask::command));

    EXPECT_EQ(text("reservedShortcutText"), "⌃⌥⌘⎋ is reserved for pause");
    EXPECT_EQ(item("optionsButton"), nullptr);
    EXPECT_FALSE(isEnabled("saveButton"));
    // Both ways to save are tried, the button and the key, before the count is checked.
    click(item("saveButton"));
    QTest::keyClick(view->window(), Qt::Key_Return);
    core->settle();
    EXPECT_EQ(saves->count(), 0);

    // Shift as well changes nothing.
    openPicker("triggerRecorder");
    // Shift joins the other three, yet the message still names the shortcut without it, so the
    // combination counts as reserved with or without Shift.
    click(item(QStringLiteral("modifierChip:⇧")));
    closePicker("triggerRecorder");
    EXPECT_EQ(text("reservedShortcutText"), "⌃⌥⌘⎋ is reserved for pause");
    EXPECT_FALSE(isEnabled("saveButton"));
    EXPECT_TRUE(core->store().rules().empty());
}

TEST_F(RuleEditorSheetTest, KeysAreNamedAsLinuxDoesUntilModifierSymbolsAreShown) {
    // openSheet() reads this, so it has to be set before the call.
    modifierSymbols = false;
    openSheet();
    openPicker("triggerRecorder");
    for (const char* chip : {"Ctrl", "Alt", "Super"}) {
        click(item(QStringLiteral("modifierChip:") + QString::fromUtf8(chip)));
    }
    closePicker("triggerRecorder");
    // The filter is "Esc" here and "Escape" in the glyph form, since the key goes by a different
    // name in each.
    pickKey("triggerRecorder", "Esc", 53);
    EXPECT_EQ(text("recordText", find("triggerRecorder")), "Ctrl+Alt+Super+Esc");
    EXPECT_EQ(text("reservedShortcutText"), "Ctrl+Alt+Super+Esc is reserved for pause");
    EXPECT_EQ(text("keycapText", item("previewTrigger")), "Ctrl+Alt+Super+Esc");
    chooseKind("Mouse");
    EXPECT_EQ(text("mouseModChip:control"), "Ctrl");
    EXPECT_EQ(text("mouseModChip:command"), "Super");

    // The setting changes every shown text at once, with the sheet open.
    core->app()->setShowModifierSymbols(true);
    core->settle();
    // The recorder and the preview show the key as "Escape ⎋", while the reserved message uses the
    // glyph alone.
    EXPECT_EQ(text("recordText", find("triggerRecorder")), "⌃⌥⌘Escape ⎋");
    EXPECT_EQ(text("reservedShortcutText"), "⌃⌥⌘⎋ is reserved for pause");
    EXPECT_EQ(text("keycapText", item("previewTrigger")), "⌃⌥⌘Escape ⎋");
    EXPECT_EQ(text("mouseModChip:control"), "⌃");
    EXPECT_EQ(text("mouseModChip:command"), "⌘");
}

TEST_F(RuleEditorSheetTest, APlainLeftClickNeedsTheGuardsConfirmation) {
    openSheet();
    EXPECT_EQ(item("leftClickGuard"), nullptr);
    openPicker("triggerRecorder");
    click(item("kindSegment:Mouse"));
    // Row 0 is the left button; with no modifier chosen this is the plain click that the guard is
    // about.
    click(item("mouseRow:0"));
    closePicker("triggerRecorder");

    ASSERT_NE(item("leftClickGuard"), nullptr);
    EXPECT_EQ(text("leftClickConfirm"), "Allow remapping plain Left Click (⌃⌥⌘⎋ pauses anytime)");
    EXPECT_FALSE(isEnabled("saveButton"));
    click(item("leftClickConfirm"));
    EXPECT_TRUE(isEnabled("saveButton"));
    // The confirmation is a toggle, so a second click takes the permission back and Save is
    // disabled again.
    click(item("leftClickConfirm"));
    EXPECT_FALSE(isEnabled("saveButton"));

    // With a modifier the click needs no confirmation.
    openPicker("triggerRecorder");
    click(item(QStringLiteral("modifierChip:⇧")));
    closePicker("triggerRecorder");
    EXPECT_EQ(item("leftClickGuard"), nullptr);
    // The confirmation was switched off above, so it is the modifier alone that makes Save
    // available here.
    EXPECT_TRUE(isEnabled("saveButton"));
    // Return reaches the sheet again once the list is closed.
    QTest::keyClick(view->window(), Qt::Key_Return);
    core->settle();
    // Read before the view is reset, because the pointer belongs to the store of this sheet's
    // core.
    const MappingRule* shiftClick = storedRule(savedRule());
    ASSERT_NE(shiftClick, nullptr);
    EXPECT_EQ(shiftClick->trigger,
              InputTrigger::stored(TriggerInput::mouseButton(0), ModifierMask::shift));

    // A stored left-click rule opens confirmed and saves under its own id.
    const MappingRule stored =
        existingRule(InputTrigger::stored(TriggerInput::mouseButton(0), {}),
                     {MappingAction::RemapKey{8, ModifierMask::command}}, "Copy");
    view.reset();
    editor.reset();
    openSheet(stored);
    ASSERT_NE(item("leftClickGuard"), nullptr);
    EXPECT_TRUE(item("leftClickConfirm")->property("isOn").toBool());
    EXPECT_EQ(text("saveButton"), "Save");
    click(item("saveButton"));
    const QVariantMap saved = savedRule();
    EXPECT_EQ(saved.value("id").toString(), QString::fromStdString(stored.id.uuidString()));
    ASSERT_EQ(core->store().rules().size(), 1U);
    // The whole rule is compared, so opening and saving without a change must alter nothing, and
    // the single entry shows that it was replaced, not added.
    EXPECT_EQ(core->store().rules().front(), stored);
}

TEST_F(RuleEditorSheetTest, TheOptionsPopoverSetsTheNoteAndPassThrough) {
    openSheet();
    QObject* popover = find("optionsPopover");
    // The popover object exists while it is closed, so it can be found before the button is
    // clicked and its state followed from there.
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->property("opened").toBool());
    click(item("optionsButton"));
    ASSERT_TRUE(waitUntil([&] { return popover->property("opened").toBool(); }));
    EXPECT_TRUE(editor->showOptionsPopover());
    EXPECT_EQ(item("nameField")->property("placeholderText").toString(), "Optional note");
    EXPECT_EQ(text("passThroughToggle"), "Keep original key/click active too");

    // The note is stored without the blanks around it: "  Work  " becomes "Work".
    typeInto("nameField", "  Work  ");
    click(item("passThroughToggle"));
    EXPECT_TRUE(editor->passThroughOriginal());
    // Escape closes only the popover.
    QTest::keyClick(view->window(), Qt::Key_Escape);
    // Closing has to finish before Return is sent, or the popover could still have the keys.
    ASSERT_TRUE(waitUntil([&] { return !popover->property("opened").toBool(); }));
    EXPECT_FALSE(editor->showOptionsPopover());
    EXPECT_EQ(cancels->count(), 0);

    // The keys reach the sheet again once the popover is gone.
    QTest::keyClick(view->window(), Qt::Key_Return);
    core->settle();
    const MappingRule* stored = storedRule(savedRule());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, "Work");
    EXPECT_TRUE(stored->passThroughOriginal);
    // Neither trigger nor action was touched, so this is the action a new rule starts with: key 53
    // without modifiers.
    EXPECT_EQ(stored->action, (MappingAction{MappingAction::RemapKey{53, {}}}));
}

TEST_F(RuleEditorSheetTest, TheScopePillsAndChipsSetWhereTheRuleApplies) {
    openSheet();
    QObject* popover = find("optionsPopover");
    ASSERT_NE(popover, nullptr);
    click(item("optionsButton"));
    ASSERT_TRUE(waitUntil([&] { return popover->property("opened").toBool(); }));
    EXPECT_EQ(item("scopeApplications"), nullptr);

    click(item("scopePill:only"));
    EXPECT_EQ(editor->scopeKind(), "only");
    // "only" with an empty list would apply nowhere, so the sheet shows a hint and the rule cannot
    // be saved until an application is added.
    ASSERT_NE(item("scopeHint"), nullptr);
    EXPECT_FALSE(editor->canSave());

    // Added through the model, since this test is about how the sheet shows and removes
    // applications.
    editor->addScopeApplication("firefox");
    editor->addScopeApplication("org.gnome.Terminal");
    core->settle();
    EXPECT_EQ(item("scopeHint"), nullptr);
    // Clicking an application's chip removes it, so of the two only org.gnome.Terminal is left.
    click(item("scopeApp:firefox"));
    EXPECT_EQ(editor->scopeApplications(), QStringList{"org.gnome.Terminal"});

    click(item("scopePill:except"));
    EXPECT_EQ(editor->scopeKind(), "except");
    click(item("scopePill:everywhere"));
    EXPECT_EQ(editor->scopeKind(), "everywhere");
    EXPECT_EQ(item("scopeApplications"), nullptr);
}

TEST_F(RuleEditorSheetTest, EditingShowsTheRuleAndKindsKeepTheirValues) {
    const MappingRule stored =
        existingRule(keyTrigger(17, ModifierMask::command),
                     {MappingAction::RunShellCommand{"date +%H:%M"}}, "Clock → time");
    openSheet(stored);
    EXPECT_EQ(text("saveButton"), "Save");
    EXPECT_EQ(text("recordText", find("triggerRecorder")), "⌘T");
    EXPECT_EQ(text("keycapText", item("previewTrigger")), "⌘T");
    EXPECT_EQ(text("keycapText", item("previewTarget")), "date +%H:%M");
    // The text is read from the inner editor, whose name ends in "Edit", while typing goes through
    // a click on the outer field.
    EXPECT_EQ(text("shellCommandFieldEdit"), "date +%H:%M");
    EXPECT_TRUE(item("kindPill:Script")->property("selected").toBool());
    EXPECT_EQ(text("shellHint"), editor->shellHint());
    EXPECT_TRUE(text("shellHint").startsWith("Runs via "));

    // Values typed in one kind are there again after visiting another.
    chooseKind("Text");
    typeInto("textField", "later");
    chooseKind("Script");
    EXPECT_EQ(text("shellCommandFieldEdit"), "date +%H:%M");
    chooseKind("Text");
    EXPECT_EQ(text("textFieldEdit"), "later");
    EXPECT_EQ(text("keycapText", item("previewTarget")), "“later”");

    // The stored rule is enabled, so one click turns it off. The kind shown at this moment is
    // Text, and that decides which of the two kept values becomes the action.
    click(item("enabledSwitch"));
    click(item("saveButton"));
    ASSERT_EQ(core->store().rules().size(), 1U);
    const MappingRule& saved = core->store().rules().front();
    // Editing keeps the identity and creation time of the rule even though its action has changed
    // kind.
    EXPECT_EQ(saved.id, stored.id);
    EXPECT_EQ(saved.createdAt, stored.createdAt);
    // The rule was opened with the name "Clock → time" and nobody edited the note, yet saving
    // clears it: a name with the arrow is not kept as a note.
    EXPECT_EQ(saved.name, "") << "a name holding the arrow is kept";
    EXPECT_FALSE(saved.isEnabled);
    EXPECT_EQ(saved.action, (MappingAction{MappingAction::TypeText{"later"}}));
}

// Closing the sheet ends what a recorder started: the window listening, and the engine's capture.
TEST_F(RuleEditorSheetTest, ClosingStopsTheRecorders) {
    openSheet();
    click(recordButton("triggerRecorder"));
    ASSERT_TRUE(isRecording("triggerRecorder"));
    click(item("cancelButton"));
    EXPECT_EQ(cancels->count(), 1);
    // The test keeps the view alive after the cancel signal, so the recorder can still be asked
    // for its state.
    EXPECT_FALSE(isRecording("triggerRecorder"));

    // With the tap running the recorder captures through the engine.
    view.reset();
    editor.reset();
    // The empty options take the place of the default that leaves accessibility out, so this sheet
    // can have a running tap.
    openSheet(existingRule(keyTrigger(5), {MappingAction::RemapKey{8, {}}}), {});
    ASSERT_TRUE(waitUntil([&] { return core->env().engine().isTapActive(); }));
    // Taken once the tap is active and before recording starts: it is the mask for the rules
    // alone, the value to return to when the capture ends.
    const uint64_t rulesMask = core->env().engine().currentMask();
    click(recordButton("targetRecorder"));
    ASSERT_TRUE(isRecording("targetRecorder"));
    ASSERT_TRUE(waitUntil([&] { return core->env().engine().currentMask() != rulesMask; }))
        << "no engine capture started";
    // Save is clicked while the target recorder is still listening, so saving has to end the
    // capture just as cancelling ends the recording above.
    click(item("saveButton"));
    EXPECT_EQ(saves->count(), 1);
    EXPECT_FALSE(isRecording("targetRecorder"));
    EXPECT_TRUE(waitUntil([&] { return core->env().engine().currentMask() == rulesMask; }))
        << "the capture outlived the sheet";
}

TEST_F(RuleEditorSheetTest, TheRecorderRecordsAModifierAloneAndTheEngineCapture) {
    openSheet();
    click(recordButton("triggerRecorder"));
    // The press carries no modifier and the release carries Alt, as the state was just before each
    // event. The result is the key itself, code 58, with no modifier added.
    sendKey(QEvent::KeyPress, evdevLeftAlt, Qt::Key_Alt, Qt::NoModifier);
    sendKey(QEvent::KeyRelease, evdevLeftAlt, Qt::Key_Alt, Qt::AltModifier);
    core->settle();
    EXPECT_EQ(editor->triggerValue(), keyTrigger(58));
    EXPECT_EQ(text("keycapText", item("previewTrigger")), "Left ⌥");

    // Through the engine: a key pressed anywhere on the desktop.
    view.reset();
    editor.reset();
    openSheet(existingRule(keyTrigger(5), {MappingAction::RemapKey{8, {}}}), {});
    ASSERT_TRUE(waitUntil([&] { return core->env().engine().isTapActive(); }));
    click(recordButton("triggerRecorder"));
    ASSERT_TRUE(waitUntil([&] { return core->env().engine().currentMask() != 0; }));
    // This event enters through the core's input and not the window, so only the engine's capture
    // can bring it to the recorder.
    PlatformEvent down;
    down.type = EventType::keyDown;
    down.flags = 0x100000 | 0x20000; // Command and Shift held
    down.setField(EventField::keyboardEventKeycode, 21);
    core->input().inject(down);
    // The key travels through the engine, so the end of the recording is awaited before the
    // trigger is read.
    ASSERT_TRUE(waitUntil([&] { return !isRecording("triggerRecorder"); }));
    EXPECT_EQ(editor->triggerValue(), keyTrigger(21, ModifierMask::shift | ModifierMask::command));
    // Key code 21 is shown as "4", with shift before command whatever the order of the flags.
    EXPECT_EQ(text("recordText", find("triggerRecorder")), "⇧⌘4");
}

// The choosers start where the editor says and hand their choice to it.
TEST_F(RuleEditorSheetTest, TheChoosersStartWhereExpectedAndTheirChoiceReachesTheEditor) {
    openSheet();
    // The entry is a real file in the core's folder, because its application name has to be read
    // from its contents; openSheet() must have made the core by then.
    const QString entry = core->folder() + QStringLiteral("/org.example.Abacus.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Abacus\nExec=sh\n");
    // Closing writes out the buffered text, so the name is on disk before the chooser hands over
    // the path.
    file.close();

    chooseKind("App");
    QObject* apps = find("appChooser");
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(apps->property("title").toString(), "Choose Application");
    EXPECT_EQ(apps->property("currentFolder").toUrl(),
              QUrl::fromLocalFile("/usr/share/applications"));
    EXPECT_TRUE(apps->property("nameFilters").toStringList().join(' ').contains("*.desktop"));
    choose(apps, entry);
    EXPECT_EQ(editor->appPath(), entry);
    // The name comes from the entry's Name line, not from the file name
    // org.example.Abacus.desktop.
    EXPECT_EQ(text("appName"), "Abacus");
    EXPECT_EQ(text("keycapText", item("previewTarget")), "Abacus");

    chooseKind("Link");
    QObject* files = find("fileChooser");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->property("title").toString(), "Choose File or Folder");
    // The same file chosen as a link gives another result: the field gets the plain path without a
    // file scheme, and the preview shows its last part instead of the application's name.
    choose(files, entry);
    EXPECT_EQ(text("urlField"), entry);
    EXPECT_EQ(text("keycapText", item("previewTarget")), "org.example.Abacus.desktop");
}

} // namespace
} // namespace brindlewave::uitest
