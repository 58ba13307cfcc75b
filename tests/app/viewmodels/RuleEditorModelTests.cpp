/*
 * Tests the model behind the rule editor: which values open from a rule, what blocks saving, and
 * what rule results. Most tests use the fixture's editor(), which loads an existing rule if there
 * is one and collects saved rules in savedRules; tests that build a RuleEditorModel directly let
 * it save to the store. The usual path sets a kind and its fields, asks canSave(), then compares
 * the rule from saveOnce() with an expected value. A fake desktop answers questions about files,
 * icons and running applications, so those answers do not depend on the machine.
 */
#include "ViewModelTestSupport.h"
#include "support/DesktopApplications.h"
#include "viewmodels/RuleEditorModel.h"

#include <QSignalSpy>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using testing::CoreOnQtTest;
using testing::namedRule;

constexpr int waitLimitMs = 20000; // a bound for waiting only, never an expectation

// The trigger of a new, untouched editor. The next constant is the key that such a rule sends.
const InputTrigger f12(TriggerInput::key(111), {});
const InputTrigger escape(TriggerInput::key(53), {});
const InputTrigger leftClick(TriggerInput::mouseButton(0), {});
// With Escape these three make up the shortcut that a rule may not take, whether or not further
// modifiers are held.
const ModifierMask controlOptionCommand{ModifierMask::control, ModifierMask::option,
                                        ModifierMask::command};

// Desktop services whose running applications the test sets.
class FakeDesktop final : public DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return true; }
    // Decides by prefix without looking at the disk, so a test picks a path under /usr/ to have a
    // file that exists and another place to have one that does not.
    bool fileExists(const std::string& path) override { return path.starts_with("/usr/"); }
    std::vector<RunningApplication> runningApplications() override { return running; }
    std::string iconNameForFile(const std::string& path) override {
        return path.ends_with(".desktop") ? "accessories-calculator" : "text-x-generic";
    }

    // Filled by a test before it asks the model to refresh, because the list is read in the
    // background from then on.
    std::vector<RunningApplication> running;
};

class RuleEditorTest : public CoreOnQtTest {
protected:
    // The editor's texts below are in the glyph form; KeyNameStylesInTheViews covers the Linux
    // names.
    RuleEditorTest() {
        // Chosen before the core starts and before an editor exists, so the texts are in one style
        // from the beginning.
        useModifierSymbols();
        writeRules({}, true);
        start();
    }

    // An editor whose saved rules are collected here, not stored.
    std::unique_ptr<RuleEditorModel> editor(std::optional<MappingRule> existing = std::nullopt) {
        // The callback replaces storing, so the store stays empty however often such an editor
        // saves. Building the model does not load the rule; populateFromExisting() does, and
        // without it an existing rule would open with the defaults.
        auto model = std::make_unique<RuleEditorModel>(app.get(), fakeDesktop, std::move(existing));
        model->setOnSave([this](const MappingRule& rule) { savedRules.push_back(rule); });
        model->populateFromExisting();
        return model;
    }

    // Saves and returns the one rule handed on.
    MappingRule saveOnce(RuleEditorModel& model) {
        // Emptied first, so saves made earlier in the same test do not count towards the one
        // expected here.
        savedRules.clear();
        EXPECT_TRUE(model.save());
        EXPECT_EQ(savedRules.size(), 1u);
        return savedRules.empty() ? namedRule("nothing saved", false, 0) : savedRules.front();
    }

    std::shared_ptr<FakeDesktop> fakeDesktop = std::make_shared<FakeDesktop>();
    std::vector<MappingRule> savedRules;
};

