// Draws each view in named states into <output folder>/<name>.png and checks every picture: it
// has content, the card is drawn where the card is, and the views printed no warning meanwhile.
// Exits 0 only when every picture passes; prints one line per picture.
//
// Meant to run on an X server with a compositor and QT_QUICK_BACKEND=rhi (see run-snapshots),
// so translucency and shadows are drawn by OpenGL as on a desktop.

#include "QmlHarness.h"
#include "QmlWarnings.h"
#include "viewmodels/InputRecorderModel.h"
#include "viewmodels/MainWindowModel.h"
#include "viewmodels/RuleEditorModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The QML modules are linked in statically. These macros reference their plugin classes, so the
// linker keeps them and the imports in the host texts below resolve.
Q_IMPORT_QML_PLUGIN(BrindlewavePlugin)
Q_IMPORT_QML_PLUGIN(BrindlewaveViewModelsPlugin)

namespace brindlewave::uitest {
namespace {

// The main window's views are drawn in white on a dark translucent surface; an opaque colour
// close to it stands in so the pictures show what a user sees.
const QColor backdrop(0x26, 0x26, 0x2b);

// The hosts are told apart in draw() by pointer, not by text: a Picture must hold one of these
// very constants, and a copy of the string would get the wrong properties. This one needs `app`
// and `panel` from draw(); `dark` comes from the picture itself.
const char* const panelHost = R"(
import QtQuick
import Brindlewave
GlassWindow {
    id: host
    required property var app
    required property var panel
    TrayPanelView { objectName: "view"; app: host.app; panel: host.panel; dark: host.dark }
}
)";

// The window colour has to equal `backdrop`, as inspect() counts each pixel that differs from it
// as part of the view. The row gets 16 pixels of margin on each side: 16 + 648 + 16 is the width
// of 680, and the 32 added to the height is the same margin above and below.
const char* const rowHost = R"(
import QtQuick
import QtQuick.Window
import Brindlewave
Window {
    id: host
    required property var rule
    color: "#26262b"
    width: 680
    height: row.implicitHeight + 32
    MainWindowShortcutRow {
        id: row
        objectName: "view"
        x: 16
        y: 16
        width: 648
        ruleId: host.rule.ruleId
        isEnabled: host.rule.isEnabled
        isQuickAction: host.rule.isQuickAction
        triggerDisplay: host.rule.triggerDisplay
        triggerSymbol: host.rule.triggerSymbol
        targetText: host.rule.targetText
        targetIcon: host.rule.targetIcon
        targetAppPath: host.rule.targetAppPath
        customNote: host.rule.customNote
        hasConflict: host.rule.hasConflict
        scopeText: host.rule.scopeText
    }
}
)";

// The window follows the card's height with 20 pixels of margin around it, so a `cardHeight` of
// 560 gives a window of 600 by 600 with the card at (20, 20).
const char* const cardHost = R"(
import QtQuick
import QtQuick.Window
import Brindlewave
Window {
    id: host
    required property var app
    property real cardHeight: 240
    color: "#26262b"
    width: 600
    height: cardHeight + 40
    ActivityLogCard { objectName: "view"; x: 20; y: 20; width: 560; height: host.cardHeight; app: host.app }
}
)";

// The rule editor over a stand-in for the main window, the size of the main window.
const char* const editorHost = R"(
import QtQuick
import QtQuick.Window
import Brindlewave
Window {
    id: host
    required property var app
    required property var editor
    color: "#26262b"
    width: 650
    height: 600
    RuleEditorSheet { app: host.app; editor: host.editor }
}
)";

// The main window is a window of its own: drawn as it is, on no backdrop.
const char* const mainHost = R"(
import QtQuick
import Brindlewave
MainWindowView {}
)";

// The desktop the editor's pictures show: a few running applications with icons of the hicolor
// theme every system has, and one without an icon.
class PictureDesktop final : public DesktopServices {
public:
    // Nothing is opened or started from here, so a click in a picture cannot bring another window
    // onto the screen.
    std::optional<std::string> openApplication(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return true; }
    // Each path counts as present, so the pictures do not depend on which applications the machine
    // has installed.
    bool fileExists(const std::string&) override { return true; }
    std::vector<RunningApplication> runningApplications() override {
        return {
            {"Vim", "/usr/share/applications/gvim.desktop", "gvim"},
            {"QEMU", "/usr/share/applications/qemu.desktop", "qemu"},
            {"ImageMagick", "/usr/share/applications/display-im6.q16.desktop", "display-im6.q16"},
            {"Text Editor", "/usr/share/applications/org.gnome.TextEditor.desktop", ""}};
    }
    // Only a path containing "gvim" has an icon: /usr/share/applications/gvim.desktop gives
    // "gvim", while the Terminal's desktop file gives an empty name.
    std::string iconNameForFile(const std::string& path) override {
        return path.find("gvim") != std::string::npos ? "gvim" : "";
    }
};

