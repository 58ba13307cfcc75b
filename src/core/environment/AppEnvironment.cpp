/*
 * Builds the core services, connects them with callbacks and shuts them down in order. create()
 * constructs the environment and then calls wire(), because weak_from_this() gives nothing until a
 * shared_ptr owns the object. The callbacks refer to the environment weakly, so none keeps it
 * alive. Rule changes reach the engine through scheduleEngineSync() and focus changes through
 * takeFocus(), both by tasks on the main queue, while the emergency stop and termination cancel
 * running actions directly.
 */
#include "AppEnvironment.h"

#include "actions/LocalEngineReports.h"
#include "support/AppIdentity.h"
#include "support/TerminationSignals.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace brindlewave {
namespace {

// A static inside a function is made on first use, so it exists however early another file's
// static initialisation asks for it.
std::function<AppEnvironment::Platform()>& sharedPlatformFactory() {
    static std::function<AppEnvironment::Platform()> factory;
    return factory;
}

} // namespace

// Members are initialised in the order the class declares them, and later ones take earlier ones
// as arguments. makeEngine() must stay last: it reads the rule store, synthesizer, executor and
// logger.
AppEnvironment::AppEnvironment(Platform platform)
    : platform_(std::move(platform))
    , taskPool_(std::make_shared<TaskPool>(applicationLabel(".actions"), 4))
    , synthesizer_(std::make_shared<EventSynthesizer>(platform_.output, taskPool_))
    , ruleStore_(std::make_shared<RuleStore>(platform_.rulesFile, platform_.mainQueue,
                                             platform_.rescueFolders))
    , permissionManager_(PermissionManager::create(platform_.permissionProbe, platform_.mainQueue))
    , activityLogger_(std::make_shared<ActivityLogger>())
    , actionExecutor_(std::make_shared<ActionExecutor>(activityLogger_, platform_.mainQueue,
                                                       synthesizer_, platform_.desktop, taskPool_))
    , engine_(makeEngine()) {}

std::shared_ptr<InputEngine> AppEnvironment::makeEngine() {
    auto reports =
        std::make_shared<LocalEngineReports>(actionExecutor_, activityLogger_, platform_.mainQueue);
    // The engine gets the synthesizer rather than the raw output, so its events and those of the
    // actions go through one object.
    EventTapEngine::Platform parts{platform_.input, synthesizer_, platform_.permissionProbe,
                                   platform_.mainQueue};
    if (platform_.makeEngine) {
        return platform_.makeEngine(ruleStore_->snapshotBox(), std::move(reports),
                                    std::move(parts));
    }
    return EventTapEngine::create(ruleStore_->snapshotBox(), std::move(reports), std::move(parts));
}

AppEnvironment::~AppEnvironment() {
    // The handler list belongs to the whole process; without this, each environment that is made
    // and dropped would leave its handler there.
    TerminationSignals::shared().removeHandler(terminationHandler_);
}

std::shared_ptr<AppEnvironment> AppEnvironment::create(Platform platform) {
    std::shared_ptr<AppEnvironment> environment(new AppEnvironment(std::move(platform)));
    environment->wire();
    return environment;
}

// Has an effect only before the first shared() call; a later factory is stored but the existing
// instance stays.
void AppEnvironment::configureShared(std::function<Platform()> makePlatform) {
    sharedPlatformFactory() = std::move(makePlatform);
}

const std::shared_ptr<AppEnvironment>& AppEnvironment::shared() {
    // The language runs this initialiser once, even when several threads make the first call
    // together.
    static const std::shared_ptr<AppEnvironment> instance = [] {
        if (!sharedPlatformFactory()) {
            std::fputs("AppEnvironment::shared() used before configureShared()\n", stderr);
            std::abort();
        }
        // Deliberately leaked: the environment lives until the process ends.
        auto environment = create(sharedPlatformFactory()());
        // At exit `instance` is destroyed before the handler below runs, since its destructor is
        // registered only after this lambda returns. The second reference keeps the environment
        // alive for that handler.
        static const auto* const leaked = new std::shared_ptr<AppEnvironment>(environment);
        // A normal quit releases held keys too, and a macro still playing stops rather than
        // posting its remaining steps; signals are handled by the hooks of each.
        std::atexit([] { (*leaked)->shutDown(); });
        return environment;
    }();
    return instance;
}

