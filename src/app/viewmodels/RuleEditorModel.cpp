/*
 * Holds one mapping rule while it is being edited, from the first defaults to the saved result.
 * Each kind of action has fields of its own, and buildAction reads just those of the current
 * kind_, so switching kinds loses nothing already entered. Most setters go through assign, which
 * emits the field's signal and then stateChanged for the values derived from several fields. save
 * checks canSave, builds the rule with finishedRule, passes it to onSave_ and then announces it
 * and asks to close. Shell tests and the list of running applications are worked out on the thread
 * pool and delivered back on the model's thread.
 */
#include "RuleEditorModel.h"

#include "InputRecorderModel.h"
#include "KeyNameStyleNotifier.h"
#include "QtText.h"
#include "RuleEditorDesktopEntry.h"
#include "RulePresentation.h"
#include "actions/ActionExecutor.h"
#include "model/JsonCoding.h"
#include "model/KeyCodeCatalog.h"
#include "support/DesktopApplications.h"
#include "support/ShellRunner.h"
#include "support/Text.h"

#include <QFutureWatcher>
#include <QJsonDocument>
#include <QPromise>
#include <QThreadPool>
#include <filesystem>
#include <utility>

namespace brindlewave {
namespace {

constexpr double shellTestTimeoutSeconds = 10;
constexpr int64_t macroStepDelayMs = 35;
// Marks an automatic title. populateFromExisting and finishedRule both look for it in names, so
// they have to share this one text.
constexpr const char* arrow = "→";

std::string stdString(const QString& text) {
    return text.toStdString();
}

bool isBlank(const QString& text) {
    const std::string utf8 = stdString(text);
    return text::trimmingWhitespaceAndNewlines(utf8).empty();
}

// What the rules file would refuse to read back (a pasted NUL or escape) is never saved.
bool isRunnable(const QString& text) {
    return !isBlank(text) && !text::firstHiddenControlCharacter(stdString(text));
}

// Runs `work` on the global pool and hands its result to `done` on the context's thread; dropped
// when the context goes first.
template <typename Result, typename Work, typename Done>
void runOffMainThread(QObject* context, Work work, Done done) {
    // A child of the context, so it is destroyed together with it and `done` can no longer be
    // called on a model that is gone.
    auto* watcher = new QFutureWatcher<Result>(context);
    // Connected before setFuture, so that a result that is ready quickly cannot finish unnoticed.
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context,
                     [watcher, done = std::move(done)] {
                         done(watcher->result());
                         // Deleted later because this code runs inside the watcher's own signal.
                         watcher->deleteLater();
                     });
    // Shared because the pool's task has to be copyable and a QPromise can only be moved.
    auto promise = std::make_shared<QPromise<Result>>();
    watcher->setFuture(promise->future());
    promise->start();
    // The task is not stopped when the context goes: it runs to its end and fills a promise nobody
    // reads. `work` must therefore own copies of what it needs and never touch the context.
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
}

// Assigns and emits the field's signal and the derived one when the value changed.
template <typename T, typename Signal>
void assign(RuleEditorModel* model, T& field, T value, Signal signal) {
    if (field == value) {
        return;
    }
    // Written before either signal, so that a slot reading the model during the emit sees the new
    // value.
    field = std::move(value);
    emit(model->*signal)();
    emit model->stateChanged();
}

} // namespace