// Where the card of a picture lies, in window coordinates, and how it must show: a glass card
// in a transparent window is mostly opaque with a shadow below it; a view on the backdrop must
// differ from the backdrop on at least `coverage` of its middle (a row draws only its keycaps
// and switch, a card its whole fill).
struct CardArea {
    // inspect() uses these coordinates directly as pixel positions in the grabbed image, which
    // holds when one unit of the window is one pixel.
    QRect rect;
    // Chooses the checks in inspect(): true turns on those for corner, fill and shadow, false the
    // one for coverage.
    bool transparentMargins = false;
    // A share from 0 to 1, not read when the margins are transparent.
    double coverage = 0.5;
};

// The recipe for one picture, which draw() follows in a fixed order: a core made from `options`,
// then `prepare`, then `edit` on the editor's model, then the window is shown, then `act`. The
// helpers in pictures() fill it by position, so moving or inserting a field means changing each of
// them.
struct Picture {
    std::string name;
    const char* host;
    CoreOptions options;
    // Rules and entries, set through the core's services before the view is shown.
    std::function<void(CoreHarness&)> prepare;
    // Handed to the host as initial properties. A row's "ruleId" is the exception: draw() takes it
    // out and passes the rule's own values as "rule" instead.
    QVariantMap extraProperties;
    // Pointer work once shown (hovering a row).
    std::function<void(QQuickWindow&)> act;
    // The editor's pictures: the rule being edited, and what is set in the editor before the
    // sheet shows.
    std::optional<MappingRule> editing = {};
    // Called only for pictures on editorHost, and may be empty.
    std::function<void(RuleEditorModel&)> edit = {};
};

// Makes a rule whose last value depends only on `order`, so it is the same on each run and grows
// from rule to rule: order 2 gives 786931202.0.
MappingRule ruleAt(std::string name, InputTrigger trigger, MappingAction action, int order,
                   bool isEnabled = true) {
    return makeRule(std::move(name), std::move(trigger), std::move(action), isEnabled,
                    786931200.0 + order);
}

// One rule without a name, one enabled with a name and one disabled. The positions matter:
// pictures below hover over index 1 and copy index 0.
std::vector<MappingRule> threeRules() {
    return {
        ruleAt("", keyTrigger(57), {MappingAction::RemapKey{53, {}}}, 0),
        ruleAt("Terminal", keyTrigger(17, {ModifierMask::control, ModifierMask::option}),
               {MappingAction::LaunchApp{"/usr/share/applications/org.gnome.Terminal.desktop",
                                         "Terminal"}},
               1),
        ruleAt("Mute", InputTrigger::stored(TriggerInput::mouseButton(4), {}),
               {MappingAction::RunShellCommand{"pactl set-sink-mute @DEFAULT_SINK@ toggle"}}, 2,
               false),
    };
}

// Begins with threeRules(), so indexes 0 to 2 mean the same in both lists, and the added rules go
// on with orders 3 to 6.
std::vector<MappingRule> sevenRules() {
    std::vector<MappingRule> rules = threeRules();
    rules.push_back(ruleAt("Docs", keyTrigger(2, ModifierMask::command),
                           {MappingAction::OpenURLOrFile{"https://www.example.org/docs"}}, 3));
    rules.push_back(ruleAt("", keyTrigger(1, {ModifierMask::command, ModifierMask::shift}),
                           {MappingAction::TypeText{"Kind regards,\nAlex"}}, 4, false));
    // A macro of four steps, each with an id of its own; the last has no modifiers.
    rules.push_back(
        ruleAt("Copy line", keyTrigger(96),
               {MappingAction::KeyMacro{{MacroStep(Uuid::random(), 123, ModifierMask::command, 0),
                                         MacroStep(Uuid::random(), 124, ModifierMask::shift, 0),
                                         MacroStep(Uuid::random(), 8, ModifierMask::command, 0),
                                         MacroStep(Uuid::random(), 125, {}, 0)}}},
               5));
    rules.push_back(ruleAt(
        "Scroll zoom",
        InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::up), ModifierMask::control),
        {MappingAction::RemapKey{24, ModifierMask::command}}, 6));
    return rules;
}

// Adds the rules one by one in the order of the list.
void addAll(CoreHarness& core, const std::vector<MappingRule>& rules) {
    for (const MappingRule& rule : rules) {
        core.store().addRule(rule);
    }
}

void logTen(CoreHarness& core) {
    struct Line {
        const char* trigger;
        const char* summary;
        bool isError;
        // Null means the entry has no detail at all; "" gives it a detail that is empty. The table
        // has both, so the card is drawn with either.
        const char* detail;
    };
    // Mixes plain entries with three errors, and one detail spans two lines, so the card has to
    // cope with rows of different heights.
    const Line lines[] = {
        {"⌃⌥T", "Launch Terminal", false, "Activated Terminal"},
        {"Mouse 5", "$ pactl set-sink-mute @DEFAULT_SINK@ toggle", false, ""},
        {"⌘2", "Open https://www.example.org/docs", false, nullptr},
        {"⌘3", "Launch Calc", true, "App not found at /usr/share/applications/calc.desktop"},
        {"F5", "$ make -C ~/project", true,
         "make: *** No rule to make target 'all'.  Stop.\nexit status 2"},
        {"⇧⌘S", "Type “Kind regards,⏎ Alex”", false, nullptr},
        {"⌃⌥⌘Escape ⎋", "Paused all remapping", true,
         "Emergency shortcut pressed. Toggle Master Switch on to resume."},
        {"F6", "⌘← → ⇧→ → ⌘C → ↓", false, nullptr},
        {"⌘4", "$ date +%H:%M", false, "09:41"},
        {"⌘5", "Open ~/Documents/Notes.txt", false, "Opened Notes.txt"},
    };
    for (const Line& line : lines) {
        std::optional<std::string> detail;
        // A std::string must not be built from a null pointer, so the optional stays empty in that
        // case.
        if (line.detail != nullptr) {
            detail = line.detail;
        }
        core.logger().log(makeEntry(line.trigger, line.summary, line.isError, detail));
    }
}