TEST_F(RuleEditorTest, ANewRuleSavedAtOnceRemapsF12ToEscapeAndIsStored) {
    // Built without the fixture's callback, so save() goes all the way to the store.
    RuleEditorModel model(app.get(), fakeDesktop);
    model.populateFromExisting(); // nothing to load
    QSignalSpy saved(&model, &RuleEditorModel::saved);
    QSignalSpy closing(&model, &RuleEditorModel::closeRequested);
    EXPECT_EQ(model.saveButtonTitle(), "Add");
    EXPECT_EQ(model.kind(), "Key");
    EXPECT_EQ(model.triggerDisplay(), "F12");
    EXPECT_EQ(model.previewTargetText(), "Escape ⎋");
    ASSERT_TRUE(model.canSave());

    // The creation time cannot be predicted, so it is enclosed between a reading taken before the
    // save and one taken after it.
    const Date before = Date::now();
    ASSERT_TRUE(model.save());
    settle();

    ASSERT_EQ(store().rules().size(), 1u);
    const MappingRule& rule = store().rules().front();
    EXPECT_EQ(rule.trigger, f12);
    EXPECT_EQ(rule.action, (MappingAction{MappingAction::RemapKey{53, {}}}));
    EXPECT_TRUE(rule.isEnabled);
    EXPECT_FALSE(rule.passThroughOriginal);
    EXPECT_EQ(rule.name, "");
    EXPECT_NE(rule.id, Uuid());
    EXPECT_GE(rule.createdAt.secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    EXPECT_LE(rule.createdAt.secondsSinceReferenceDate, Date::now().secondsSinceReferenceDate);

    ASSERT_EQ(saved.count(), 1);
    // The first front() is the first signal and the second its first argument: the saved rule as a
    // nested map, with the action's fields under the name of its kind.
    const QVariantMap map = saved.front().front().toMap();
    EXPECT_EQ(map.value("id").toString().toStdString(), rule.id.uuidString());
    EXPECT_EQ(map.value("action").toMap().value("remapKey").toMap().value("keyCode").toInt(), 53);
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(app->ruleCount(), 1);
}

TEST_F(RuleEditorTest, EditingKeepsIdentityAndCreationTimeAndReplacesTheStoredRule) {
    const MappingRule original =
        namedRule("Copy", true, 86400, {MappingAction::RemapKey{8, ModifierMask::command}});
    // The original has to be in the store already, so that saving finds the same id and replaces
    // the rule; the size check below would otherwise see 2.
    store().addRule(original);
    RuleEditorModel model(app.get(), fakeDesktop, original);
    model.populateFromExisting();
    EXPECT_EQ(model.saveButtonTitle(), "Save");
    EXPECT_EQ(model.previewTargetText(), "⌘C");

    model.setName("Paste");
    model.setTargetKeyTrigger(InputTrigger(TriggerInput::key(9), ModifierMask::command));
    ASSERT_TRUE(model.save());

    ASSERT_EQ(store().rules().size(), 1u);
    const MappingRule& rule = store().rules().front();
    // Identity and creation time come from the original, while the name and the action come from
    // the edited fields.
    EXPECT_EQ(rule.id, original.id);
    EXPECT_EQ(rule.createdAt, original.createdAt);
    EXPECT_EQ(rule.name, "Paste");
    EXPECT_EQ(rule.action, (MappingAction{MappingAction::RemapKey{9, ModifierMask::command}}));
}

TEST_F(RuleEditorTest, EveryStoredActionOpensOnItsKindAndSavesUnchanged) {
    // The texts include leading blanks and line breaks, so a trim of shell commands or typed text
    // shows up as a difference. Typed text and key macros share the kind "Text", and the editor
    // has to remember which of the two it opened.
    const std::vector<std::pair<MappingAction, QString>> cases = {
        {{MappingAction::RemapKey{8, ModifierMask::command}}, "Key"},
        {{MappingAction::RemapMouseButton{3, ModifierMask::shift}}, "Mouse"},
        {{MappingAction::LaunchApp{"/opt/editor/editor", "Editor"}}, "App"},
        {{MappingAction::RunShellCommand{"echo hi\n"}}, "Script"},
        {{MappingAction::RunShellCommand{"notify-send tick", true}}, "Script"},
        {{MappingAction::OpenURLOrFile{"~/Downloads"}}, "Link"},
        {{MappingAction::TypeText{"  hello\n"}}, "Text"},
        {{MappingAction::KeyMacro{{MacroStep(Uuid::random(), 0, {}, 35),
                                   MacroStep(Uuid::random(), 1, ModifierMask::shift, 200)}}},
         "Text"},
    };
    for (const auto& [action, kind] : cases) {
        SCOPED_TRACE(action.summary());
        // The fields around the action differ from a new rule's defaults too: switched off,
        // passing the original through, and triggered by a scroll. Comparing whole rules then
        // catches any field that the editor forgets to carry over.
        auto rule = namedRule(
            "Note", false, 1000, action,
            InputTrigger(TriggerInput::scrollWheel(ScrollDirection::left), ModifierMask::option));
        rule.passThroughOriginal = true;
        const auto model = editor(rule);
        EXPECT_EQ(model->kind(), kind);
        EXPECT_EQ(saveOnce(*model), rule);
    }
}

TEST_F(RuleEditorTest, TheReservedShortcutBlocksSavingWhateverElseIsHeld) {
    struct Case {
        ModifierMask modifiers;
        bool isReserved;
    };
    // The check asks whether the three modifiers are contained in the mask, not whether the mask
    // equals them. Adding Shift stays reserved, while Control, Option and Shift lack Command and
    // are free.
    const std::vector<Case> cases = {
        {controlOptionCommand, true},
        {controlOptionCommand | ModifierMask::shift, true},
        {{ModifierMask::control, ModifierMask::option}, false},
        {{ModifierMask::control, ModifierMask::option, ModifierMask::shift}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifiers.symbolsString());
        const auto model = editor();
        model->setName("kept");
        model->setTrigger(InputTrigger(TriggerInput::key(53), c.modifiers));
        EXPECT_EQ(model->isReservedShortcut(), c.isReserved);
        EXPECT_EQ(model->canSave(), !c.isReserved);
        // save() refuses by itself and hands nothing on, so the block does not depend on a caller
        // asking canSave() first.
        EXPECT_EQ(model->save(), !c.isReserved);
        EXPECT_EQ(savedRules.size(), c.isReserved ? 0u : 1u);
        EXPECT_EQ(model->name(), "kept"); // the note stays while it cannot be reached
        // Each round has a new editor, but the list belongs to the fixture and is shared by the
        // rounds.
        savedRules.clear();
    }
    EXPECT_EQ(RuleEditorModel::reservedShortcutText(), "⌃⌥⌘⎋ is reserved for pause");
}

TEST_F(RuleEditorTest, APlainLeftClickNeedsConfirmationAndAStoredOneOpensConfirmed) {
    const auto model = editor();
    // A plain left click as trigger would take over ordinary clicking, so it stays blocked until
    // it is confirmed explicitly.
    model->setTrigger(leftClick);
    EXPECT_TRUE(model->showsLeftClickGuard());
    EXPECT_FALSE(model->canSave());
    EXPECT_FALSE(model->save());
    model->setConfirmedLeftClickOverride(true);
    EXPECT_TRUE(model->canSave());

    const auto withModifier = editor();
    // A modifier makes it a different trigger from the plain click, so no confirmation is needed.
    withModifier->setTrigger(InputTrigger(TriggerInput::mouseButton(0), ModifierMask::command));
    EXPECT_FALSE(withModifier->showsLeftClickGuard());
    EXPECT_TRUE(withModifier->canSave());

    // A rule that was stored with this trigger counts as confirmed when it is loaded, so editing
    // its other fields does not ask again.
    const auto stored = editor(namedRule("", true, 0, {MappingAction::RemapKey{8, {}}}, leftClick));
    EXPECT_TRUE(stored->confirmedLeftClickOverride());
    EXPECT_TRUE(stored->canSave());

    const auto rightClick = editor(namedRule("", true, 0, {MappingAction::RemapKey{8, {}}},
                                             InputTrigger(TriggerInput::mouseButton(1), {})));
    EXPECT_FALSE(rightClick->confirmedLeftClickOverride());
    rightClick->setTrigger(leftClick); // changed to a left click while editing: asks again
    EXPECT_FALSE(rightClick->canSave());
}

TEST_F(RuleEditorTest, NamesAreTrimmedAndANameWithTheArrowIsNeverKept) {
    // Trimming happens on saving, and inner blanks stay. A name that contains the arrow anywhere
    // is dropped whole, not cut at the arrow.
    const std::vector<std::pair<QString, std::string>> cases = {
        {"  Launcher  ", "Launcher"},
        {"\n\tTwo words \n", "Two words"},
        {"F12 → Escape", ""},
        {"→", ""},
        {"   ", ""},
        {"Café ☕", "Café ☕"},
    };
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed.toStdString());
        const auto model = editor();
        model->setName(typed);
        EXPECT_EQ(saveOnce(*model).name, stored);
    }

    // The arrow rule applies on loading too, so an old name of that form opens as empty.
    const auto arrowed = editor(namedRule("A → B", true, 0));
    EXPECT_EQ(arrowed->name(), "");
    const auto spaced = editor(namedRule("  spaced  ", true, 0));
    EXPECT_EQ(spaced->name(), "  spaced  "); // as stored; trimmed again on saving
}

