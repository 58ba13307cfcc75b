/*
 * Exercises the manual picker that belongs to an InputRecorderModel. The picker offers keys, mouse
 * buttons, scroll directions and modifier chips as lists of maps, and a choice changes the
 * recorder's trigger, which the tests then read back. Marked rows and chips are worked out from
 * that trigger, so the recorder is the shared state behind both objects. The fixture's helpers
 * pull single fields out of the rows to keep the comparisons short.
 */
#include "model/KeyCodeCatalog.h"
#include "viewmodels/InputRecorderModel.h"

#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindlewave {
namespace {

using ::testing::ElementsAre;

// The picker needs no core: it only edits its recorder's trigger.
class ManualInputPickerTest : public ::testing::Test {
protected:
    ManualInputPickerModel& picker() { return *recorder.picker(); }

    static std::vector<int> codes(const QVariantList& rows) {
        std::vector<int> result;
        for (const QVariant& row : rows) {
            result.push_back(row.toMap().value("code").toInt());
        }
        return result;
    }
    static std::vector<std::string> texts(const QVariantList& rows, const char* field) {
        std::vector<std::string> result;
        for (const QVariant& row : rows) {
            result.push_back(row.toMap().value(field).toString().toStdString());
        }
        return result;
    }
    // Keeps the marked rows in their order, so comparing the result with a list of one also proves
    // that no second row is marked.
    static QVariantList selected(const QVariantList& rows) {
        QVariantList result;
        for (const QVariant& row : rows) {
            if (row.toMap().value("isSelected").toBool()) {
                result.append(row);
            }
        }
        return result;
    }