// The fields start as a usable new rule. existingRule is only stored here; its values reach the
// fields when populateFromExisting is called.
RuleEditorModel::RuleEditorModel(AppViewModel* app, std::shared_ptr<DesktopServices> desktop,
                                 std::optional<MappingRule> existingRule, QObject* parent)
    : QObject(parent)
    , app_(app)
    , desktop_(std::move(desktop))
    , existingRule_(std::move(existingRule))
    , trigger_(TriggerInput::key(111), {})
    , targetKeyTrigger_(TriggerInput::key(53), {})
    , appPath_(qString(desktop_applications::defaultCalculatorPath()))
    , urlOrFileTarget_(exampleURL())
    , nextMacroTrigger_(TriggerInput::key(8), ModifierMask::command) {
    // Set directly and not through setAppName, since nothing can be connected to a model that is
    // still being constructed.
    appName_ =
        qString(rule_editor::desktopEntryDisplayName(stdString(appPath_)).value_or("Calculator"));
    // appPath_ was filled by the initializer and not by setAppPath, so whether the file exists and
    // its icon have to be worked out here.
    updateAppDetails();
    // The default handler writes to the app's rule store.
    onSave_ = [this](const MappingRule& rule) { storeRule(rule); };
    // Every text that names a key is built again in the new style.
    connect(KeyNameStyleNotifier::instance(), &KeyNameStyleNotifier::changed, this, [this] {
        // No field has changed, so assign would stay silent; the signals are emitted by hand to
        // make QML read the texts again.
        emit triggerChanged();
        emit targetKeyTriggerChanged();
        emit nextMacroTriggerChanged();
        emit macroStepsChanged();
        emit keyNamesChanged();
        emit stateChanged();
    });
}

RuleEditorModel::~RuleEditorModel() = default;

// Replaces the default handler, so the caller becomes responsible for storing the rule. With an
// empty handler, save only emits its signals.
void RuleEditorModel::setOnSave(SaveHandler onSave) {
    onSave_ = std::move(onSave);
}

QString RuleEditorModel::saveButtonTitle() const {
    return isEditing() ? QStringLiteral("Save") : QStringLiteral("Add");
}

void RuleEditorModel::setName(const QString& name) {
    assign(this, name_, name, &RuleEditorModel::nameChanged);
}

void RuleEditorModel::setEnabled(bool isEnabled) {
    assign(this, isEnabled_, isEnabled, &RuleEditorModel::isEnabledChanged);
}

QVariantMap RuleEditorModel::trigger() const {
    return InputRecorderModel::triggerToMap(trigger_);
}

void RuleEditorModel::setTrigger(const InputTrigger& trigger) {
    assign(this, trigger_, trigger, &RuleEditorModel::triggerChanged);
}

void RuleEditorModel::setTriggerFromMap(const QVariantMap& trigger) {
    // A map that does not describe a trigger leaves the current one in place.
    if (const auto value = InputRecorderModel::triggerFromMap(trigger)) {
        setTrigger(*value);
    }
}

void RuleEditorModel::setPassThroughOriginal(bool passThroughOriginal) {
    assign(this, passThroughOriginal_, passThroughOriginal,
           &RuleEditorModel::passThroughOriginalChanged);
}

void RuleEditorModel::setConfirmedLeftClickOverride(bool confirmed) {
    assign(this, confirmedLeftClickOverride_, confirmed,
           &RuleEditorModel::confirmedLeftClickOverrideChanged);
}

void RuleEditorModel::setShowOptionsPopover(bool show) {
    assign(this, showOptionsPopover_, show, &RuleEditorModel::showOptionsPopoverChanged);
}

QString RuleEditorModel::kind() const {
    return qString(rule_editor::title(kind_));
}

void RuleEditorModel::setKind(const QString& kind) {
    if (const auto value = rule_editor::kindFromTitle(stdString(kind))) {
        setKind(*value);
    }
}

void RuleEditorModel::setKind(RuleEditorKind kind) {
    assign(this, kind_, kind, &RuleEditorModel::kindChanged);
}

void RuleEditorModel::setUseKeySequence(bool useKeySequence) {
    assign(this, useKeySequence_, useKeySequence, &RuleEditorModel::useKeySequenceChanged);
}

QVariantMap RuleEditorModel::targetKeyTrigger() const {
    return InputRecorderModel::triggerToMap(targetKeyTrigger_);
}

void RuleEditorModel::setTargetKeyTrigger(const InputTrigger& trigger) {
    assign(this, targetKeyTrigger_, trigger, &RuleEditorModel::targetKeyTriggerChanged);
}

void RuleEditorModel::setTargetKeyTriggerFromMap(const QVariantMap& trigger) {
    if (const auto value = InputRecorderModel::triggerFromMap(trigger)) {
        setTargetKeyTrigger(*value);
    }
}

