#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace brindlewave {

class InputRecorderModel;

// The list popover beside the recorder: sets the recorder's trigger by choosing a key, a mouse
// button or a scroll direction and toggling modifier chips. Every choice is written to the
// recorder at once (as an edit). Owned by its recorder; main thread only.
//
// Rows, as QML sees them:
// - filteredKeys: {code, name, category}; the list changes only with the search text, so that
//   choosing a key keeps the list where it is (the view marks the trigger's key itself)
// - commonMouseButtons: {button, name, isSelected}
// - scrollDirections: {direction (raw value), symbol ("↑ Scroll Up" …), isSelected}
// - modifierChips: {symbol (the member as the key-name style names it: "⌃", "⌥", "⇧", "⌘", or
//   "Ctrl", "Alt", "Shift", "Super"), member (1, 2, 4, 8), isOn}
class ManualInputPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its recorder")
    // 0 keys, 1 mouse buttons, 2 scroll directions.
    Q_PROPERTY(int inputKind READ inputKind WRITE setInputKind NOTIFY inputKindChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // The "Key" / "Mouse" / "Scroll" segments: only when mouse and scroll are allowed.
    Q_PROPERTY(bool showsKindPicker READ showsKindPicker NOTIFY listChanged)
    // 0, 1 or 2: the list to show (always keys for a keys-only recorder).
    Q_PROPERTY(int shownList READ shownList NOTIFY listChanged)
    Q_PROPERTY(QStringList kindNames READ kindNames CONSTANT)
    Q_PROPERTY(QVariantList filteredKeys READ filteredKeys NOTIFY filteredKeysChanged)
    Q_PROPERTY(QVariantList commonMouseButtons READ commonMouseButtons NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList scrollDirections READ scrollDirections NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList modifierChips READ modifierChips NOTIFY rowsChanged)
    Q_PROPERTY(QString modifierLabel READ modifierLabel CONSTANT)
    Q_PROPERTY(QString filterPlaceholder READ filterPlaceholder CONSTANT)

public:
    explicit ManualInputPickerModel(InputRecorderModel* recorder);

    int inputKind() const { return inputKind_; }
    void setInputKind(int kind);
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    bool showsKindPicker() const;
    int shownList() const;
    QStringList kindNames() const;
    QVariantList filteredKeys() const;
    QVariantList commonMouseButtons() const;
    QVariantList scrollDirections() const;
    QVariantList modifierChips() const;
    QString modifierLabel() const;
    QString filterPlaceholder() const;

    // When the popover appears: the kind of the current trigger.
    Q_INVOKABLE void syncKindWithTrigger();
    // A chip's member (1, 2, 4 or 8): removed when held, added otherwise; normalised.
    Q_INVOKABLE void toggleModifier(int member);
    // Each keeps the current modifiers.
    Q_INVOKABLE void chooseKey(int keyCode);
    Q_INVOKABLE void chooseButton(int button);
    // A direction's raw value ("up", "down", "left", "right"); other texts are ignored.
    Q_INVOKABLE void chooseDirection(const QString& direction);

signals:
    void inputKindChanged();
    void searchTextChanged();
    void listChanged();
    void filteredKeysChanged();
    // The trigger changed: selection marks and chips.
    void rowsChanged();

private:
    InputRecorderModel* recorder_;
    int inputKind_ = 0;
    QString searchText_;
};

} // namespace brindlewave
