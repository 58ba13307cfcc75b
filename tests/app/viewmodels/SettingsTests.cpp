// The two settings of the gear menus: modifier symbols (the key-name style of every text) and
// start at login (the XDG autostart entry). Each test has its own XDG_CONFIG_HOME.
#include "ViewModelTestSupport.h"
#include "model/KeyNameStyle.h"
#include "support/AutostartEntry.h"
#include "viewmodels/InputRecorderModel.h"
#include "viewmodels/MainWindowModel.h"
#include "viewmodels/RuleEditorModel.h"
#include "viewmodels/TrayPanelModel.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>

namespace brindlewave {
namespace {

using testing::CoreOnQtTest;
using testing::idOf;
using testing::keyTrigger;
using testing::namedRule;
using testing::rowAt;
using testing::rowsOf;
using testing::ruleRowOf;

// Shared by the rule and the editor tests; with key 0 it reads "Shift+Super+A" or "⇧⌘A", depending
// on the style.
constexpr ModifierMask shiftCommand{ModifierMask::shift, ModifierMask::command};

// Reads the variable on every call, since a value kept from an earlier test would point to that
// test's folder.
std::filesystem::path configHome() {
    return qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The texts of the gear menu's switches that are on.
QStringList checkedMenuItems(const TrayPanelModel& panel) {
    QStringList texts;
    for (const QVariant& item : rowsOf(*panel.menuItems())) {
        // An item without this field yields an invalid QVariant, which converts to false, so plain
        // commands are skipped.
        if (item.toMap().value("isChecked").toBool()) {
            // A checked item must also be marked as a switch. The check does not stop the helper,
            // so the label is still collected.
            EXPECT_TRUE(item.toMap().value("isSwitch").toBool());
            texts.push_back(item.toMap().value("label").toString());
        }
    }
    return texts;
}

// Takes one field from each chip in order. A missing field becomes an empty string instead of
// being skipped, so the result keeps the length of the chip list.
QStringList chipLabels(const QVariantList& chips, const char* field) {
    QStringList labels;
    for (const QVariant& chip : chips) {
        labels.push_back(chip.toMap().value(field).toString());
    }
    return labels;
}

// Adds the panel and the main window on top of the app from the base fixture, so a test can change
// a setting in one place and look for it in all of them.
class SettingsTest : public CoreOnQtTest {
protected:
    // Both models go first, then objects waiting in deleteLater() are destroyed while the base
    // fixture still exists. No event loop runs at this point, so without the explicit call those
    // deletions would stay pending.
    ~SettingsTest() override {
        panel.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order matters: the rules are written before the app starts, and the two models take a
    // raw pointer to the app, so they can only be made afterwards.
    void startAll(const std::vector<MappingRule>& rules) {
        writeRules(rules);
        start();
        panel = std::make_unique<TrayPanelModel>(app.get());
        window = std::make_unique<MainWindowModel>(app.get(), desktop);
    }

    // Shift-Super-A to Super-C without a name, so its title is made of key names.
    const MappingRule remap =
        namedRule("", true, 1, {MappingAction::RemapKey{8, ModifierMask::command}},
                  keyTrigger(0, shiftCommand));
    // Nothing of it names a key.
    const MappingRule launch =
        namedRule("Browser", true, 2, {MappingAction::LaunchApp{"/apps/web.desktop", "Web"}},
                  InputTrigger::stored(TriggerInput::mouseButton(3), {}));

    // Null until startAll() has run, and both depend on the app staying alive.
    std::unique_ptr<TrayPanelModel> panel;
    std::unique_ptr<MainWindowModel> window;
};

// Reads the texts in the default style, switches, and compares the same texts again. It then
// checks the saved file and a second view model, and finally switches back through the menu.
TEST_F(SettingsTest, ModifierSymbolsRebuildEveryTextAtOnceAndAreKeptForTheNextStart) {
    startAll({remap, launch});
    auto& logger = environment->activityLogger();
    // Gives the activity list one row whose texts are made of key names, so that the log is
    // covered by the switch as well as the rules.
    logger.log(ActivityLogEntry::forRule(remap, false, std::nullopt),
               {std::make_shared<const MappingRule>(remap)});
    settle();

    EXPECT_FALSE(app->showModifierSymbols());
    EXPECT_EQ(app->emergencyShortcutText(), "Ctrl+Alt+Super+Esc");
    // Without a name the full title is trigger and target, "Shift+Super+A → Super+C", while the
    // panel's title is the target alone.
    QVariantMap row = ruleRowOf(*app->rules(), idOf(remap));
    EXPECT_EQ(row.value("triggerDisplay"), "Shift+Super+A");
    EXPECT_EQ(row.value("displayTitle"), "Shift+Super+A → Super+C");
    EXPECT_EQ(row.value("targetText"), "Super+C");
    EXPECT_EQ(row.value("panelTitle"), "Super+C");
    EXPECT_EQ(rowAt(*app->entries(), 0).value("actionSummary"), "Super+C");
    EXPECT_TRUE(checkedMenuItems(*panel).isEmpty());
    // Kept whole for comparison after the switch, when no field of it may have changed.
    const QVariantMap launchRow = ruleRowOf(*app->rules(), idOf(launch));

    // The spies have to exist before the setter runs, because the signals are expected during that
    // call and a spy misses what was emitted before it was made.
    QSignalSpy symbols(app.get(), &AppViewModel::showModifierSymbolsChanged);
    QSignalSpy rules(app.get(), &AppViewModel::rulesChanged);
    QSignalSpy entries(app.get(), &AppViewModel::entriesChanged);
    QSignalSpy panelChanged(panel.get(), &TrayPanelModel::changed);
    QSignalSpy windowChanged(window.get(), &MainWindowModel::derivedChanged);
    app->setShowModifierSymbols(true);

    // At once, without waiting for a turn of the event loop.
    EXPECT_TRUE(app->showModifierSymbols());
    // The style is also held outside the view model, where the key-name functions find it, so both
    // places must agree.
    EXPECT_EQ(currentKeyNameStyle(), KeyNameStyle::symbols);
    EXPECT_EQ(symbols.count(), 1);
    EXPECT_EQ(rules.count(), 1);
    EXPECT_EQ(entries.count(), 1);
    // The panel and the window may announce more than once, as several of the app's signals fire
    // in one switch, so only a lower bound is checked.
    EXPECT_GE(panelChanged.count(), 1);
    EXPECT_GE(windowChanged.count(), 1);
    EXPECT_EQ(app->emergencyShortcutText(), "⌃⌥⌘⎋");
    row = ruleRowOf(*app->rules(), idOf(remap));
    EXPECT_EQ(row.value("triggerDisplay"), "⇧⌘A");
    EXPECT_EQ(row.value("displayTitle"), "⇧⌘A → ⌘C");
    EXPECT_EQ(row.value("targetText"), "⌘C");
    EXPECT_EQ(row.value("panelTitle"), "⌘C");
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(launch)), launchRow);
    const QVariantMap entry = rowAt(*app->entries(), 0);
    // The entry was logged before the switch, yet its rule name changes too: texts of logged
    // entries are made anew, not frozen when logged.
    EXPECT_EQ(entry.value("ruleName"), "⇧⌘A → ⌘C");
    EXPECT_EQ(entry.value("triggerDisplay"), "⇧⌘A");
    EXPECT_EQ(entry.value("actionSummary"), "⌘C");
    // Row 0 is the remap rule: both rules are enabled, and its date 1 is older than the other's 2.
    EXPECT_EQ(rowAt(*panel->displayedRules(), 0).value("triggerDisplay"), "⇧⌘A");
    EXPECT_EQ(rowAt(*window->filteredRules(), 0).value("triggerDisplay"), "⇧⌘A");
    EXPECT_EQ(checkedMenuItems(*panel), QStringList{"Show modifier symbols"});

    // The same value again changes nothing.
    app->setShowModifierSymbols(true);
    // Gives a late signal the chance to arrive before the counts are compared.
    settle();
    EXPECT_EQ(symbols.count(), 1);
    EXPECT_EQ(rules.count(), 1);

    // Kept outside the rules file, and read by the next start before any text is made.
    const QString file =
        QString::fromStdString((configHome() / "Brindlewave" / "settings.ini").string());
    EXPECT_EQ(app->settingsFile(), file);
    EXPECT_TRUE(QSettings(file, QSettings::IniFormat).value("showModifierSymbols").toBool());
    EXPECT_EQ(readText(folder.path() / "rules.json").find("Symbols"), std::string::npos);
    // Puts the shared style back to names, so the next view model can only get symbols from the
    // saved setting and not from what the first one left behind.
    setCurrentKeyNameStyle(KeyNameStyle::names);
    // Uses the same environment, hence the same rules, and its rows must be ready as soon as it is
    // constructed.
    AppViewModel next(environment);
    EXPECT_TRUE(next.showModifierSymbols());
    EXPECT_EQ(ruleRowOf(*next.rules(), idOf(remap)).value("triggerDisplay"), "⇧⌘A");

    // And back, through the panel's menu.
    panel->activateMenuItem(TrayPanelModel::ShowModifierSymbols);
    // Activating the item flips the current value, so one call turns it off, and the rows and
    // entries are back to names without a turn of the event loop.
    EXPECT_FALSE(app->showModifierSymbols());
    EXPECT_EQ(ruleRowOf(*app->rules(), idOf(remap)).value("triggerDisplay"), "Shift+Super+A");
    EXPECT_EQ(rowAt(*app->entries(), 0).value("triggerDisplay"), "Shift+Super+A");
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat).value("showModifierSymbols").toBool());
}

