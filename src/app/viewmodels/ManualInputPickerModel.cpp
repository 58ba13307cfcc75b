/*
 * Shows the recorder's trigger to QML as lists of rows and turns a choice in those lists back into
 * an edit of that trigger. The trigger is not copied into a member: the row getters read it from
 * recorder_ on each call, and the choose and toggle methods join the part that changes to the part
 * that stays and pass the whole to editTrigger. The recorder's triggerChanged is relayed as
 * rowsChanged, so that QML reads marks and chips again. Only the list kind and the search text are
 * state of this object.
 */
#include "ManualInputPickerModel.h"

#include "InputRecorderModel.h"
#include "KeyNameStyleNotifier.h"
#include "QtText.h"
#include "model/KeyCodeCatalog.h"

#include <limits>

namespace brindlewave {
namespace {} // namespace

// The recorder is also the QObject parent, so it deletes this object and recorder_ needs no
// cleanup. It must not be null, since the getters read through it.
ManualInputPickerModel::ManualInputPickerModel(InputRecorderModel* recorder)
    : QObject(recorder)
    , recorder_(recorder) {
    connect(recorder, &InputRecorderModel::triggerChanged, this,
            &ManualInputPickerModel::rowsChanged);
    connect(recorder, &InputRecorderModel::allowMouseAndScrollChanged, this,
            &ManualInputPickerModel::listChanged);
    // shownList depends on the kind but notifies through listChanged; without this relay the view
    // would keep showing the old list.
    connect(this, &ManualInputPickerModel::inputKindChanged, this,
            &ManualInputPickerModel::listChanged);
    // Key names and chips follow the key-name style (the rest through the recorder's trigger).
    connect(KeyNameStyleNotifier::instance(), &KeyNameStyleNotifier::changed, this,
            &ManualInputPickerModel::filteredKeysChanged);
}

void ManualInputPickerModel::setInputKind(int kind) {
    // An unchanged kind returns early, so a two-way binding settles instead of signalling again.
    if (kind < 0 || kind > 2 || inputKind_ == kind) {
        return;
    }
    inputKind_ = kind;
    emit inputKindChanged();
}

void ManualInputPickerModel::setSearchText(const QString& text) {
    if (searchText_ == text) {
        return;
    }
    searchText_ = text;
    emit searchTextChanged();
    // filteredKeys has a notify signal of its own, so searchTextChanged alone would not refresh
    // the list.
    emit filteredKeysChanged();
}

bool ManualInputPickerModel::showsKindPicker() const {
    return recorder_->allowMouseAndScroll();
}

int ManualInputPickerModel::shownList() const {
    // inputKind_ is left alone while mouse and scroll are not allowed: a kind of 2 is shown as 0
    // then, and as 2 again once they are.
    return recorder_->allowMouseAndScroll() ? inputKind_ : 0;
}

QStringList ManualInputPickerModel::kindNames() const {
    // The position of a name is its inputKind number, so the order must stay.
    return {QStringLiteral("Key"), QStringLiteral("Mouse"), QStringLiteral("Scroll")};
}

QVariantList ManualInputPickerModel::filteredKeys() const {
    // A text of nothing but spaces counts as no filter and lists each key.
    const bool showsAll = searchText_.trimmed().isEmpty();
    QVariantList rows;
    for (const auto& key : KeyCodeCatalog::allKeys()) {
        const QString name = QString::fromStdString(key.name);
        const QString category = QString::fromStdString(key.category);
        // A match in either text is enough, so typing the name of a category lists all its keys.
        if (!showsAll && !name.contains(searchText_, Qt::CaseInsensitive) &&
            !category.contains(searchText_, Qt::CaseInsensitive)) {
            continue;
        }
        rows.append(QVariantMap{
            {QStringLiteral("code"), key.code},
            {QStringLiteral("name"), name},
            {QStringLiteral("category"), category},
        });
    }
    return rows;
}

QVariantList ManualInputPickerModel::commonMouseButtons() const {
    const InputTrigger& trigger = recorder_->trigger();
    // Null when the trigger is not a mouse button; then no row is marked as selected.
    const auto* selected = trigger.input.asMouseButton();
    QVariantList rows;
    for (const auto& button : KeyCodeCatalog::commonMouseButtons()) {
        rows.append(QVariantMap{
            {QStringLiteral("button"), button.number},
            {QStringLiteral("name"), QString::fromStdString(button.name)},
            {QStringLiteral("isSelected"),
             selected != nullptr && selected->buttonNumber == button.number},
        });
    }
    return rows;
}

QVariantList ManualInputPickerModel::scrollDirections() const {
    const InputTrigger& trigger = recorder_->trigger();
    const auto* selected = trigger.input.asScrollWheel();
    QVariantList rows;
    for (const ScrollDirection direction : ScrollDirection::allCases()) {
        rows.append(QVariantMap{
            {QStringLiteral("direction"), qString(direction.rawValue())},
            {QStringLiteral("symbol"), qString(direction.symbol())},
            {QStringLiteral("isSelected"), selected != nullptr && selected->direction == direction},
        });
    }
    return rows;
}

QVariantList ManualInputPickerModel::modifierChips() const {
    const ModifierMask held = recorder_->trigger().modifiers;
    QVariantList chips;
    for (const ModifierMask member : {ModifierMask::control, ModifierMask::option,
                                      ModifierMask::shift, ModifierMask::command}) {
        chips.append(QVariantMap{
            {QStringLiteral("symbol"), qString(member.displayString())},
            {QStringLiteral("member"), static_cast<int>(member.rawValue)},
            {QStringLiteral("isOn"), held.contains(member)},
        });
    }
    return chips;
}

QString ManualInputPickerModel::modifierLabel() const {
    return QStringLiteral("Modifier");
}

QString ManualInputPickerModel::filterPlaceholder() const {
    return QStringLiteral("Filter keys…");
}

void ManualInputPickerModel::syncKindWithTrigger() {
    const TriggerInput& input = recorder_->trigger().input;
    // The tests run in order: a mouse button gives 1, a scroll direction 2, and everything else
    // falls back to the key list.
    setInputKind(input.asMouseButton() != nullptr ? 1 : input.asScrollWheel() != nullptr ? 2 : 0);
}

void ManualInputPickerModel::toggleModifier(int member) {
    const ModifierMask chip(static_cast<uint64_t>(member));
    // Exactly one of the four members is accepted. Zero or a combined value such as 3 equals none
    // of them and is ignored.
    if (chip != ModifierMask::control && chip != ModifierMask::option &&
        chip != ModifierMask::shift && chip != ModifierMask::command) {
        return;
    }
    const InputTrigger current = recorder_->trigger();
    const ModifierMask modifiers =
        current.modifiers.contains(chip) ? current.modifiers - chip : current.modifiers | chip;
    recorder_->editTrigger(InputTrigger(current.input, modifiers));
}

void ManualInputPickerModel::chooseKey(int keyCode) {
    // Checked before the cast: 65536 would wrap to 0 in a uint16_t and choose a different key.
    if (keyCode < 0 || keyCode > std::numeric_limits<uint16_t>::max()) {
        return;
    }
    recorder_->editTrigger(InputTrigger(TriggerInput::key(static_cast<uint16_t>(keyCode)),
                                        recorder_->trigger().modifiers));
}

void ManualInputPickerModel::chooseButton(int button) {
    recorder_->editTrigger(
        InputTrigger(TriggerInput::mouseButton(button), recorder_->trigger().modifiers));
}

void ManualInputPickerModel::chooseDirection(const QString& direction) {
    if (const auto parsed = ScrollDirection::fromRawValue(direction.toStdString())) {
        recorder_->editTrigger(
            InputTrigger(TriggerInput::scrollWheel(*parsed), recorder_->trigger().modifiers));
    }
}

} // namespace brindlewave