// Hovers the centre of the named item.
std::function<void(QQuickWindow&)> hoverOver(QString name) {
    // The search for the item waits until the window exists. The name is captured by value because
    // the function runs long after hoverOver() has returned.
    return [name](QQuickWindow& window) {
        auto* target = qobject_cast<QQuickItem*>(findNamed(window.contentItem(), name));
        if (target == nullptr) {
            // Without the throw the picture would be taken with nothing hovered and could still
            // pass. main() turns the exception into a failure of this one picture.
            throw std::runtime_error("nothing named " + name.toStdString() + " to hover");
        }
        // The centre is worked out in the item's own coordinates and then mapped to the window's:
        // an item of 100 by 40 at (20, 60), not scaled, gives (70, 80).
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseMove(&window, centre.toPoint());
    };
}

// Finds an item by name in the whole window, or only inside `within` when that is given. It throws
// when there is none, so callers can use the result without a check for null.
QQuickItem* namedItem(QQuickWindow& window, const QString& name, QObject* within = nullptr) {
    auto* target = qobject_cast<QQuickItem*>(
        findNamed(within != nullptr ? within : window.contentItem(), name));
    if (target == nullptr) {
        throw std::runtime_error("nothing named " + name.toStdString());
    }
    return target;
}

void clickOn(QQuickWindow& window, QQuickItem* target) {
    const QPoint centre =
        target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    // The pointer arrives before the press, so items that react to hovering are already in that
    // state when the button goes down.
    QTest::mouseMove(&window, centre);
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre);
    // Runs the event loop for a moment, so that what the click opens can exist before the next
    // name is looked up.
    QTest::qWait(50);
}

// Clicks the named items in turn; a name "a/b" is b within a.
std::function<void(QQuickWindow&)> clickThrough(QStringList names) {
    return [names](QQuickWindow& window) {
        // Each name is looked up only when its turn comes, since an item may appear only after the
        // click before it, as when a segment is chosen in a list that has just been opened.
        for (const QString& path : names) {
            const QStringList parts = path.split(QLatin1Char('/'));
            // A part before the slash narrows the search: "triggerRecorder/listButton" finds the
            // listButton inside triggerRecorder, not the one inside targetRecorder. A name without
            // a slash is searched for in the whole window.
            QQuickItem* within = parts.size() > 1 ? namedItem(window, parts.first()) : nullptr;
            clickOn(window, namedItem(window, parts.last(), within));
        }
    };
}

// Types plain ASCII text into the focused item.
void typeText(QQuickWindow& window, const char* text) {
    // The keys are sent to the window, which passes them to the item with focus, so a caller has
    // to give the right item the focus first.
    for (const char* c = text; *c != '\0'; ++c) {
        QTest::keyClick(&window, *c);
    }
}