// These models are open with their texts already made when the setting changes, so they have to
// react to the app's change themselves. No stored rules are needed.
TEST_F(SettingsTest, TheEditorRecorderAndPickerShowTheNewStyleAtOnce) {
    startAll({});
    RuleEditorModel editor(app.get(), desktop);
    editor.setTrigger(InputTrigger(TriggerInput::key(0), shiftCommand));
    editor.addMacroStep(); // Super+C, the default next key
    InputRecorderModel recorder(app.get());
    recorder.setTrigger(InputTrigger(TriggerInput::mouseButton(3), ModifierMask::control));
    // The picker is reached through the recorder, so this reference is used only while the
    // recorder lives.
    ManualInputPickerModel& picker = *recorder.picker();
    // Looks a key up by its code, because the name is what changes with the style. A key that is
    // not listed gives an empty string, which fails the comparison.
    const auto keyName = [&](int code) {
        for (const QVariant& row : picker.filteredKeys()) {
            if (row.toMap().value("code").toInt() == code) {
                return row.toMap().value("name").toString();
            }
        }
        return QString();
    };

    EXPECT_EQ(editor.triggerDisplay(), "Shift+Super+A");
    EXPECT_EQ(editor.trigger().value("display"), "Shift+Super+A");
    EXPECT_EQ(editor.previewTargetText(), "Esc");
    EXPECT_EQ(editor.macroSteps().at(0).toMap().value("display"), "Super+C");
    EXPECT_EQ(editor.reservedShortcutText(), "Ctrl+Alt+Super+Esc is reserved for pause");
    EXPECT_EQ(editor.leftClickGuardText(),
              "Allow remapping plain Left Click (Ctrl+Alt+Super+Esc pauses anytime)");
    EXPECT_EQ(chipLabels(editor.mouseModifierChips(), "label"),
              (QStringList{"Ctrl", "Alt", "Shift", "Super"}));
    // The "name" field is the modifier's fixed identifier and differs from the label even in the
    // names style: "option" is shown as "Alt".
    EXPECT_EQ(chipLabels(editor.mouseModifierChips(), "name"),
              (QStringList{"control", "option", "shift", "command"}));
    // Button 3 is shown as "Mouse 4", so the stored number counts from zero.
    EXPECT_EQ(recorder.displayText(), "Ctrl+Mouse 4");
    EXPECT_EQ(chipLabels(picker.modifierChips(), "symbol"),
              (QStringList{"Ctrl", "Alt", "Shift", "Super"}));
    EXPECT_EQ(keyName(53), "Esc");
    EXPECT_EQ(keyName(61), "Right Alt");

    QSignalSpy editorTexts(&editor, &RuleEditorModel::keyNamesChanged);
    QSignalSpy editorState(&editor, &RuleEditorModel::stateChanged);
    QSignalSpy editorSteps(&editor, &RuleEditorModel::macroStepsChanged);
    QSignalSpy editorTrigger(&editor, &RuleEditorModel::triggerChanged);
    QSignalSpy recorderDisplay(&recorder, &InputRecorderModel::displayChanged);
    QSignalSpy pickerKeys(&picker, &ManualInputPickerModel::filteredKeysChanged);
    QSignalSpy pickerRows(&picker, &ManualInputPickerModel::rowsChanged);
    app->setShowModifierSymbols(true);
    // Exactly one signal each: zero would leave an old text on screen, and two would mean the same
    // update was announced twice. The message prints the signal's signature to tell which one
    // failed.
    for (const QSignalSpy* spy : {&editorTexts, &editorState, &editorSteps, &editorTrigger,
                                  &recorderDisplay, &pickerKeys, &pickerRows}) {
        EXPECT_EQ(spy->count(), 1) << spy->signal().toStdString();
    }

    EXPECT_EQ(editor.triggerDisplay(), "⇧⌘A");
    EXPECT_EQ(editor.trigger().value("display"), "⇧⌘A");
    // A key standing alone gets its word and its symbol, "Escape ⎋", while within a shortcut only
    // "⎋" is used, as in "⌃⌥⌘⎋".
    EXPECT_EQ(editor.previewTargetText(), "Escape ⎋");
    EXPECT_EQ(editor.macroSteps().at(0).toMap().value("display"), "⌘C");
    EXPECT_EQ(editor.reservedShortcutText(), "⌃⌥⌘⎋ is reserved for pause");
    EXPECT_EQ(editor.leftClickGuardText(),
              "Allow remapping plain Left Click (⌃⌥⌘⎋ pauses anytime)");
    EXPECT_EQ(chipLabels(editor.mouseModifierChips(), "label"), (QStringList{"⌃", "⌥", "⇧", "⌘"}));
    // Symbols are joined to a key directly, as in "⌘C", but to a mouse button with " + ".
    EXPECT_EQ(recorder.displayText(), "⌃ + Mouse 4");
    EXPECT_EQ(chipLabels(picker.modifierChips(), "symbol"), (QStringList{"⌃", "⌥", "⇧", "⌘"}));
    EXPECT_EQ(keyName(53), "Escape ⎋");
    EXPECT_EQ(keyName(61), "Right ⌥");
}