TEST_F(RuleEditorTest, TextAndKeySequenceRulesNeedTheirOwnContent) {
    struct Case {
        const char* what;
        bool useKeySequence;
        QString snippet;
        int steps;
        bool canSave;
    };
    // Text to type is not trimmed before the check, so a single space is content, unlike a name.
    // For a sequence the steps count and the snippet does not: "hello" without steps cannot be
    // saved.
    const std::vector<Case> cases = {
        {"empty snippet", false, "", 0, false},
        {"a single space", false, " ", 0, true},
        {"a line break", false, "\n", 0, true},
        {"a sequence without steps", true, "hello", 0, false},
        {"a sequence with a step", true, "", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto model = editor();
        model->setKind("Text");
        model->setSnippetText(c.snippet);
        // The step added is the editor's preset next key, so its contents do not matter here, just
        // its presence.
        for (int i = 0; i < c.steps; ++i) {
            model->addMacroStep();
        }
        model->setUseKeySequence(c.useKeySequence);
        EXPECT_EQ(model->canSave(), c.canSave);
    }

    const auto model = editor();
    model->setKind("Text");
    // Fills both forms and ends on plain text. The form that is selected at saving decides the
    // action, and the other one's values are left out of the rule.
    model->setUseKeySequence(true);
    model->addMacroStep();
    model->setSnippetText("typed");
    model->setUseKeySequence(false);
    EXPECT_EQ(saveOnce(*model).action, (MappingAction{MappingAction::TypeText{"typed"}}));
    EXPECT_EQ(model->macroStepValues().size(), 1u); // kept in the editor, not stored
}

TEST_F(RuleEditorTest, SwitchingKindsAndBackKeepsEveryKindsValues) {
    const auto model = editor();
    model->setTargetKeyTrigger(InputTrigger(TriggerInput::key(0), ModifierMask::shift));
    model->setKind("Mouse");
    model->setTargetMouseButton(4);
    // Modifiers are toggled by flag, and 8 is Command, as the expected mouse action below shows.
    model->toggleTargetMouseModifier(8);
    model->setKind("App");
    // Not a desktop entry, so there is no name to read, and the last part of the path serves as
    // the name.
    model->chooseApplication("/opt/tools/run-me");
    model->setKind("Link");
    model->setUrlOrFileTarget(" example.org ");
    model->setKind("Text");
    model->setSnippetText("snippet");
    model->setKind("Script");
    model->setShellCommand("date");
    model->setKind("Nonsense"); // not a kind: ignored
    EXPECT_EQ(model->kind(), "Script");

    // Walks through the kinds in another order than they were filled in, so a value that one kind
    // overwrites in another would be noticed. The blanks around example.org are removed when the
    // action is built, not when the text is typed.
    const std::vector<std::pair<QString, MappingAction>> expected = {
        {"Key", {MappingAction::RemapKey{0, ModifierMask::shift}}},
        {"Mouse", {MappingAction::RemapMouseButton{4, ModifierMask::command}}},
        {"App", {MappingAction::LaunchApp{"/opt/tools/run-me", "run-me"}}},
        {"Link", {MappingAction::OpenURLOrFile{"example.org"}}},
        {"Text", {MappingAction::TypeText{"snippet"}}},
        {"Script", {MappingAction::RunShellCommand{"date"}}},
    };
    for (const auto& [kind, action] : expected) {
        SCOPED_TRACE(kind.toStdString());
        model->setKind(kind);
        EXPECT_EQ(model->buildAction(), action);
        // The preview in the editor must be the same text that the finished action gives for
        // itself.
        EXPECT_EQ(model->previewTargetText().toStdString(), action.conciseTargetDisplay().text);
    }
}

TEST_F(RuleEditorTest, LinkTargetsResolveOrBlockSavingAndAreStoredTrimmed) {
    struct Case {
        QString typed;
        bool canSave;
        std::string stored;
    };
    // Words with a dot but also a space, "two words.com", are not accepted as a host, and "nodot"
    // has neither dot nor scheme. A path may contain spaces: "/tmp/a file.txt" is kept as typed.
    const std::vector<Case> cases = {
        {"plain words", false, ""},
        {"nodot", false, ""},
        {"", false, ""},
        {" \n ", false, ""},
        {"example.com", true, "example.com"}, // the scheme is added when opened, not stored
        {"  example.com/path\n", true, "example.com/path"},
        {"two words.com", false, ""},
        {"mailto:someone", true, "mailto:someone"},
        {"~/Downloads", true, "~/Downloads"},
        {"/tmp/a file.txt", true, "/tmp/a file.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const auto model = editor();
        model->setKind("Link");
        model->setUrlOrFileTarget(c.typed);
        EXPECT_EQ(model->canSave(), c.canSave);
        // A refused target yields no rule, so its stored text is an empty placeholder and is not
        // compared.
        if (c.canSave) {
            EXPECT_EQ(saveOnce(*model).action,
                      (MappingAction{MappingAction::OpenURLOrFile{c.stored}}));
        }
    }
}

TEST_F(RuleEditorTest, HiddenControlCharactersBlockSavingWhatRunsOrOpens) {
    // Saved, such a rule would make the rules file unreadable at the next start.
    const QString nul = QString(QChar(0));
    // The control character, not the Escape key; it hides the trigger constant of the same name
    // within this test.
    const QString escape = QString(QChar(0x1b));
    for (const char* kind : {"Script", "App", "Link"}) {
        // The ordinary text is accepted by all three kinds, so a refusal can only come from the
        // added character. One is placed inside the text and one at its start, so the whole text
        // has to be searched.
        for (const auto& [text, canSave] :
             std::vector<std::pair<QString, bool>>{{"example.com/a", true},
                                                   {"example.com/a" + nul + "b", false},
                                                   {escape + "example.com", false}}) {
            SCOPED_TRACE(std::string(kind) + " " + text.toStdString());
            const auto model = editor();
            model->setKind(kind);
            // The same text goes into all three fields, and the kind selected above decides which
            // of them is checked.
            model->setShellCommand(text);
            model->setAppPath(text);
            model->setUrlOrFileTarget(text);
            EXPECT_EQ(model->canSave(), canSave);
            EXPECT_EQ(model->save(), canSave);
        }
    }
}

TEST_F(RuleEditorTest, AddAppendsTheNextKeyEachTimeAndIgnoresAMouseButton) {
    const auto model = editor();
    QSignalSpy steps(model.get(), &RuleEditorModel::macroStepsChanged);
    model->addMacroStep();
    model->addMacroStep();
    // A sequence consists of keys. The button and the scroll direction can be set as the next
    // trigger, but adding them leaves the steps unchanged and sends no signal, so the count stays
    // at 2.
    model->setNextMacroTrigger(InputTrigger(TriggerInput::mouseButton(1), {}));
    model->addMacroStep();
    model->setNextMacroTrigger(InputTrigger(TriggerInput::scrollWheel(ScrollDirection::up), {}));
    model->addMacroStep();

    const auto& added = model->macroStepValues();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(steps.count(), 2);
    for (const auto& step : added) {
        EXPECT_EQ(step.keyCode, 8);
        EXPECT_EQ(step.modifiers, ModifierMask::command);
        EXPECT_EQ(step.delayAfterMs, 35);
    }
    // Two equal steps can be told apart by id alone, which is what lets the removal below take out
    // one of them and not both.
    EXPECT_NE(added[0].id, added[1].id);
    EXPECT_EQ(model->macroSteps().front().toMap().value("display").toString(), "⌘C");

    model->removeMacroStep(QString::fromStdString(added[0].id.uuidString()));
    ASSERT_EQ(model->macroStepValues().size(), 1u);
}

TEST_F(RuleEditorTest, AShellTestShowsTheExitCodeOrTheTrimmedOutput) {
    struct Case {
        QString command;
        QString shown;
    };
    // The second command prints a blank line, then "  first", "second" and "third  " with empty
    // lines after them. Only the outer blanks go, so the three lines and their breaks remain.
    // Output that is blank after trimming falls back to the exit code, and text on the error
    // stream is shown in preference to exit code 1.
    const std::vector<Case> cases = {
        {"exit 3", "Done (exit 3)"},
        {"printf '  \\n  first\\nsecond\\nthird  \\n\\n'", "first\nsecond\nthird"},
        {"echo '   ' ; exit 0", "Done (exit 0)"},
        {"echo failed >&2; exit 1", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const auto model = editor();
        model->setShellCommand(c.command);
        EXPECT_EQ(model->testButtonTitle(), "Test");
        model->testShellCommand();
        // Checked before the event loop turns again, so these lines see the running state for
        // certain: no second test can be started and no output is shown yet.
        EXPECT_TRUE(model->isTestingShell());
        EXPECT_FALSE(model->canTestShell());
        EXPECT_EQ(model->testButtonTitle(), "Running…");
        EXPECT_FALSE(model->hasShellTestOutput());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTestingShell(); }, waitLimitMs));
        EXPECT_TRUE(model->hasShellTestOutput());
        EXPECT_EQ(model->shellTestOutput(), c.shown);
        EXPECT_TRUE(model->canTestShell());
    }
    EXPECT_TRUE(environment->activityLogger().entries().empty()); // a test is not a rule's action

    const auto blank = editor();
    // Just blanks and a line break count as no command.
    blank->setShellCommand(" \n");
    EXPECT_FALSE(blank->canTestShell());
}