// Lists the pictures in the order they are drawn, without drawing anything. The stored functions
// run after this one has returned, so they capture rules by value; a reference to a local would
// dangle. A picture's name is also its file name, so two with the same name would overwrite each
// other.
std::vector<Picture> pictures() {
    std::vector<Picture> list;
    // `dark` is true unless a picture says otherwise, so the light ones have to pass false.
    const auto panel = [&](std::string name, CoreOptions options,
                           std::function<void(CoreHarness&)> prepare, bool dark = true,
                           std::function<void(QQuickWindow&)> act = {}) {
        list.push_back({std::move(name),
                        panelHost,
                        options,
                        std::move(prepare),
                        {{QStringLiteral("dark"), dark}},
                        std::move(act)});
    };
    panel("panel-no-rules", {}, [](CoreHarness&) {});
    panel("panel-three-rules", {}, [](CoreHarness& core) { addAll(core, threeRules()); });
    panel("panel-seven-rules", {}, [](CoreHarness& core) { addAll(core, sevenRules()); });
    panel("panel-accessibility-missing", {.accessibility = false},
          [](CoreHarness& core) { addAll(core, threeRules()); });
    panel("panel-paused", {.engineEnabled = false},
          [](CoreHarness& core) { addAll(core, threeRules()); });
    // The pictures above are in the dark appearance; these two in the light one.
    panel(
        "panel-light-three-rules", {}, [](CoreHarness& core) { addAll(core, threeRules()); },
        false);
    panel(
        "panel-light-accessibility-missing", {.accessibility = false},
        [](CoreHarness& core) { addAll(core, threeRules()); }, false);
    // The second rule ("Terminal") is the enabled quick action.
    const std::vector<MappingRule> hovered = threeRules();
    // The rules added to the store and the name to hover come from the same vector. The row's name
    // holds the rule's id, so a second call of threeRules() must not be relied on for it.
    panel(
        "panel-hovered-quick-action", {}, [hovered](CoreHarness& core) { addAll(core, hovered); },
        true,
        hoverOver(QStringLiteral("panelRow:") +
                  QString::fromStdString(hovered[1].id.uuidString())));

    // `height` is the card's own height; the host adds the margins.
    const auto card = [&](std::string name, std::function<void(CoreHarness&)> prepare,
                          double height) {
        list.push_back({std::move(name),
                        cardHost,
                        {},
                        std::move(prepare),
                        {{QStringLiteral("cardHeight"), height}},
                        {}});
    };
    card(
        "activity-empty", [](CoreHarness&) {}, 240);
    card("activity-ten-entries", logTen, 560);

    // Rows take their rule from the store through the view model, by its id.
    const auto row = [&](std::string name, MappingRule rule, bool withTwin, bool hover) {
        // The id goes along as text and the rule itself is added to the core in `prepare`; draw()
        // later reads the row's values back from the view model by that id.
        list.push_back({std::move(name),
                        rowHost,
                        {},
                        [rule, withTwin](CoreHarness& core) {
                            core.store().addRule(rule);
                            if (withTwin) {
                                MappingRule twin = rule;
                                // The twin keeps the trigger and gets an id of its own, so two
                                // separate rules claim one trigger, while "ruleId" still points to
                                // the first.
                                twin.id = Uuid::random();
                                core.store().addRule(twin);
                            }
                        },
                        {{QStringLiteral("ruleId"), QString::fromStdString(rule.id.uuidString())}},
                        hover ? hoverOver(QStringLiteral("triggerKeycap"))
                              : std::function<void(QQuickWindow&)>{}});
    };
    // The name has spaces at both ends, so both pictures of this rule show what the row makes of
    // them.
    const MappingRule launch =
        ruleAt("  Terminal ", keyTrigger(17, {ModifierMask::control, ModifierMask::option}),
               {MappingAction::LaunchApp{"/usr/share/applications/org.gnome.Terminal.desktop",
                                         "Terminal"}},
               0);
    row("row-plain", launch, false, false);
    row("row-hovered", launch, false, true);
    // Without a name, and with a text of two lines, the row has to fit an action's description
    // into its single line of space.
    row("row-disabled",
        ruleAt("", InputTrigger::stored(TriggerInput::mouseButton(3), ModifierMask::option),
               {MappingAction::TypeText{"Kind regards,\nAlex from the Brindlewave team"}}, 0,
               false),
        false, false);
    row("row-conflict",
        ruleAt("Escape on Caps", keyTrigger(57), {MappingAction::RemapKey{53, {}}}, 0), true,
        false);
    // Three applications in the scope give the row a longer scope text to find room for.
    MappingRule scoped = ruleAt("Close tab", keyTrigger(13, ModifierMask::command),
                                {MappingAction::RemapKey{13, {ModifierMask::control}}}, 0);
    scoped.scope = RuleScope::only({"org.gnome.Terminal", "firefox", "org.gnome.TextEditor"});
    row("row-scoped", scoped, false, false);

    // The rule editor: its core has no rules, so the tap is idle and recorders listen to the
    // window.
    const auto editor = [&](std::string name, std::function<void(RuleEditorModel&)> edit,
                            std::function<void(QQuickWindow&)> act = {},
                            std::optional<MappingRule> editing = {}) {
        // `editing` is copied twice: into the function that adds the rule to the store, and into
        // the picture for the editor's model. Both carry the same id, so the model edits a rule
        // the store knows. Left empty, the store gets nothing and the model starts without a rule.
        list.push_back({std::move(name),
                        editorHost,
                        {},
                        [editing](CoreHarness& core) {
                            if (editing) {
                                core.store().addRule(*editing);
                            }
                        },
                        {},
                        std::move(act),
                        editing,
                        std::move(edit)});
    };
    // The one editor picture that opens an existing rule; the others start from an empty `editing`
    // and set the model's values themselves.
    editor("editor-key-edit", {}, {},
           ruleAt("Screenshot", keyTrigger(17, {ModifierMask::control, ModifierMask::option}),
                  {MappingAction::RemapKey{21, {ModifierMask::shift, ModifierMask::command}}}, 0));
    editor("editor-new", {});
    editor("editor-mouse", [](RuleEditorModel& model) {
        model.setTrigger(InputTrigger(TriggerInput::mouseButton(4), {}));
        model.setKind(RuleEditorKind::mouse);
        model.setTargetMouseButton(3);
        // The setter takes the modifiers as a plain number, so the two flags are joined and their
        // raw bits are passed.
        model.setTargetMouseModifiers(
            static_cast<qint64>((ModifierMask::option | ModifierMask::command).rawValue));
    });
    editor("editor-app", [](RuleEditorModel& model) {
        model.setTrigger(keyTrigger(9, ModifierMask::command));
        model.setKind(RuleEditorKind::app);
        model.setAppPath(QStringLiteral("/usr/share/applications/gvim.desktop"));
        model.setAppName(QStringLiteral("Vim"));
    });
    editor("editor-link", [](RuleEditorModel& model) {
        model.setKind(RuleEditorKind::link);
        model.setUrlOrFileTarget(QStringLiteral("https://www.example.org/docs"));
    });
    editor("editor-text", [](RuleEditorModel& model) {
        model.setTrigger(keyTrigger(1, {ModifierMask::shift, ModifierMask::command}));
        model.setKind(RuleEditorKind::text);
        model.setSnippetText(QStringLiteral("Kind regards,\nAlex from the Brindlewave team"));
    });
    editor("editor-macro", [](RuleEditorModel& model) {
        model.setTrigger(keyTrigger(96));
        model.setKind(RuleEditorKind::text);
        model.setUseKeySequence(true);
        // Each step takes two calls: the trigger is set as the next one and then added. The four
        // keys are those of the "Copy line" rule in sevenRules(), so the same macro can be seen in
        // the editor and in the lists.
        for (const InputTrigger& key :
             {keyTrigger(123, ModifierMask::command), keyTrigger(124, ModifierMask::shift),
              keyTrigger(8, ModifierMask::command), keyTrigger(125)}) {
            model.setNextMacroTrigger(key);
            model.addMacroStep();
        }
    });
    editor("editor-script", [](RuleEditorModel& model) {
        model.setTrigger(InputTrigger(TriggerInput::mouseButton(4), {}));
        model.setKind(RuleEditorKind::script);
        model.setShellCommand(QStringLiteral("pactl set-sink-mute @DEFAULT_SINK@ toggle"));
    });
    editor(
        "editor-script-tested",
        [](RuleEditorModel& model) {
            model.setKind(RuleEditorKind::script);
            // The doubled backslashes leave \n for the shell's printf to turn into line breaks, so
            // the command prints two lines, "Muted" and "sink 0".
            model.setShellCommand(QStringLiteral("printf 'Muted\\nsink 0\\n'"));
        },
        [](QQuickWindow& window) {
            clickOn(window, namedItem(window, QStringLiteral("testShellButton")));
            // The command's result arrives at a time not known beforehand, so this waits for the
            // item that shows it, for up to 15000 ms, instead of sleeping for a fixed time.
            waitUntil([&] { return findNamed(window.contentItem(), "shellTestResult") != nullptr; },
                      15000ms);
        });
    editor(
        "editor-scope-only",
        [](RuleEditorModel& model) {
            model.setScopeKind(QStringLiteral("only"));
            model.addScopeApplication(QStringLiteral("org.gnome.Terminal"));
            model.addScopeApplication(QStringLiteral("firefox"));
        },
        clickThrough({QStringLiteral("optionsButton")}));
    editor("editor-reserved-shortcut", [](RuleEditorModel& model) {
        model.setTrigger(
            keyTrigger(53, {ModifierMask::control, ModifierMask::option, ModifierMask::command}));
    });
    editor("editor-left-click-guard", [](RuleEditorModel& model) {
        model.setTrigger(InputTrigger(TriggerInput::mouseButton(0), {}));
    });
    editor(
        "editor-options-open",
        [](RuleEditorModel& model) {
            model.setName(QStringLiteral("Work"));
            model.setPassThroughOriginal(true);
        },
        clickThrough({QStringLiteral("optionsButton")}));
    editor("editor-picker-keys", {}, clickThrough({QStringLiteral("triggerRecorder/listButton")}));
    // The second name is found only once the first click has opened the list, so the order of the
    // two matters.
    editor("editor-picker-mouse", {},
           clickThrough({QStringLiteral("triggerRecorder/listButton"),
                         QStringLiteral("kindSegment:Mouse")}));
    editor(
        "editor-picker-scroll",
        [](RuleEditorModel& model) {
            model.setTrigger(InputTrigger(TriggerInput::scrollWheel(ScrollDirection::up),
                                          ModifierMask::control));
        },
        clickThrough({QStringLiteral("triggerRecorder/listButton")}));
    editor("editor-picker-keys-only", {},
           clickThrough({QStringLiteral("targetRecorder/listButton")}));
    // No input follows the click, so the recorder is still waiting for a key when the picture is
    // taken.
    editor("editor-recording", {}, clickThrough({QStringLiteral("triggerRecorder/recordButton")}));

    const auto mainWindow = [&](std::string name, CoreOptions options,
                                std::function<void(CoreHarness&)> prepare,
                                std::function<void(QQuickWindow&)> act = {}) {
        list.push_back(
            {std::move(name), mainHost, options, std::move(prepare), {}, std::move(act)});
    };
    // Seven rules, the first with a twin: the two clash.
    const std::vector<MappingRule> rules = sevenRules();
    // Holds its own copy of the rules, whose ids also serve for the hovered row below. With the
    // twin the store has eight rules, and the one at index 0 is in conflict.
    const auto withConflict = [rules](CoreHarness& core) {
        addAll(core, rules);
        MappingRule twin = rules[0];
        twin.id = Uuid::random();
        twin.name = "Escape again";
        core.store().addRule(twin);
    };
    mainWindow("main-no-rules", {}, [](CoreHarness&) {});
    // The pointer rests on the title, away from the rows.
    mainWindow("main-rules", {}, withConflict, hoverOver(QStringLiteral("statusText")));
    mainWindow(
        "main-row-hovered", {}, withConflict,
        hoverOver(QStringLiteral("ruleRow:") + QString::fromStdString(rules[1].id.uuidString())));
    mainWindow("main-accessibility-missing", {.accessibility = false},
               [](CoreHarness& core) { addAll(core, threeRules()); });
    mainWindow(
        "main-activity", {},
        [](CoreHarness& core) {
            addAll(core, threeRules());
            logTen(core);
        },
        clickThrough({QStringLiteral("tab:Activity")}));
    mainWindow(
        "main-search", {}, [](CoreHarness& core) { addAll(core, sevenRules()); },
        [](QQuickWindow& window) {
            // clickThrough() only builds a function, so it is called at once with the window. The
            // click has to come before the typing, as the search field needs the focus to get the
            // keys.
            clickThrough({QStringLiteral("searchButton")})(window);
            typeText(window, "term");
        });
    mainWindow(
        "main-search-no-match", {}, [](CoreHarness& core) { addAll(core, threeRules()); },
        [](QQuickWindow& window) {
            clickThrough({QStringLiteral("searchButton")})(window);
            typeText(window, "nothing like it");
        });
    mainWindow(
        "main-toast", {}, [](CoreHarness& core) { addAll(core, threeRules()); },
        [](QQuickWindow& window) {
            // The view keeps the model that draw() gave it in its "main" property, and the toast
            // is asked for by method name through it. It has to stay up through the wait of 500 ms
            // in draw() to be in the picture.
            QMetaObject::invokeMethod(window.property("main").value<QObject*>(), "showToast",
                                      Q_ARG(QString, QStringLiteral("Ran Terminal")));
        });
    mainWindow("main-panic-alert", {}, [](CoreHarness& core) {
        addAll(core, threeRules());
        // No shortcut is pressed here, so both halves of the state are set by hand: the engine is
        // off and the alert is raised.
        core.store().setIsEngineEnabled(false);
        core.env().setPanicAlertTriggered(true);
    });
    mainWindow(
        "main-new-sheet", {}, [](CoreHarness& core) { addAll(core, threeRules()); },
        clickThrough({QStringLiteral("newButton")}));
    mainWindow(
        "main-gear-menu", {}, [](CoreHarness& core) { addAll(core, threeRules()); },
        clickThrough({QStringLiteral("gearButton")}));
    return list;
}