void RuleEditorModel::setTargetMouseButton(int buttonNumber) {
    assign(this, targetMouseButton_, buttonNumber, &RuleEditorModel::targetMouseButtonChanged);
}

qint64 RuleEditorModel::targetMouseModifiers() const {
    return static_cast<qint64>(targetMouseModifiers_.rawValue);
}

void RuleEditorModel::setTargetMouseModifiers(qint64 modifiers) {
    // Refused before the cast to an unsigned type, where -1 would become a mask with each bit set.
    if (modifiers < 0) {
        return;
    }
    assign(this, targetMouseModifiers_, ModifierMask(static_cast<uint64_t>(modifiers)),
           &RuleEditorModel::targetMouseModifiersChanged);
}

void RuleEditorModel::toggleTargetMouseModifier(qint64 member) {
    // Zero names no modifier, so there is nothing to toggle.
    if (member <= 0) {
        return;
    }
    const ModifierMask flag(static_cast<uint64_t>(member));
    const ModifierMask toggled = targetMouseModifiers_.contains(flag)
                                     ? targetMouseModifiers_ - flag
                                     : targetMouseModifiers_ | flag;
    assign(this, targetMouseModifiers_, toggled, &RuleEditorModel::targetMouseModifiersChanged);
}

// Does not use assign, because the icon and the existence check must match the new path before any
// signal goes out.
void RuleEditorModel::setAppPath(const QString& appPath) {
    if (appPath_ == appPath) {
        return;
    }
    appPath_ = appPath;
    updateAppDetails();
    emit appPathChanged();
    emit stateChanged();
}

void RuleEditorModel::updateAppDetails() {
    const std::string path = stdString(appPath_);
    // Without desktop services, or with an empty path, the application counts as missing and gets
    // no icon.
    appExists_ = desktop_ && !path.empty() && desktop_->fileExists(path);
    appIconName_ = appExists_ ? qString(desktop_->iconNameForFile(path)) : QString();
}

void RuleEditorModel::setAppName(const QString& appName) {
    assign(this, appName_, appName, &RuleEditorModel::appNameChanged);
}

void RuleEditorModel::setUrlOrFileTarget(const QString& target) {
    assign(this, urlOrFileTarget_, target, &RuleEditorModel::urlOrFileTargetChanged);
}

void RuleEditorModel::setSnippetText(const QString& text) {
    assign(this, snippetText_, text, &RuleEditorModel::snippetTextChanged);
}

QVariantList RuleEditorModel::macroSteps() const {
    QVariantList steps;
    steps.reserve(static_cast<qsizetype>(macroSteps_.size()));
    for (const auto& step : macroSteps_) {
        steps.push_back(rule_editor::macroStepMap(step));
    }
    return steps;
}

QVariantMap RuleEditorModel::nextMacroTrigger() const {
    return InputRecorderModel::triggerToMap(nextMacroTrigger_);
}

void RuleEditorModel::setNextMacroTrigger(const InputTrigger& trigger) {
    assign(this, nextMacroTrigger_, trigger, &RuleEditorModel::nextMacroTriggerChanged);
}

void RuleEditorModel::setNextMacroTriggerFromMap(const QVariantMap& trigger) {
    if (const auto value = InputRecorderModel::triggerFromMap(trigger)) {
        setNextMacroTrigger(*value);
    }
}

void RuleEditorModel::setShellCommand(const QString& command) {
    assign(this, shellCommand_, command, &RuleEditorModel::shellCommandChanged);
}

void RuleEditorModel::setShellAllowsOverlap(bool allowsOverlap) {
    assign(this, shellAllowsOverlap_, allowsOverlap, &RuleEditorModel::shellAllowsOverlapChanged);
}

QString RuleEditorModel::triggerDisplay() const {
    return qString(trigger_.displayString());
}

QString RuleEditorModel::triggerSymbol() const {
    return qStringOrEmpty(RulePresentation::triggerSymbol(trigger_));
}