TEST_F(RuleEditorTest, TheApplicationCardStartsOnTheCalculatorAndTakesChosenEntries) {
    const auto model = editor();
    model->setKind("App");
    const std::string calculator = desktop_applications::defaultCalculatorPath();
    EXPECT_EQ(model->appPath().toStdString(), calculator);
    // The calculator's entry is present on some machines and missing on others. Without it the
    // name falls back to a fixed word, so the expected value depends on what is installed.
    if (std::filesystem::exists(calculator)) {
        EXPECT_FALSE(model->appName().isEmpty()); // the entry's own name, in the user's language
    } else {
        EXPECT_EQ(model->appName(), "Calculator");
    }
    EXPECT_TRUE(model->canSave());

    const auto entry = folder.path() / "fancy-editor.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Fancy Editor\n"
                            "Exec=/bin/true\nIcon=fancy\n";
    // File dialogs hand over a file: URL. The model stores the plain path and takes the name from
    // the entry's Name field.
    model->chooseApplication(
        QUrl::fromLocalFile(QString::fromStdString(entry.string())).toString());
    EXPECT_EQ(model->appPath().toStdString(), entry.string());
    EXPECT_EQ(model->appName(), "Fancy Editor");

    model->chooseApplication(""); // cancelled
    EXPECT_EQ(model->appName(), "Fancy Editor");

    const auto broken = folder.path() / "broken-tool.desktop";
    // It has the right suffix but no readable entry inside, so the name comes from the file name
    // without ".desktop".
    std::ofstream(broken) << "not an entry\n";
    model->chooseApplication(QString::fromStdString(broken.string()));
    EXPECT_EQ(model->appName(), "broken-tool");

    EXPECT_EQ(model->appIconName(), ""); // not under /usr in the fake desktop: no file
    model->setAppPath("/usr/share/applications/x.desktop");
    EXPECT_TRUE(model->appExists());
    EXPECT_EQ(model->appIconName(), "accessories-calculator");

    model->setAppPath(" \n");
    EXPECT_FALSE(model->canSave());
}