// How a picture failed, or nothing.
std::optional<std::string> inspect(const QImage& image, const CardArea& card) {
    // The general checks come first, and this one also makes sure that the pixels at 1 read
    // further down lie inside the image.
    if (image.isNull() || image.width() < 10 || image.height() < 10) {
        return "no picture";
    }
    // Counts the distinct colours. Smooth text and icons bring many shades with them, while a
    // window that drew nothing has very few: 39 fail and 40 pass.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb is valid only with 32 bits a pixel, which draw() ensures by
        // converting the image to ARGB32.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(line[x]);
        }
    }
    if (colours.size() < 40) {
        return "nearly blank: " + std::to_string(colours.size()) + " colours";
    }

    // The middle half of the card in each direction, away from edges and rounded corners. A card
    // of 560 by 240 at (20, 20) is cut by 140 at the sides and 60 above and below, which leaves
    // 280 by 120 at (160, 80), or 33600 pixels.
    const QRect inner = card.rect.adjusted(card.rect.width() / 4, card.rect.height() / 4,
                                           -card.rect.width() / 4, -card.rect.height() / 4);
    int opaque = 0;
    int differing = 0;
    int total = 0;
    // QRect's right() and bottom() are the last column and row inside it, hence the <= in both
    // loops.
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            ++total;
            // The limit is below 255 because a glass card is translucent by design and still has
            // to count as drawn.
            opaque += pixel.alpha() >= 160 ? 1 : 0;
            // rgb() leaves the alpha out, so only the colour is compared, and a difference of a
            // single step is enough to count.
            differing += pixel.rgb() != backdrop.rgb() ? 1 : 0;
        }
    }
    // Has to come before the two checks of shares: with a total of 0 both compare 0 with 0 and an
    // empty card would pass.
    if (total == 0) {
        return "the card has no area";
    }
    // At least nine tenths must be opaque, put in whole numbers to avoid rounding: of 33600
    // pixels, 30240 pass and 30239 fail.
    if (opaque * 10 < total * 9) {
        return "the card is transparent: " + std::to_string(opaque) + " of " +
               std::to_string(total) + " pixels opaque";
    }
    // With a coverage of 0.5, 16800 of 33600 pixels have to differ; with a row's 0.02, only 672. A
    // glass card is not measured this way, as it has no backdrop behind it.
    if (!card.transparentMargins && differing < total * card.coverage) {
        return "the view barely shows on the backdrop: " + std::to_string(differing) + " of " +
               std::to_string(total) + " pixels";
    }

    if (card.transparentMargins) {
        // Outside the card only the shadow, which is strongest below it.
        const QColor corner = image.pixelColor(1, 1);
        // A trace of the shadow may reach the corner, so an alpha of up to 8 is let through.
        if (corner.alpha() > 8) {
            return "the window's corner is not transparent (alpha " +
                   std::to_string(corner.alpha()) + ")";
        }
        // Inside the card's padding only its own fill shows: the same near the bottom edge,
        // where a shadow showing through would darken it, as near the top and the side.
        const QColor side = image.pixelColor(card.rect.left() + 6, card.rect.center().y());
        for (const QPoint at : {QPoint(card.rect.center().x(), card.rect.bottom() - 4),
                                QPoint(card.rect.center().x(), card.rect.top() + 4)}) {
            const QColor fill = image.pixelColor(at);
            // Red and alpha may each be 3 steps off, which allows for rounding when layers are
            // blended. With 40 at the side, 43 passes and 44 fails. The sample points have to stay
            // in the padding, as text or an icon under one of them would look like a wrong fill.
            if (std::abs(fill.red() - side.red()) > 3 ||
                std::abs(fill.alpha() - side.alpha()) > 3) {
                return "the card's fill differs at (" + std::to_string(at.x()) + ", " +
                       std::to_string(at.y()) + "): " + fill.name(QColor::HexArgb).toStdString() +
                       " against " + side.name(QColor::HexArgb).toStdString() +
                       " at the side (a shadow through the card?)";
            }
        }
        const QColor below = image.pixelColor(card.rect.center().x(), card.rect.bottom() + 8);
        const QColor above = image.pixelColor(card.rect.center().x(), 1);
        // Two conditions: the shadow must be visible at all, and stronger below than above. An
        // alpha of 12 at both places fails, as an even glow is not a shadow that falls downwards.
        if (below.alpha() < 10 || below.alpha() <= above.alpha()) {
            return "no shadow below the card (alpha " + std::to_string(below.alpha()) + " below, " +
                   std::to_string(above.alpha()) + " above)";
        }
    }
    return std::nullopt;
}