bool RuleEditorModel::isReservedShortcut() const {
    return trigger_.isPanicShortcut();
}

bool RuleEditorModel::showsLeftClickGuard() const {
    return trigger_.isUnmodifiedLeftClick();
}

bool RuleEditorModel::canSave() const {
    // These two refusals hold for every kind: the shortcut reserved for pause, and a narrowed
    // scope that names no application.
    if (trigger_.isPanicShortcut() || showsScopeHint()) {
        return false;
    }
    // A plain left click is accepted only once it has been confirmed.
    if (trigger_.isUnmodifiedLeftClick() && !confirmedLeftClickOverride_) {
        return false;
    }
    switch (kind_) {
    case RuleEditorKind::key:
        // The target recorder can also hold a mouse or scroll trigger, but a key remap needs a key
        // code.
        return targetKeyTrigger_.input.asKey() != nullptr;
    case RuleEditorKind::mouse:
        return true;
    case RuleEditorKind::app:
        return isRunnable(appPath_);
    case RuleEditorKind::link:
        // Text that is not blank is not enough here: it must also resolve to a URL or a file.
        return isRunnable(urlOrFileTarget_) &&
               ActionExecutor::resolveURLOrFile(stdString(urlOrFileTarget_)).has_value();
    case RuleEditorKind::text:
        // A snippet of spaces is a snippet: it is not trimmed.
        return useKeySequence_ ? !macroSteps_.empty() : !snippetText_.isEmpty();
    case RuleEditorKind::script:
        return isRunnable(shellCommand_);
    }
    return false;
}

bool RuleEditorModel::canTestShell() const {
    return !isTestingShell_ && !isBlank(shellCommand_);
}

QString RuleEditorModel::testButtonTitle() const {
    return isTestingShell_ ? QStringLiteral("Running…") : QStringLiteral("Test");
}

QString RuleEditorModel::previewTargetText() const {
    // Built from the same action that save would store, so the preview follows unsaved edits, even
    // while canSave is false. qString copies the text within this expression, while the
    // temporaries it is read from still exist.
    return qString(std::string_view(buildAction().conciseTargetDisplay().text));
}

QString RuleEditorModel::previewTargetIcon() const {
    return qStringOrEmpty(buildAction().conciseTargetDisplay().icon);
}

QString RuleEditorModel::previewTargetAppPath() const {
    return qStringOrEmpty(buildAction().conciseTargetDisplay().appPath);
}

QVariantList RuleEditorModel::kinds() {
    QVariantList list;
    for (const auto kind : rule_editor::allKinds) {
        list.push_back(QVariantMap{{"title", qString(rule_editor::title(kind))},
                                   {"symbol", qString(rule_editor::symbol(kind))}});
    }
    return list;
}

QVariantList RuleEditorModel::mouseButtonChoices() {
    QVariantList list;
    for (const auto& button : KeyCodeCatalog::commonMouseButtons()) {
        list.push_back(QVariantMap{{"number", static_cast<int>(button.number)},
                                   {"name", qString(std::string_view(button.name))}});
    }
    return list;
}

QString RuleEditorModel::reservedShortcutText() {
    return qString(emergencyShortcutText()) + QStringLiteral(" is reserved for pause");
}

QString RuleEditorModel::leftClickGuardText() {
    return QStringLiteral("Allow remapping plain Left Click (") + qString(emergencyShortcutText()) +
           QStringLiteral(" pauses anytime)");
}

QVariantList RuleEditorModel::mouseModifierChips() {
    // The name stays the same in each key-name style, while the label below follows the style.
    const std::pair<ModifierMask, const char*> members[] = {
        {ModifierMask::control, "control"},
        {ModifierMask::option, "option"},
        {ModifierMask::shift, "shift"},
        {ModifierMask::command, "command"},
    };
    QVariantList chips;
    for (const auto& [member, name] : members) {
        chips.push_back(QVariantMap{{"member", static_cast<int>(member.rawValue)},
                                    {"name", QString::fromLatin1(name)},
                                    {"label", qString(member.displayString())}});
    }
    return chips;
}