TEST_F(RuleEditorTest, RunningApplicationsAreReadOffTheMainThreadAndCanBeChosen) {
    // The second application has no name and gets one from its file name. The third has no path,
    // so it could not be launched or identified by its entry, and it is left out: three reported,
    // two offered.
    fakeDesktop->running = {
        {"Files", "/usr/share/applications/org.gnome.Nautilus.desktop", "org.gnome.Nautilus"},
        {"", "/usr/share/applications/unnamed-tool.desktop", ""},
        {"No Entry", "", "x"},
    };
    const auto model = editor();
    QSignalSpy changed(model.get(), &RuleEditorModel::runningApplicationsChanged);
    model->refreshRunningApplications();
    // The refresh returns before the list is there, and the signal tells when it can be read.
    ASSERT_TRUE(changed.wait(waitLimitMs));

    const QVariantList running = model->runningApplications();
    ASSERT_EQ(running.size(), 2);
    EXPECT_EQ(running[0].toMap().value("iconName").toString(), "org.gnome.Nautilus");
    EXPECT_EQ(running[1].toMap().value("name").toString(), "unnamed-tool");

    // The index counts the rows that the model offers, not the applications that the desktop
    // reported.
    model->chooseRunningApplication(1);
    EXPECT_EQ(model->appPath(), "/usr/share/applications/unnamed-tool.desktop");
    EXPECT_EQ(model->appName(), "unnamed-tool");
    model->chooseRunningApplication(5); // out of range: nothing
    EXPECT_EQ(model->appName(), "unnamed-tool");
}