// The card's rectangle in the window: the glass card, or the view on the backdrop.
CardArea cardArea(QQuickWindow& window, bool isRow) {
    // The order of these lookups is a priority. A window holding both an editorCard and a
    // windowBackground, such as the main window with its sheet open, is judged by the sheet.
    if (auto* sheet = qobject_cast<QQuickItem*>(
            findNamed(window.contentItem(), QStringLiteral("editorCard")))) {
        return {sheet->mapRectToScene(sheet->boundingRect()).toRect(), false, 0.5};
    }
    // The main window fills its surface, so there are no margins to check, only its own
    // background.
    if (auto* background = qobject_cast<QQuickItem*>(
            findNamed(window.contentItem(), QStringLiteral("windowBackground")))) {
        return {background->mapRectToScene(background->boundingRect()).toRect(), false, 0.5};
    }
    // Has to come before the search for "view", because the panel's host gives that name to the
    // view inside the glass window, and the checks of corner and shadow would be skipped.
    if (auto* glass = qobject_cast<QQuickItem*>(
            findNamed(window.contentItem(), QStringLiteral("glassCard")))) {
        return {glass->mapRectToScene(glass->boundingRect()).toRect(), true};
    }
    auto* view = qobject_cast<QQuickItem*>(findNamed(window.contentItem(), QStringLiteral("view")));
    if (view == nullptr) {
        throw std::runtime_error("the host holds no view");
    }
    // A row leaves most of its area to the backdrop, so 2 percent is enough for it; an activity
    // card fills its area and has to cover half.
    return {view->mapRectToScene(view->boundingRect()).toRect(), false, isRow ? 0.02 : 0.5};
}