QString RuleEditorModel::shellHint() {
    const std::string shell = ShellRunner::loginShell();
    // Only the last part of the path is shown: /bin/zsh gives "Runs via zsh".
    return QStringLiteral("Runs via ") +
           QString::fromStdString(std::filesystem::path(shell).filename().string());
}

QString RuleEditorModel::exampleURL() {
    return QStringLiteral("https://www.apple.com");
}

QString RuleEditorModel::linkPlaceholder() {
    return exampleURL() + QStringLiteral(" or ~/Downloads");
}

QString RuleEditorModel::applicationChooserTitle() {
    return QStringLiteral("Choose Application");
}

QUrl RuleEditorModel::applicationChooserFolder() {
    return QUrl::fromLocalFile(QStringLiteral("/usr/share/applications"));
}

QStringList RuleEditorModel::applicationNameFilters() {
    return {QStringLiteral("Applications (*.desktop)")};
}

QString RuleEditorModel::fileChooserTitle() {
    return QStringLiteral("Choose File or Folder");
}

MappingAction RuleEditorModel::buildAction() const {
    // Builds an action from whatever the fields hold and checks nothing, since the previews call
    // it while the input is still incomplete. canSave is the place that judges whether the result
    // may be stored.
    switch (kind_) {
    case RuleEditorKind::key: {
        // Saving is refused for a non-key target; should one get here, Escape stands in.
        const auto* key = targetKeyTrigger_.input.asKey();
        return {MappingAction::RemapKey{key != nullptr ? key->keyCode : uint16_t{53},
                                        targetKeyTrigger_.modifiers}};
    }
    case RuleEditorKind::mouse:
        return {MappingAction::RemapMouseButton{targetMouseButton_, targetMouseModifiers_}};
    case RuleEditorKind::app:
        return {MappingAction::LaunchApp{stdString(appPath_), stdString(appName_)}};
    case RuleEditorKind::link:
        // Trimmed, so that a space or newline pasted around the link is not stored with it.
        return {MappingAction::OpenURLOrFile{
            std::string(text::trimmingWhitespaceAndNewlines(stdString(urlOrFileTarget_)))}};
    case RuleEditorKind::text:
        // One kind covers two action types; useKeySequence_ decides between them, and canSave
        // tests the matching field.
        if (useKeySequence_) {
            return {MappingAction::KeyMacro{macroSteps_}};
        }
        return {MappingAction::TypeText{stdString(snippetText_)}};
    case RuleEditorKind::script:
        return {MappingAction::RunShellCommand{stdString(shellCommand_), shellAllowsOverlap_}};
    }
    return {MappingAction::RemapKey{53, {}}};
}