void AppEnvironment::wire() {
    const std::weak_ptr<AppEnvironment> weak = weak_from_this();
    // The only one of the three subscriptions that also schedules a sync; the other two just pass
    // the announcement on.
    cancellables_.push_back(ruleStore_->objectWillChange().subscribe([weak] {
        if (const auto environment = weak.lock()) {
            environment->objectWillChange_.announce();
            environment->scheduleEngineSync();
        }
    }));
    cancellables_.push_back(permissionManager_->objectWillChange().subscribe([weak] {
        if (const auto environment = weak.lock()) {
            environment->objectWillChange_.announce();
        }
    }));
    cancellables_.push_back(engine_->objectWillChange().subscribe([weak] {
        if (const auto environment = weak.lock()) {
            environment->objectWillChange_.announce();
        }
    }));
    ruleStore_->setOnSaveFailed([weak](const std::string& reason) {
        if (const auto environment = weak.lock()) {
            environment->activityLogger_->log(
                ActivityLogEntry{Uuid::random(), Date::now(), "Rules file", "",
                                 "Could not save shortcuts", true, reason});
        }
    });
    ruleStore_->setOnDamagedFileMovedAside([weak](const std::filesystem::path& movedTo) {
        if (const auto environment = weak.lock()) {
            environment->activityLogger_->log(ActivityLogEntry{
                Uuid::random(), Date::now(), "Rules file", "", "Kept the unreadable rules file",
                false,
                "The rules file that could not be read was moved to " + movedTo.string() + "."});
        }
    });
    reportLoad();
    // Captured on its own, so that a callback on another thread can post without first locking the
    // environment.
    const auto mainQueue = platform_.mainQueue;
    // No tap can be created without this permission, so the engine is synchronised again on the
    // grant although no rule has changed.
    permissionManager_->setOnAccessibilityGranted([weak, mainQueue] {
        mainQueue->post([weak] {
            if (const auto environment = weak.lock()) {
                environment->engine_->syncWithRules();
            }
        });
    });
    // Cancelled here rather than on the main queue: the stop must hold from the moment the
    // shortcut is seen, not from the next turn of the main loop.
    const std::weak_ptr<ActionExecutor> executor = actionExecutor_;
    engine_->setOnPanicTriggered([weak, executor, mainQueue] {
        // Queued first, so that the stop's entry comes before those of the actions it stops.
        mainQueue->post([weak] {
            if (const auto environment = weak.lock()) {
                environment->handleEmergencyStop();
            }
        });
        // Locks the executor alone. Holding the environment here could make this thread its last
        // owner and so run its destructor.
        if (const auto actions = executor.lock()) {
            actions->cancelAll();
        }
    });
    terminationHandler_ = TerminationSignals::shared().addHandler([executor, weak] {
        if (const auto actions = executor.lock()) {
            actions->cancelAll();
        }
        // Logging out ends the process this way: edits that could not be saved are kept too.
        if (const auto environment = weak.lock()) {
            environment->saveBeforeQuitting();
        }
    });
    // Taken from the loaded rules before any change arrives. Left at false, a switch that was
    // loaded as on and then turned off would look unchanged, and running macros would not be
    // cancelled.
    engineWasEnabled_ = ruleStore_->isEngineEnabled();
    engine_->syncWithRules();
    startFocusWatcher();
}

void AppEnvironment::startFocusWatcher() {
    // Stands until the first report arrives, and for good when there is no watcher.
    focus_ = FocusReport::unknown(platform_.noFocusWatcherReason);
    if (!platform_.focusWatcher) {
        return;
    }
    const std::weak_ptr<AppEnvironment> weak = weak_from_this();
    const auto mainQueue = platform_.mainQueue;
    const std::optional<std::string> failure =
        platform_.focusWatcher->start([weak, mainQueue](const FocusReport& report) {
            // The report is captured by value because the task may run after the watcher's
            // callback has returned.
            mainQueue->post([weak, report] {
                if (const auto environment = weak.lock()) {
                    environment->takeFocus(report);
                }
            });
        });
    if (failure) {
        focus_ = FocusReport::unknown(*failure);
    }
}