// Turns the switch on through the app and off through the menu, checking the file on disk after
// each step.
TEST_F(SettingsTest, StartAtLoginWritesTheAutostartEntryAndRemovesIt) {
    startAll({});
    const std::filesystem::path entry =
        configHome() / "autostart" / "org.brindlewave.Brindlewave.desktop";
    EXPECT_FALSE(app->startAtLogin());
    EXPECT_FALSE(std::filesystem::exists(entry));
    QSignalSpy changed(app.get(), &AppViewModel::startAtLoginChanged);
    QSignalSpy failed(app.get(), &AppViewModel::settingFailed);

    app->setStartAtLogin(true);
    EXPECT_TRUE(app->startAtLogin());
    EXPECT_EQ(changed.count(), 1);
    // Stops the test here if the file is missing, since the checks of its text would then only
    // repeat that failure.
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    const std::string text = readText(entry);
    // The expected text comes from the same function that the app's support code offers, so the
    // checks after it compare literal lines to pin the content itself. encodeName gives the path
    // in the bytes used for file names.
    EXPECT_EQ(text, autostart::entryText(
                        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()));
    // The newlines on both sides make this match a whole line, so the program's path must stand
    // there alone, without quotes or arguments.
    EXPECT_NE(text.find("\nExec=" + QCoreApplication::applicationFilePath().toStdString() + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Brindlewave\n"));
    EXPECT_EQ(checkedMenuItems(*panel), QStringList{"Start at login"});

    // Through the panel's menu, off again: the file goes.
    panel->activateMenuItem(TrayPanelModel::StartAtLogin);
    EXPECT_FALSE(app->startAtLogin());
    // One change for turning on and one for turning off.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(checkedMenuItems(*panel).isEmpty());
}

// The file on disk decides the state of this switch, so the test changes the disk behind the app's
// back and then makes writing impossible.
TEST_F(SettingsTest, StartAtLoginReflectsTheEntryOnDiskAndReportsWhatItCannotDo) {
    const std::filesystem::path autostartFolder = configHome() / "autostart";
    std::filesystem::create_directories(autostartFolder);
    // The header alone is enough to count as on. The temporary stream is closed at the end of the
    // statement, so the text is on disk before the app starts.
    std::ofstream(autostartFolder / "org.brindlewave.Brindlewave.desktop") << "[Desktop Entry]\n";
    startAll({});
    EXPECT_TRUE(app->startAtLogin());

    // Removed by someone else: seen on the next refresh.
    std::filesystem::remove_all(autostartFolder);
    // Made after the start, so it counts only the change that the refresh finds.
    QSignalSpy changed(app.get(), &AppViewModel::startAtLoginChanged);
    app->refresh();
    EXPECT_FALSE(app->startAtLogin());
    EXPECT_EQ(changed.count(), 1);

    // A file where the folder should be: nothing is written, the switch stays off and says why,
    // in the main window's toast.
    std::ofstream(autostartFolder) << "not a folder";
    QSignalSpy failed(app.get(), &AppViewModel::settingFailed);
    app->setStartAtLogin(true);
    EXPECT_FALSE(app->startAtLogin());
    // Still the one change from the refresh: a failed attempt announces a failure, not a change.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.front().front().toString();
    // Only the beginning is compared, because the text after the colon is the reason and can
    // differ between systems.
    EXPECT_TRUE(message.startsWith("Couldn't turn on Start at login: ")) << message.toStdString();
    EXPECT_EQ(window->toastMessage(), message);

    // The symbols setting cannot be saved either: it applies for now, and the user is told.
    std::ofstream(configHome() / "Brindlewave") << "not a folder";
    app->setShowModifierSymbols(true);
    // Unlike the autostart switch, which stays off when its file cannot be written, this one keeps
    // the new value in memory.
    EXPECT_TRUE(app->showModifierSymbols());
    EXPECT_EQ(currentKeyNameStyle(), KeyNameStyle::symbols);
    // The spy still holds the autostart failure, so the second message is the new one. The test
    // stops on a wrong count before back() is read.
    ASSERT_EQ(failed.count(), 2);
    EXPECT_TRUE(
        failed.back().front().toString().startsWith("Couldn't save “Show modifier symbols”"));
}

} // namespace
} // namespace brindlewave