void RuleEditorModel::populateFromExisting() {
    // Without an existing rule the constructor's defaults stay.
    if (!existingRule_) {
        return;
    }
    const MappingRule& rule = *existingRule_;
    // An arrow marks an automatic title saved as a name; the note starts empty instead.
    setName(rule.name.find(arrow) != std::string::npos ? QString() : qString(rule.name));
    setEnabled(rule.isEnabled);
    setTrigger(rule.trigger);
    setPassThroughOriginal(rule.passThroughOriginal);
    scopeApplications_.clear();
    for (const std::string& id : rule.scope.applications) {
        scopeApplications_.push_back(qString(id));
    }
    // The list and the kind are both in place before the one signal, so no slot sees "only" beside
    // an empty list and shows the hint for it.
    scopeKind_ = rule.scope.kind;
    emit scopeChanged();
    emit stateChanged();
    // A rule saved with a plain left click was accepted before. Without this, canSave would refuse
    // it until the user confirmed again.
    if (rule.trigger.isUnmodifiedLeftClick()) {
        setConfirmedLeftClickOverride(true);
    }
    // Each branch sets the kind and the fields of that kind alone; the others keep their defaults.
    // The choice is made at compile time because the action types have different members. It is
    // the reverse of buildAction, so a new action type needs a case in both.
    std::visit(
        [this](const auto& action) {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, MappingAction::RemapKey>) {
                setKind(RuleEditorKind::key);
                setTargetKeyTrigger(
                    InputTrigger::stored(TriggerInput::key(action.keyCode), action.modifiers));
            } else if constexpr (std::is_same_v<Action, MappingAction::RemapMouseButton>) {
                setKind(RuleEditorKind::mouse);
                setTargetMouseButton(action.buttonNumber);
                // Takes the mask as it is, without the detour through the signed number that the
                // QML setter expects.
                assign(this, targetMouseModifiers_, action.modifiers,
                       &RuleEditorModel::targetMouseModifiersChanged);
            } else if constexpr (std::is_same_v<Action, MappingAction::LaunchApp>) {
                setKind(RuleEditorKind::app);
                setAppPath(qString(std::string_view(action.appPath)));
                setAppName(qString(std::string_view(action.appName)));
            } else if constexpr (std::is_same_v<Action, MappingAction::RunShellCommand>) {
                setKind(RuleEditorKind::script);
                setShellCommand(qString(std::string_view(action.command)));
                setShellAllowsOverlap(action.allowsOverlap);
            } else if constexpr (std::is_same_v<Action, MappingAction::OpenURLOrFile>) {
                setKind(RuleEditorKind::link);
                setUrlOrFileTarget(qString(std::string_view(action.target)));
            } else if constexpr (std::is_same_v<Action, MappingAction::TypeText>) {
                setKind(RuleEditorKind::text);
                // Set in both directions, since the text kind alone does not tell a snippet from a
                // key sequence.
                setUseKeySequence(false);
                setSnippetText(qString(std::string_view(action.text)));
            } else if constexpr (std::is_same_v<Action, MappingAction::KeyMacro>) {
                setKind(RuleEditorKind::text);
                setUseKeySequence(true);
                assign(this, macroSteps_, action.steps, &RuleEditorModel::macroStepsChanged);
            }
        },
        rule.action.value);
}

void RuleEditorModel::addMacroStep() {
    // Steps can only hold keys; a mouse or scroll trigger adds nothing.
    const auto* key = nextMacroTrigger_.input.asKey();
    if (key == nullptr) {
        return;
    }
    // Each step gets a random id, so that removeMacroStep can take out one of two steps with the
    // same key. nextMacroTrigger_ is kept, so the same step can be added again at once.
    macroSteps_.emplace_back(Uuid::random(), key->keyCode, nextMacroTrigger_.modifiers,
                             macroStepDelayMs);
    emit macroStepsChanged();
    emit stateChanged();
}

void RuleEditorModel::removeMacroStep(const QString& id) {
    const auto uuid = Uuid::parse(stdString(id));
    if (!uuid) {
        return;
    }
    // An unknown id erases nothing and sends no signal.
    if (std::erase_if(macroSteps_, [&](const MacroStep& step) { return step.id == *uuid; }) > 0) {
        emit macroStepsChanged();
        emit stateChanged();
    }
}

void RuleEditorModel::testShellCommand() {
    // One test runs at a time; further calls are ignored until the result has arrived.
    if (isTestingShell_) {
        return;
    }
    // Copied here because the worker must not read shellCommand_, which the user can edit while
    // the command runs.
    const std::string command = stdString(shellCommand_);
    assign(this, isTestingShell_, true, &RuleEditorModel::isTestingShellChanged);
    runOffMainThread<ShellResult>(
        this,
        [command] { return ActionExecutor::runShellCommand(command, shellTestTimeoutSeconds); },
        [this](const ShellResult& result) {
            const std::string_view output = text::trimmingWhitespaceAndNewlines(result.output);
            // A command that prints only a newline and exits with 0 shows "Done (exit 0)"; one
            // that prints "hi" and a newline shows "hi".
            QString line = output.empty() ? QStringLiteral("Done (exit %1)").arg(result.exitCode)
                                          : qString(output);
            shellTestOutput_ = std::move(line);
            emit shellTestOutputChanged();
            // Cleared after the output is set, so a slot that sees the test end finds its result
            // already there. It also lets the next test start.
            assign(this, isTestingShell_, false, &RuleEditorModel::isTestingShellChanged);
        });
}