TEST_F(RuleEditorTest, EachScopeOpensAsStoredAndSavesUnchanged) {
    for (const RuleScope& scope :
         {RuleScope::everywhere(), RuleScope::only({"org.gnome.Terminal", "firefox"}),
          RuleScope::except({"org.gnome.TextEditor"})}) {
        SCOPED_TRACE(scope.summary());
        auto rule = namedRule("Note", true, 1000, {MappingAction::RemapKey{8, {}}});
        rule.scope = scope;
        const auto model = editor(rule);
        // std::ssize gives a signed size, which matches Qt's signed container sizes in the
        // comparison.
        EXPECT_EQ(model->scopeApplications().size(), std::ssize(scope.applications));
        EXPECT_EQ(saveOnce(*model), rule);
    }
}

TEST_F(RuleEditorTest, ALimitedScopeNeedsAnApplicationAndTakesIdsFromEntriesAndRunningOnes) {
    const auto model = editor();
    EXPECT_EQ(model->scopeKind(), "everywhere");
    EXPECT_FALSE(model->showsScopeHint());

    // Choosing a limited scope is allowed with an empty list, but saving is not, because such a
    // scope names no application to apply to or to leave out.
    for (const QString kind : {"only", "except"}) {
        SCOPED_TRACE(kind.toStdString());
        model->setScopeKind(kind);
        EXPECT_EQ(model->scopeKind(), kind);
        EXPECT_TRUE(model->showsScopeHint());
        EXPECT_FALSE(model->canSave());
        EXPECT_FALSE(model->save());
    }
    // Back to everywhere, an empty list is no obstacle.
    model->setScopeKind("everywhere");
    EXPECT_TRUE(model->canSave());

    model->setScopeKind("only");
    // The id is the file name without its folder and ".desktop", taken from a plain path here and
    // from a file: URL on the next line.
    model->addScopeApplicationFromPath("/usr/share/applications/org.gnome.Terminal.desktop");
    model->addScopeApplicationFromPath("file:///opt/apps/firefox.desktop");
    model->addScopeApplicationFromPath("");             // a cancelled chooser
    // Trimmed and compared without regard to letter case, it equals the first entry. The spelling
    // that was added first is kept.
    model->addScopeApplication(" org.gnome.terminal "); // already there, in another case
    EXPECT_EQ(model->scopeApplications(), (QStringList{"org.gnome.Terminal", "firefox"}));
    EXPECT_FALSE(model->showsScopeHint());

    // This application reports no id of its own, so the id is derived from the path of its entry,
    // as for a chosen file.
    fakeDesktop->running = {{"Files", "/usr/share/applications/org.gnome.Nautilus.desktop", ""}};
    QSignalSpy changed(model.get(), &RuleEditorModel::runningApplicationsChanged);
    model->refreshRunningApplications();
    ASSERT_TRUE(changed.wait(waitLimitMs));
    model->addRunningScopeApplication(0);
    model->addRunningScopeApplication(3); // out of range: nothing
    model->removeScopeApplication("firefox");
    EXPECT_EQ(model->scopeApplications(),
              (QStringList{"org.gnome.Terminal", "org.gnome.Nautilus"}));
    EXPECT_EQ(saveOnce(*model).scope,
              RuleScope::only({"org.gnome.Terminal", "org.gnome.Nautilus"}));

    // Taking away the last application brings the hint and the block back, so the check follows
    // the current list and not what was once added.
    model->removeScopeApplication("org.gnome.Terminal");
    model->removeScopeApplication("org.gnome.Nautilus");
    EXPECT_TRUE(model->showsScopeHint());
    EXPECT_FALSE(model->canSave());
}

