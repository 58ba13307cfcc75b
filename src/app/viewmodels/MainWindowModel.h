#pragma once

#include "AppViewModel.h"
#include "RuleEditorModel.h"

#ifndef Q_MOC_RUN
#include "actions/DesktopServices.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <string>

namespace brindlewave {

// The main window's presentation state, its derived values and its operations. Rule changes go
// to the application's view model (and through it to the store); the window's own state (tab,
// search, toast, open sheet) lives here and is lost with the window. Main thread only.
class MainWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes one for each main window")
    // The tabs' titles in order: "All", "Remaps", "Quick Actions", "Activity".
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    // One of the tabs' titles; "All" at first. Unknown titles are ignored.
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isSearching READ isSearching WRITE setSearching NOTIFY isSearchingChanged)

    // Derived from the rules, the permission and the switch; they signal `derivedChanged`.
    // Rows as AppViewModel gives them, in stored order; brought up to date before
    // derivedChanged.
    Q_PROPERTY(brindlewave::RuleListModel* filteredRules READ filteredRules CONSTANT)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY derivedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY derivedChanged)
    // Accessibility granted and the switch on: the header badge is lit.
    Q_PROPERTY(bool isActive READ isActive NOTIFY derivedChanged)
    // "No shortcuts yet" while the search text as typed is empty, else "No matching shortcuts".
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY derivedChanged)
    // The empty state offers "Create Shortcut" only while the search text is empty.
    Q_PROPERTY(bool showsCreateShortcut READ showsCreateShortcut NOTIFY derivedChanged)

    // Empty: no toast.
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(QString importSummary READ importSummary NOTIFY importSummaryChanged)

    // The editor of the open sheet, or null when none is open. A new editor each time a sheet
    // opens; it is released when the sheet closes.
    Q_PROPERTY(brindlewave::RuleEditorModel* editor READ editor NOTIFY editorChanged)
    Q_PROPERTY(bool showingNewRuleSheet READ showingNewRuleSheet NOTIFY editorChanged)
    // The id of the rule whose edit sheet is open; empty when none.
    Q_PROPERTY(QString editingRuleID READ editingRuleID NOTIFY editorChanged)

    // The application's view model, for its settings (the gear menu's switches, the hint's
    // emergency shortcut). Its failures to save a setting show as toasts here.
    Q_PROPERTY(brindlewave::AppViewModel* app READ app CONSTANT)

public:
    static constexpr int toastMilliseconds = 1800;

    MainWindowModel(AppViewModel* app, std::shared_ptr<DesktopServices> desktop,
                    QObject* parent = nullptr);
    ~MainWindowModel() override;

    QStringList tabs() const;
    QString selectedTab() const;
    void setSelectedTab(const QString& tab);
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    bool isSearching() const { return isSearching_; }
    void setSearching(bool searching);

    RuleListModel* filteredRules() const { return filteredRules_; }
    int activeCount() const;
    QString statusText() const;
    bool isActive() const;
    QString emptyStateText() const;
    bool showsCreateShortcut() const;

    AppViewModel* app() const { return app_; }
    QString toastMessage() const { return toastMessage_; }
    // What the pending import adds; empty when none waits for confirmation.
    QString importSummary() const { return importSummary_; }
    RuleEditorModel* editor() const { return editor_; }
    bool showingNewRuleSheet() const;
    QString editingRuleID() const;

    // Empties the search text, then closes the field.
    Q_INVOKABLE void clearSearch();

    // Shows the message at once; it goes 1.8 s later unless a newer one replaced it. Each call
    // has its own timer, so an older toast's timer never clears a newer one.
    Q_INVOKABLE void showToast(const QString& message);

    Q_INVOKABLE void toggleEngine();
    Q_INVOKABLE void toggleRule(const QString& id);
    // No confirmation, no undo.
    Q_INVOKABLE void deleteRule(const QString& id);
    // Starts the rule's action and shows "Ran " followed by its target text at once; how the
    // run ends is for the activity log.
    Q_INVOKABLE void runQuickAction(const QString& id);

    // Open the editor sheet for a new rule, or for the rule with this id. Nothing happens while
    // a sheet is open or for an unknown id. The editor stores the rule itself when saved.
    Q_INVOKABLE void openNewRuleSheet();
    Q_INVOKABLE void openEditSheet(const QString& id);
    // The sheet saved or cancelled: forget its editor.
    Q_INVOKABLE void closeSheet();

    // The export file: the store's export form, written atomically. False (and no toast) when the
    // document cannot be made or written; "Exported shortcuts" on success.
    Q_INVOKABLE bool exportTo(const QUrl& file);
    // Import is two steps, since an imported rule may run commands or open things at once: the
    // file is read and summarised (importSummary), then added only once the user confirms.
    // False (nothing pending, nothing changed, no toast) when the file cannot be read or is not a
    // valid document.
    Q_INVOKABLE bool prepareImport(const QUrl& file);
    // Adds the pending document's rules to the existing ones; "Imported shortcuts" on success.
    Q_INVOKABLE bool confirmImport();
    Q_INVOKABLE void cancelImport();
    // The export dialog's fixed choices.
    Q_INVOKABLE QString proposedExportName() const {
        return QStringLiteral("Brindlewave-Shortcuts.json");
    }

    // "Quit Brindlewave".
    Q_INVOKABLE void quit();

signals:
    void selectedTabChanged();
    void searchTextChanged();
    void isSearchingChanged();
    void derivedChanged();
    void toastMessageChanged();
    void importSummaryChanged();
    void editorChanged();
    void quitRequested();

private:
    void openSheet(std::optional<MappingRule> rule);
    void updateFilteredRules();

    QPointer<AppViewModel> app_;
    RuleListModel* filteredRules_;
    std::shared_ptr<DesktopServices> desktop_;
    int selectedTab_ = 0;
    QString searchText_;
    bool isSearching_ = false;
    QString toastMessage_;
    QString importSummary_;
    std::string pendingImport_;
    QPointer<RuleEditorModel> editor_;
};

} // namespace brindlewave