void RuleEditorModel::chooseApplication(const QString& pathOrURL) {
    const QString path = rule_editor::localPath(pathOrURL);
    if (path.isEmpty()) {
        return;
    }
    setAppPath(path);
    const std::string chosen = stdString(path);
    // When no desktop entry gives a name, the file name without its extension is used:
    // /opt/tools/paint.sh becomes "paint".
    setAppName(qString(rule_editor::desktopEntryDisplayName(chosen).value_or(
        std::filesystem::path(chosen).stem().string())));
}

void RuleEditorModel::chooseFileOrFolder(const QString& pathOrURL) {
    const QString path = rule_editor::localPath(pathOrURL);
    if (!path.isEmpty()) {
        setUrlOrFileTarget(path);
    }
}

void RuleEditorModel::refreshRunningApplications() {
    if (!desktop_) {
        return;
    }
    // The worker holds its own copy of desktop_ and does not use the model, so closing the editor
    // during the listing does not pull the services away from it.
    runOffMainThread<QVariantList>(
        this,
        [desktop = desktop_] {
            QVariantList list;
            for (const auto& running : desktop->runningApplications()) {
                // An entry without a path could be neither launched nor turned into a scope id, so
                // it is not offered.
                if (running.appPath.empty()) {
                    continue;
                }
                const std::string name =
                    running.name.empty() ? std::filesystem::path(running.appPath).stem().string()
                                         : running.name;
                list.push_back(QVariantMap{{"name", QString::fromStdString(name)},
                                           {"appPath", QString::fromStdString(running.appPath)},
                                           {"iconName", QString::fromStdString(running.iconName)}});
            }
            return list;
        },
        [this](const QVariantList& list) {
            // Compared first, so a refresh that finds the same applications does not make the view
            // rebuild its list.
            if (runningApplications_ != list) {
                runningApplications_ = list;
                emit runningApplicationsChanged();
            }
        });
}

void RuleEditorModel::chooseRunningApplication(int index) {
    // The index comes from the view and counts in the list last delivered, which a refresh may
    // have made shorter.
    if (index < 0 || index >= runningApplications_.size()) {
        return;
    }
    const QVariantMap running = runningApplications_.at(index).toMap();
    setAppPath(running.value("appPath").toString());
    setAppName(running.value("name").toString());
}

QString RuleEditorModel::scopeKind() const {
    switch (scopeKind_) {
    case RuleScope::Kind::only:
        return QStringLiteral("only");
    case RuleScope::Kind::except:
        return QStringLiteral("except");
    case RuleScope::Kind::everywhere:
        break;
    }
    return QStringLiteral("everywhere");
}

void RuleEditorModel::setScopeKind(const QString& kind) {
    // Any text other than "only" and "except" selects everywhere.
    const RuleScope::Kind chosen = kind == QLatin1String("only")     ? RuleScope::Kind::only
                                   : kind == QLatin1String("except") ? RuleScope::Kind::except
                                                                     : RuleScope::Kind::everywhere;
    if (chosen != scopeKind_) {
        // The chosen applications are kept, so going to everywhere and back brings them up again;
        // finishedRule leaves them out while the scope is everywhere.
        scopeKind_ = chosen;
        emit scopeChanged();
        emit stateChanged();
    }
}

bool RuleEditorModel::showsScopeHint() const {
    // canSave uses this too, so save refuses a narrowed scope until an application is added.
    return scopeKind_ != RuleScope::Kind::everywhere && scopeApplications_.isEmpty();
}

QString RuleEditorModel::scopeHint() {
    return QStringLiteral("Choose at least one application");
}