    // The names and chips below are in the glyph form; the Linux names are tested after them.
    ScopedKeyNameStyle symbols{KeyNameStyle::symbols};
    // Declared after the name style, so it is built while the glyph form is in force and destroyed
    // before the style is put back.
    InputRecorderModel recorder;
};

TEST_F(ManualInputPickerTest, FiltersKeysByNameOrCategory) {
    // The broad expectations come from the catalog itself and stay right when keys are added to
    // it; the narrow ones are written out and also fix the order.
    std::vector<int> catalog;
    std::vector<int> keypad;
    for (const auto& key : KeyCodeCatalog::allKeys()) {
        catalog.push_back(key.code);
        if (key.category == "Keypad") {
            keypad.push_back(key.code);
        }
    }
    // Pins the size, so a renamed category cannot turn the "pad" cases into comparisons of empty
    // lists.
    ASSERT_EQ(keypad.size(), 18u);
    const struct {
        const char* search;
        std::vector<int> expected;
    } cases[] = {
        {"", catalog},
        {"   ", catalog},
        {"pad", keypad},
        {"PaD", keypad},
        {" pad", {}},                    // trimmed only to test for emptiness
        {"Left", {123, 55, 56, 58, 59}}, // "← Left" and the left modifiers, in catalog order
        {"symbols",
         {29, 18, 19, 20, 21, 23, 22, 26, 28, 25, 27, 24, 33, 30, 42, 41, 39, 43, 47, 44, 50}},
        {"⌫", {51}},
        {"zz", {}},
    };
    QSignalSpy changed(&picker(), &ManualInputPickerModel::filteredKeysChanged);
    for (const auto& c : cases) {
        picker().setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(codes(picker().filteredKeys()), c.expected) << '"' << c.search << '"';
    }
    // The signal follows the text and not the result: going from "" to blanks leaves the same list
    // and still counts. Nine cases give eight signals.
    EXPECT_EQ(changed.count(), static_cast<qsizetype>(std::size(cases)) - 1); // "" was already set

    picker().setSearchText("pad");
    const QVariantMap first = picker().filteredKeys().value(0).toMap();
    EXPECT_EQ(first.value("name"), "Keypad 0");
    EXPECT_EQ(first.value("category"), "Keypad");
}

TEST_F(ManualInputPickerTest, ModifierChipsToggleThroughTheNormalisingConstructor) {
    QSignalSpy edited(&recorder, &InputRecorderModel::triggerEdited);
    recorder.setTrigger(InputTrigger(TriggerInput::key(0), {}));
    EXPECT_EQ(texts(picker().modifierChips(), "symbol"),
              (std::vector<std::string>{"⌃", "⌥", "⇧", "⌘"}));

    // The chips are addressed by their flag, and 2 is Option and 8 is Command. Toggling both on
    // and then 2 again leaves Command alone.
    picker().toggleModifier(2);
    picker().toggleModifier(8);
    EXPECT_EQ(recorder.triggerDisplay(), "⌥⌘A");
    const auto chips = picker().modifierChips();
    std::vector<bool> on;
    for (const QVariant& chip : chips) {
        on.push_back(chip.toMap().value("isOn").toBool());
    }
    EXPECT_THAT(on, ElementsAre(false, true, false, true));
    picker().toggleModifier(2);
    EXPECT_EQ(recorder.trigger().modifiers, ModifierMask::command);
    // The three toggles count as edits. Setting the trigger directly on the recorder, as at the
    // start, does not.
    EXPECT_EQ(edited.count(), 3);

    // Left Command cannot hold its own member.
    picker().chooseKey(55);
    EXPECT_EQ(recorder.trigger(), InputTrigger::stored(TriggerInput::key(55), {}));
    // Key 55 is the left Command key itself, so the flag that is switched on here is removed again
    // when the trigger is rebuilt, and the mask stays empty.
    picker().toggleModifier(8);
    EXPECT_EQ(recorder.trigger().modifiers, ModifierMask{});
    EXPECT_EQ(recorder.triggerDisplay(), "Left ⌘");

    picker().toggleModifier(16); // no such chip
    // 3 is the sum of the flags 1 and 2. A chip stands for one flag, so the combination is refused
    // and does not switch two of them.
    picker().toggleModifier(3);
    EXPECT_EQ(recorder.trigger().modifiers, ModifierMask{});
}

TEST_F(ManualInputPickerTest, ChoicesKeepTheModifiersAndMarkTheCurrentRow) {
    recorder.setTrigger(
        InputTrigger(TriggerInput::key(0), {ModifierMask::shift, ModifierMask::option}));
    QSignalSpy rows(&picker(), &ManualInputPickerModel::rowsChanged);

    // Button numbers count from 0 and the shown names from 1, so button 3 is "Mouse 4".
    picker().chooseButton(3);
    EXPECT_EQ(recorder.triggerDisplay(), "⌥⇧ + Mouse 4");
    const auto buttons = picker().commonMouseButtons();
    EXPECT_EQ(texts(buttons, "name").at(3), "Mouse 4 (Back)");
    EXPECT_EQ(texts(selected(buttons), "name"), std::vector<std::string>{"Mouse 4 (Back)"});

    picker().chooseDirection("right");
    EXPECT_EQ(recorder.triggerDisplay(), "⌥⇧ + → Scroll Right");
    EXPECT_EQ(texts(picker().scrollDirections(), "symbol"),
              (std::vector<std::string>{"↑ Scroll Up", "↓ Scroll Down", "← Scroll Left",
                                        "→ Scroll Right"}));
    EXPECT_EQ(texts(selected(picker().scrollDirections()), "direction"),
              std::vector<std::string>{"right"});
    EXPECT_TRUE(selected(picker().commonMouseButtons()).isEmpty());
    // Directions are matched exactly. The capital letter makes this an unknown name, and the
    // trigger stays as it is.
    picker().chooseDirection("Right");
    EXPECT_EQ(recorder.triggerDisplay(), "⌥⇧ + → Scroll Right");

    picker().chooseKey(56); // left Shift drops its own member
    EXPECT_EQ(recorder.trigger(),
              InputTrigger::stored(TriggerInput::key(56), ModifierMask::option));
    picker().chooseKey(-1);
    // Outside the range of key codes. Squeezed into 16 bits, 70000 would wrap to 4464 and quietly
    // choose a key, so such numbers have to be refused before any conversion.
    picker().chooseKey(70000);
    EXPECT_EQ(recorder.trigger().input, TriggerInput::key(56));
    // The button, the direction and key 56 changed the rows. The three refused choices sent
    // nothing.
    EXPECT_EQ(rows.count(), 3);
}

// Keeps two values apart: inputKind is what the trigger is, and shownList is which list is
// displayed. Where mouse and scroll are not allowed, a mouse trigger has kind 1 but the key list,
// 0, is shown.
TEST_F(ManualInputPickerTest, TheKindFollowsTheTriggerOnlyWhereMouseAndScrollAreAllowed) {
    const struct {
        bool allowMouseAndScroll;
        TriggerInput input;
        int kind;
        int shownList;
    } cases[] = {
        {true, TriggerInput::key(4), 0, 0},
        {true, TriggerInput::mouseButton(3), 1, 1},
        {true, TriggerInput::scrollWheel(ScrollDirection::down), 2, 2},
        {false, TriggerInput::mouseButton(3), 1, 0},
        {false, TriggerInput::scrollWheel(ScrollDirection::up), 2, 0},
    };
    for (const auto& c : cases) {
        recorder.setAllowMouseAndScroll(c.allowMouseAndScroll);
        recorder.setTrigger(InputTrigger(c.input, {}));
        picker().syncKindWithTrigger();
        EXPECT_EQ(picker().inputKind(), c.kind) << recorder.triggerDisplay().toStdString();
        EXPECT_EQ(picker().shownList(), c.shownList) << recorder.triggerDisplay().toStdString();
        EXPECT_EQ(picker().showsKindPicker(), c.allowMouseAndScroll);
    }

    // Switching lists alone leaves the trigger as it is.
    recorder.setAllowMouseAndScroll(true);
    const InputTrigger before = recorder.trigger();
    QSignalSpy list(&picker(), &ManualInputPickerModel::listChanged);
    // The last case left the kind at 2, so 0 is a real change and sends the one signal. 3 is not a
    // kind and is ignored.
    picker().setInputKind(0);
    picker().setInputKind(3);
    EXPECT_EQ(picker().inputKind(), 0);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(recorder.trigger(), before);
    EXPECT_EQ(picker().kindNames(), (QStringList{"Key", "Mouse", "Scroll"}));
}

} // namespace
} // namespace brindlewave