// Texts the layout cut short ("…"): not a failure, as a long name may be cut, but listed so a
// cramped layout shows in the output.
QStringList elidedTexts(QQuickItem* from) {
    QStringList found;
    // An item that is not visible hides its children too, so the whole branch is skipped and texts
    // nobody sees are not listed.
    if (from == nullptr || !from->isVisible()) {
        return found;
    }
    // Asks by property name, so no C++ type for text items is needed. An item without the property
    // gives an invalid variant, which counts as false.
    if (from->property("truncated").toBool()) {
        found << QStringLiteral("\"%1\" (%2 of %3 px)")
                     .arg(from->property("text").toString())
                     .arg(from->width())
                     .arg(from->property("implicitWidth").toDouble());
    }
    for (QQuickItem* child : from->childItems()) {
        found << elidedTexts(child);
    }
    return found;
}

// Draws one picture; returns its failure, or nothing.
std::optional<std::string> draw(const Picture& picture, const QDir& output, QString& summary) {
    // The order of the locals matters, as they are destroyed in reverse: the window goes before
    // the engine, the engine before the models, and the core last. QML holds plain pointers to the
    // models, so none of them may go while the window is alive.
    CoreHarness core(picture.options);
    picture.prepare(core);
    // Lets the changes from `prepare` reach the view models before a view reads them.
    core.settle();

    QVariantMap properties = picture.extraProperties;
    std::unique_ptr<MainWindowModel> main;
    if (picture.host == mainHost) {
        main = std::make_unique<MainWindowModel>(core.app(), std::make_shared<PictureDesktop>());
        properties.insert(QStringLiteral("main"), QVariant::fromValue<QObject*>(main.get()));
    }
    std::unique_ptr<RuleEditorModel> editor;
    if (picture.host == editorHost) {
        editor = std::make_unique<RuleEditorModel>(core.app(), std::make_shared<PictureDesktop>(),
                                                   picture.editing);
        // The values are set before the sheet exists, so it opens with them and shows no change on
        // the way.
        if (picture.edit) {
            picture.edit(*editor);
        }
        properties.insert(QStringLiteral("editor"), QVariant::fromValue<QObject*>(editor.get()));
    }
    if (picture.host == rowHost) {
        // take() also removes "ruleId" from the map. The row's host has no such property, and
        // setting one that does not exist would produce a warning and fail the picture.
        const QString id = properties.take(QStringLiteral("ruleId")).toString();
        const QVariantMap rule = shortcutRowProperties(*core.app()->rules(), id);
        if (rule.isEmpty()) {
            return "the rule is not in the store";
        }
        properties.insert(QStringLiteral("rule"), rule);
    } else {
        // Only the hosts other than the row's declare `app`, and of those only the panel's
        // declares `panel`, so each gets just what it has.
        properties.insert(QStringLiteral("app"), QVariant::fromValue<QObject*>(core.app()));
        if (picture.host == panelHost) {
            properties.insert(QStringLiteral("panel"), QVariant::fromValue<QObject*>(core.panel()));
        }
    }

    QQmlEngine engine;
    // The modules linked into the program keep their QML files in its resources, so the engine has
    // to look for imports there.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The text comes from memory; the URL serves as its base address and as the file name in
    // warnings.
    component.setData(picture.host, QUrl(QStringLiteral("qrc:/snapshots/Host.qml")));
    // Required properties must have their values while the object is created. Set afterwards, they
    // would be too late and the creation would fail.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    // Null when the creation failed and also when the root is something other than a window; the
    // component's error text tells the first case.
    if (window == nullptr) {
        return "cannot create the view: " + component.errorString().toStdString();
    }
    window->setPosition(40, 40);
    window->show();
    // Before it is exposed a window may have drawn nothing, so both the pointer work and the grab
    // wait for this.
    if (!QTest::qWaitForWindowExposed(window)) {
        return "the window was never exposed";
    }
    if (picture.act) {
        picture.act(*window);
    }
    // Animations (hover fades, switch knobs) finish; the frame after them is the picture.
    QTest::qWait(500);

    // ARGB32 stores colours that are not multiplied by their alpha, so inspect() can compare the
    // fill of translucent pixels directly.
    const QImage image = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
    const QString file = output.filePath(QString::fromStdString(picture.name) + ".png");
    // Saved before it is inspected, so a picture that fails can be looked at too.
    if (!image.save(file)) {
        return "cannot write " + file.toStdString();
    }
    summary = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    if (const QStringList elided = elidedTexts(window->contentItem()); !elided.isEmpty()) {
        summary += QStringLiteral("  cut short: ") + elided.join(QStringLiteral(", "));
    }
    // Needs the live items, so it has to run before the window is destroyed below.
    const CardArea card = cardArea(*window, picture.host == rowHost);
    std::optional<std::string> failure = inspect(image, card);
    // The view is torn down before the warnings are collected, so those printed while its bindings
    // come apart are counted for this picture and not for the next.
    root.reset();
    QCoreApplication::processEvents();

    const QStringList warnings = QmlWarnings::take();
    if (!warnings.isEmpty()) {
        std::string listed = "warnings:";
        for (const QString& warning : warnings) {
            listed += "\n    " + warning.toStdString();
        }
        // Both kinds of failure are reported together, as in "no picture; warnings:" followed by
        // one line for each warning.
        return failure ? *failure + "; " + listed : listed;
    }
    return failure;
}

} // namespace
} // namespace brindlewave::uitest