QString RuleEditorModel::applicationIdFromPath(const QString& pathOrURL) {
    const QString path = rule_editor::localPath(pathOrURL);
    if (path.isEmpty()) {
        return {};
    }
    // The id is the last part of the path without ".desktop":
    // /usr/share/applications/org.example.Editor.desktop gives "org.example.Editor", and
    // /usr/bin/editor gives "editor". A path ending in a slash gives an empty id, which
    // addScopeApplication ignores.
    QString id = path.section(QLatin1Char('/'), -1);
    if (id.endsWith(QLatin1String(".desktop"))) {
        id.chop(static_cast<int>(std::string_view(".desktop").size()));
    }
    return id;
}

void RuleEditorModel::addScopeApplication(const QString& id) {
    const QString trimmed = id.trimmed();
    // Case is ignored, so "Editor" is not added beside "editor"; the spelling added first stays.
    if (trimmed.isEmpty() || scopeApplications_.contains(trimmed, Qt::CaseInsensitive)) {
        return;
    }
    scopeApplications_.push_back(trimmed);
    emit scopeChanged();
    emit stateChanged();
}

void RuleEditorModel::addScopeApplicationFromPath(const QString& pathOrURL) {
    addScopeApplication(applicationIdFromPath(pathOrURL));
}

void RuleEditorModel::addRunningScopeApplication(int index) {
    if (index >= 0 && index < runningApplications_.size()) {
        addScopeApplicationFromPath(
            runningApplications_.at(index).toMap().value("appPath").toString());
    }
}

void RuleEditorModel::removeScopeApplication(const QString& id) {
    // Expects the id exactly as the list holds it, including case.
    if (scopeApplications_.removeAll(id) > 0) {
        emit scopeChanged();
        emit stateChanged();
    }
}

MappingRule RuleEditorModel::finishedRule() const {
    const std::string typed = stdString(name_);
    // A name holding the arrow would pass for the automatic title; it is never kept.
    const std::string name = typed.find(arrow) != std::string::npos
                                 ? std::string()
                                 : std::string(text::trimmingWhitespaceAndNewlines(typed));
    // An edited rule keeps its id and creation time and so remains the same rule; a new one gets
    // both here, so each call for a new rule returns a different id.
    const Uuid id = existingRule_ ? existingRule_->id : Uuid::random();
    const Date createdAt = existingRule_ ? existingRule_->createdAt : Date::now();
    MappingRule rule{id,       name, isEnabled_, trigger_, buildAction(), passThroughOriginal_,
                     createdAt};
    // For everywhere the rule's scope is left at its default, and applications picked earlier are
    // not written.
    if (scopeKind_ != RuleScope::Kind::everywhere) {
        rule.scope.kind = scopeKind_;
        for (const QString& application : scopeApplications_) {
            rule.scope.applications.push_back(stdString(application));
        }
    }
    return rule;
}

void RuleEditorModel::storeRule(const MappingRule& rule) {
    // Without an app there is no store to write to; save still emits its signals.
    if (!app_) {
        return;
    }
    auto& store = app_->environment().ruleStore();
    if (existingRule_) {
        store.updateRule(rule);
    } else {
        store.addRule(rule);
    }
}

bool RuleEditorModel::save() {
    // Checked here as well as in the view, so a direct call cannot store a rule that canSave
    // refuses.
    if (!canSave()) {
        return false;
    }
    // Ends a capture that a recorder may have left running, since the editor is about to close.
    if (app_) {
        app_->environment().engine().cancelCapturingInput();
    }
    // Built once and used for both the handler and the signal; a second call would give a new rule
    // another id.
    const MappingRule rule = finishedRule();
    if (onSave_) {
        // Runs before the signals, so with the default handler and an app the store has been given
        // the rule by the time `saved` arrives.
        onSave_(rule);
    }
    // Goes through the rule's JSON form, so the map that QML receives has the same fields as that
    // form.
    const auto json = QByteArray::fromStdString(jsonText(rule));
    emit saved(QJsonDocument::fromJson(json).toVariant().toMap());
    emit closeRequested();
    return true;
}

void RuleEditorModel::cancel() {
    // The edited fields are simply left behind: nothing has reached the store, so only a running
    // capture has to be ended.
    if (app_) {
        app_->environment().engine().cancelCapturingInput();
    }
    emit closeRequested();
}

} // namespace brindlewave