void AppEnvironment::takeFocus(const FocusReport& report) {
    // A repeated report ends here: nothing is announced and the engine is not called.
    if (report == focus_) {
        return;
    }
    objectWillChange_.announce();
    focus_ = report;
    if (report.isKnown) {
        engine_->setFocusedApplication(report.application);
    } else {
        // Without this the engine would keep the last known application and go on applying the
        // rules scoped to it.
        engine_->forgetFocusedApplication();
    }
}

void AppEnvironment::shutDown() {
    if (platform_.focusWatcher) {
        platform_.focusWatcher->stop();
    }
    // Actions and input stop before the save, so a slow or failing write cannot leave a macro
    // playing meanwhile.
    actionExecutor_->cancelAll();
    engine_->stop();
    std::ignore = saveBeforeQuitting();
}

// Shown in the activity log, which the main window opens on.
void AppEnvironment::reportLoad() {
    for (const auto& copy : ruleStore_->rescueCopiesFound()) {
        activityLogger_->log(ActivityLogEntry{
            Uuid::random(), Date::now(), "Rules file", "", "Unsaved rules were kept", true,
            "Unsaved rules were kept in " + copy.string() +
                " when Brindlewave could not save them. Import that file to get them back, then "
                "delete it."});
    }
    if (const auto& error = ruleStore_->loadError()) {
        // The error is joined to the sentence after it: "No access" gets ". " and "No access."
        // gets only a space, so both read "No access. The file is left as it is".
        activityLogger_->log(ActivityLogEntry{
            Uuid::random(), Date::now(), "Rules file", "", "Could not read shortcuts", true,
            *error + (error->ends_with('.') ? " " : ". ") +
                "The file is left as it is until the next change, which moves it aside instead "
                "of writing over it."});
    }
}

// The result is returned as well as printed, and is empty when nothing was left unsaved.
// shutDown() and the termination handler need only the printing.
std::optional<RuleStore::UnsavedAtQuit> AppEnvironment::saveBeforeQuitting() {
    auto unsaved = ruleStore_->saveBeforeQuitting();
    if (unsaved) {
        std::fprintf(stderr, "%s\n", unsaved->message().c_str());
    }
    return unsaved;
}

void AppEnvironment::setPanicAlertTriggered(bool triggered) {
    if (panicAlertTriggered_ != triggered) {
        objectWillChange_.announce();
        panicAlertTriggered_ = triggered;
    }
}

// Merges a burst of changes: of three edits in one main-loop turn, the first posts the task and
// the other two return at once. The task reads the rules when it runs, because the announcement
// that leads here comes before the change is made.
void AppEnvironment::scheduleEngineSync() {
    if (engineSyncPending_) {
        return;
    }
    engineSyncPending_ = true;
    platform_.mainQueue->post([weak = weak_from_this()] {
        if (const auto environment = weak.lock()) {
            // Cleared before the sync, so that a change made during it schedules another one.
            environment->engineSyncPending_ = false;
            const bool enabled = environment->ruleStore_->isEngineEnabled();
            // Only a step from on to off cancels actions. A switch turned off and on again before
            // this task runs counts as unchanged.
            if (environment->engineWasEnabled_ && !enabled) {
                environment->actionExecutor_->cancelAll();
            }
            environment->engineWasEnabled_ = enabled;
            environment->engine_->syncWithRules();
        }
    });
}

// The engine is not called here: it follows the switch through the sync that a rule store change
// schedules. Running actions were already told to stop by the panic callback.
void AppEnvironment::handleEmergencyStop() {
    ruleStore_->setIsEngineEnabled(false);
    objectWillChange_.announce();
    panicAlertTriggered_ = true;
    activityLogger_->log(ActivityLogEntry::emergencyStop(), {nullptr, true});
}

} // namespace brindlewave