int main(int argc, char** argv) {
    using namespace brindlewave::uitest;
    // Installed before the application object, so messages printed during its start are caught as
    // well.
    QmlWarnings::install();
    // Has to be set before the first window is made. Without an alpha channel the glass window
    // would have no transparent margins, and the check of its corner would fail.
    QQuickWindow::setDefaultAlphaBuffer(true);
    QGuiApplication application(argc, argv);
    // Checked after the application object has taken Qt's own options, such as -platform, out of
    // the arguments, so only the folder is left to count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_snapshots <output folder>\n");
        // 2 stands for a run that could not start, as against 1 for pictures that failed.
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    // Makes missing parent folders as well, and succeeds when the folder is already there.
    if (!QDir().mkpath(output.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 2;
    }
    int failed = 0;
    for (const Picture& picture : pictures()) {
        QString summary;
        std::optional<std::string> failure;
        try {
            failure = draw(picture, output, summary);
        } catch (const std::exception& error) {
            // An item that is missing, or another exception, fails only its own picture, and the
            // loop goes on with the next.
            failure = error.what();
        }
        if (failure) {
            ++failed;
            std::printf("FAIL %-36s %s\n", picture.name.c_str(), failure->c_str());
        } else {
            std::printf("ok   %-36s %s\n", picture.name.c_str(), qPrintable(summary));
        }
        // Output to a pipe or a file is held in a buffer; flushing after each picture keeps the
        // lines so far if a later one crashes the program.
        std::fflush(stdout);
    }
    std::printf("%d picture(s) failed; pictures in %s\n", failed, qPrintable(output.path()));
    return failed == 0 ? 0 : 1;
}
