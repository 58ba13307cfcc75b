/*
 * Checks one row of the shortcut list by itself: what it shows for a given rule and which signal a
 * click makes it emit. showRow puts a rule into the store, reads the row's properties back from
 * the list model and shows the row with fresh signal spies; counts then tells which signals fired.
 * The core is composed once per test and only the view is reset between cases, so the rules of
 * earlier cases stay in the store and later checks count on them.
 */
#include "ViewTestFixture.h"

#include <QSignalSpy>

namespace brindlewave::uitest {
namespace {

MappingRule launchRule(std::string name = "", bool isEnabled = true) {
    return makeRule(std::move(name), keyTrigger(3, ModifierMask::command),
                    {MappingAction::LaunchApp{"/usr/share/applications/calc.desktop", "Calc"}},
                    isEnabled);
}

// The key code is a parameter so that a test can give two rules different triggers or, on purpose,
// the same one.
MappingRule remapRule(std::string name = "", uint16_t keyCode = 0) {
    return makeRule(std::move(name), keyTrigger(keyCode), {MappingAction::RemapKey{8, {}}});
}

// One row of the main window's list, alone in a window, for a rule of the store.
class MainWindowShortcutRowTest : public ViewTest {
protected:
    MainWindowShortcutRowTest() { compose(); }

    // The rule must be in the store first, since the properties come from the list model and are
    // empty for an id it doesn't hold. A height of 0 stands for the row's implicit height. A
    // failed assertion leaves only this helper, not the calling test.
    void showRow(const MappingRule& rule) {
        addRules({rule});
        const QVariantMap properties = shortcutRowProperties(
            *core->app()->rules(), QString::fromStdString(rule.id.uuidString()));
        ASSERT_FALSE(properties.isEmpty());
        show(QStringLiteral("mainwindow/MainWindowShortcutRow.qml"), properties, QSizeF(640, 0));
        for (const char* signal : {"edit", "toggle", "runQuickAction", "deleteRule"}) {
            const QByteArray signature = QByteArray("2") + signal + "()"; // as SIGNAL() spells it
            // Showing another row replaces the spies of the one before, so its counts start at
            // zero.
            spies[signal] = std::make_unique<QSignalSpy>(view->root(), signature.constData());
        }
    }

    // How often each of the row's four signals fired.
    std::map<std::string, int> counts() const {
        std::map<std::string, int> result;
        for (const auto& [name, spy] : spies) {
            result[name] = static_cast<int>(spy->count());
        }
        return result;
    }

    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
};

TEST_F(MainWindowShortcutRowTest, HoverButtonsAppearOnlyWhileHoveredAndPlayOnlyForQuickActions) {
    struct Case {
        MappingRule rule;
        bool play;
    };
    for (const Case& c : {Case{launchRule(), true}, Case{remapRule(), false}}) {
        SCOPED_TRACE(c.play ? "quick action" : "remap");
        view.reset();
        showRow(c.rule);
        EXPECT_EQ(item(QStringLiteral("deleteButton")), nullptr) << "shown before any hover";
        EXPECT_EQ(item(QStringLiteral("playButton")), nullptr);

        hover(item(QStringLiteral("triggerKeycap")));
        // Both kinds of rule have the delete button. Once it is there the hover has taken effect,
        // so the play button can be checked at once, absent as well as present.
        EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("deleteButton")) != nullptr; }));
        EXPECT_EQ(item(QStringLiteral("playButton")) != nullptr, c.play);

        leaveWindow();
        EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("deleteButton")) == nullptr; }));
    }
}

TEST_F(MainWindowShortcutRowTest, EachControlEmitsItsOwnSignalAndTheRestOfTheRowEdits) {
    struct Case {
        const char* control;
        const char* signal;
        bool isEnabled;
    };
    for (const Case& c :
         {Case{"playButton", "runQuickAction", true}, Case{"deleteButton", "deleteRule", true},
          Case{"ruleSwitch", "toggle", true}, Case{"ruleSwitch", "toggle", false},
          Case{"triggerKeycap", "edit", true}, Case{"targetKeycap", "edit", false}}) {
        SCOPED_TRACE(std::string(c.control) + (c.isEnabled ? "" : " of a disabled rule"));
        view.reset();
        showRow(launchRule("", c.isEnabled));
        hover(item(QStringLiteral("triggerKeycap")));
        QQuickItem* control = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (control = item(c.control)) != nullptr; }));
        QTest::qWait(200); // the hover buttons finish fading in

        click(control);
        // The whole map is compared, so a click on the delete button that also reached the row
        // would fail with edit 1 beside deleteRule 1.
        std::map<std::string, int> expected{
            {"edit", 0}, {"toggle", 0}, {"runQuickAction", 0}, {"deleteRule", 0}};
        expected[c.signal] = 1;
        EXPECT_EQ(counts(), expected);
    }
    // The row only reports: no rule was switched, run or deleted by it.
    const auto& rules = core->store().rules();
    // One rule per case has piled up, six in all. Two cases, one for the switch and one for the
    // target keycap, added theirs disabled, which leaves four enabled.
    ASSERT_EQ(rules.size(), 6u);
    EXPECT_EQ(std::count_if(rules.begin(), rules.end(), [](const auto& r) { return r.isEnabled; }),
              4);
    EXPECT_TRUE(core->desktop().openedApplications().empty());
}

TEST_F(MainWindowShortcutRowTest, ShowsATrimmedNameAsNoteButNeverAnArrowName) {
    struct Case {
        std::string name;
        QString note; // empty: no note shown
    };
    // Outer blanks and the newline go, three blanks leave nothing to show, and the word "to"
    // doesn't make a name count as an arrow name.
    for (const Case& c :
         {Case{"  Work\n", "Work"}, Case{"  Terminal ", "Terminal"},
          Case{"Caps to Escape", "Caps to Escape"}, Case{"A → B", ""}, Case{"   ", ""}}) {
        SCOPED_TRACE(c.name);
        view.reset();
        showRow(remapRule(c.name));
        QQuickItem* note = item(QStringLiteral("customNote"));
        EXPECT_EQ(note != nullptr, !c.note.isEmpty());
        if (note != nullptr) {
            EXPECT_EQ(note->property("text").toString(), c.note);
            // A short note in a wide row is shown whole.
            EXPECT_FALSE(note->property("truncated").toBool())
                << "cut to " << note->width() << " of "
                << note->property("implicitWidth").toDouble();
        }
    }
}

TEST_F(MainWindowShortcutRowTest, ShowsWhereAScopedRuleAppliesAndNothingForOthers) {
    showRow(remapRule());
    EXPECT_EQ(item(QStringLiteral("scopeText")), nullptr);

    view.reset();
    MappingRule scoped = remapRule("", 4);
    scoped.scope = RuleScope::except({"org.gnome.Terminal", "firefox"});
    showRow(scoped);
    QQuickItem* scope = item(QStringLiteral("scopeText"));
    ASSERT_NE(scope, nullptr);
    // One excluded app is named by the last part of its id; the other is only counted, as +1.
    EXPECT_EQ(scope->property("text").toString(), "not in Terminal +1");
    EXPECT_FALSE(scope->property("truncated").toBool());
}

TEST_F(MainWindowShortcutRowTest, MarksATriggerThatAnotherRuleAlsoUses) {
    showRow(remapRule("", 5));
    EXPECT_EQ(item(QStringLiteral("conflictIcon")), nullptr);

    view.reset();
    showRow(remapRule("", 5)); // the same trigger: both rules now conflict
    EXPECT_NE(item(QStringLiteral("conflictIcon")), nullptr);
}

} // namespace
} // namespace brindlewave::uitest