TEST_F(RuleEditorTest, TheFileChooserFillsTheLinkTargetUnlessCancelled) {
    const auto model = editor();
    // The URL is decoded, so %20 becomes a blank in the stored path. A plain path, as further
    // down, is taken over unchanged, and an empty choice keeps the previous target.
    model->chooseFileOrFolder("file:///home/someone/My%20Notes");
    EXPECT_EQ(model->urlOrFileTarget(), "/home/someone/My Notes");
    model->chooseFileOrFolder("");
    EXPECT_EQ(model->urlOrFileTarget(), "/home/someone/My Notes");
    model->chooseFileOrFolder("/srv/data");
    EXPECT_EQ(model->urlOrFileTarget(), "/srv/data");
}

TEST_F(RuleEditorTest, TriggersWrittenAsMapsAreTakenAsGivenAndReadBackTheSame) {
    struct Case {
        QVariantMap written;
        InputTrigger expected;
    };
    // The modifiers are a sum of flags: 12 is Shift 4 plus Command 8. Where the map has none, as
    // in the scroll case, no modifier is held.
    const std::vector<Case> cases = {
        {{{"kind", "key"}, {"keyCode", 21}, {"modifiers", 12}},
         InputTrigger(TriggerInput::key(21), {ModifierMask::shift, ModifierMask::command})},
        // A stored rule's left Command with its own flag survives a trip through the view.
        {{{"kind", "key"}, {"keyCode", 55}, {"modifiers", 8}},
         InputTrigger::stored(TriggerInput::key(55), ModifierMask::command)},
        {{{"kind", "mouse"}, {"button", 4}, {"modifiers", 1}},
         InputTrigger(TriggerInput::mouseButton(4), ModifierMask::control)},
        {{{"kind", "scroll"}, {"direction", "right"}},
         InputTrigger(TriggerInput::scrollWheel(ScrollDirection::right), {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.displayString());
        const auto model = editor();
        QSignalSpy changed(model.get(), &RuleEditorModel::triggerChanged);
        // Uses the values as given. The normalising constructor would strip Command from key 55,
        // and opening and reading back a stored rule would then change it.
        model->setTriggerFromMap(c.written);
        EXPECT_EQ(model->triggerValue(), c.expected);
        model->setTriggerFromMap({}); // not a trigger: ignored
        model->setTriggerFromMap({{"kind", "scroll"}, {"direction", "sideways"}});
        model->setTriggerFromMap({{"kind", "key"}, {"keyCode", 70000}});
        model->setTriggerFromMap(model->trigger()); // the same value again: no signal
        EXPECT_EQ(model->triggerValue(), c.expected);
        // The first write is the one signal. Three maps that are not valid triggers and one that
        // repeats the current value add none.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(model->trigger().value("display").toString().toStdString(),
                  c.expected.displayString());
    }
}

TEST_F(RuleEditorTest, SavingAndCancellingEndACaptureInProgress) {
    for (const bool saving : {true, false}) {
        SCOPED_TRACE(saving ? "save" : "cancel");
        const auto model = editor();
        QSignalSpy closing(model.get(), &RuleEditorModel::closeRequested);
        // The handler does nothing, because the test is about the capture itself. Ending it is
        // left to the editor, and nothing else here stops it.
        environment->engine().startCapturingInput([](const InputTrigger&) {});
        settle();
        ASSERT_TRUE(environment->engine().hasTap()); // no rule: the tap runs for the capture
        if (saving) {
            EXPECT_TRUE(model->save());
        } else {
            model->cancel();
        }
        settle();
        // With no rules stored, the tap has no other reason to run, so its absence shows that the
        // capture has ended.
        EXPECT_FALSE(environment->engine().hasTap());
        EXPECT_EQ(closing.count(), 1);
    }
    // The list is shared by both rounds: saving added one rule and cancelling added none.
    EXPECT_EQ(savedRules.size(), 1u);
}

} // namespace
} // namespace brindlewave
