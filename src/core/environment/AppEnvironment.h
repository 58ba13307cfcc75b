#pragma once

#include "actions/ActionExecutor.h"
#include "actions/ActivityLogger.h"
#include "actions/DesktopServices.h"
#include "engine/EventSynthesizer.h"
#include "engine/EventTapEngine.h"
#include "engine/FocusWatcher.h"
#include "engine/InputSource.h"
#include "engine/OutputSink.h"
#include "model/WindowKeyCodes.h"
#include "permissions/PermissionManager.h"
#include "permissions/PermissionProbe.h"
#include "storage/RuleStore.h"
#include "support/ChangePublisher.h"
#include "support/MainQueue.h"
#include "support/TaskPool.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brindlewave {

// The composition root: creates the core services in order, wires them, turns rule changes into
// one engine synchronisation per main-loop turn, and handles the emergency stop. Main thread.
class AppEnvironment : public std::enable_shared_from_this<AppEnvironment> {
public:
    // The platform pieces the core runs on.
    struct Platform {
        // None when the engine is not in this process (then `makeEngine` is given).
        std::shared_ptr<InputSource> input;
        std::shared_ptr<OutputSink> output;
        std::shared_ptr<PermissionProbe> permissionProbe;
        std::shared_ptr<DesktopServices> desktop;
        std::shared_ptr<MainQueue> mainQueue;
        // None: the user's rules file.
        std::optional<std::filesystem::path> rulesFile;
        // Makes the engine from the parts the environment built; none: the engine of this
        // process, reading the devices through `input`.
        std::function<std::shared_ptr<InputEngine>(std::shared_ptr<RuleSnapshotBox> snapshotBox,
                                                   std::shared_ptr<EngineReports> reports,
                                                   EventTapEngine::Platform platform)>
            makeEngine;
        // Where rules that cannot be saved at quit are kept; none: the user's folders for the
        // user's rules file, nowhere for another.
        std::optional<std::vector<std::filesystem::path>> rescueFolders = std::nullopt;
        // None: the recorder records no keys from window events.
        std::shared_ptr<const WindowKeyCodes> windowKeyCodes = nullptr;
        // None: no watcher works on this desktop, and `noFocusWatcherReason` says why.
        std::shared_ptr<FocusWatcher> focusWatcher = nullptr;
        std::string noFocusWatcherReason = {};
    };

    // The emergency stop's activity texts, in the current key-name style when read.
    static constexpr StyledText panicRuleName{&ActivityLogEntry::emergencyStopRuleName};
    static constexpr StyledText panicTriggerDisplay{&ActivityLogEntry::emergencyStopTriggerDisplay};
    static constexpr const char* panicActionSummary = ActivityLogEntry::emergencyStopActionSummary;
    static constexpr const char* panicDetail = ActivityLogEntry::emergencyStopDetail;

    static std::shared_ptr<AppEnvironment> create(Platform platform);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // The application's one instance, made on first access from the platform that
    // configureShared() gave; never released.
    static void configureShared(std::function<Platform()> makePlatform);
    static const std::shared_ptr<AppEnvironment>& shared();

    RuleStore& ruleStore() { return *ruleStore_; }
    PermissionManager& permissionManager() { return *permissionManager_; }
    ActivityLogger& activityLogger() { return *activityLogger_; }
    ActionExecutor& actionExecutor() { return *actionExecutor_; }
    InputEngine& engine() { return *engine_; }
    const std::shared_ptr<InputEngine>& sharedEngine() const { return engine_; }
    const WindowKeyCodes* windowKeyCodes() const { return platform_.windowKeyCodes.get(); }
    // The focused application as the watcher last told it; rules scoped to applications rest
    // while it is not known, for the reason it gives.
    const FocusReport& focus() const { return focus_; }

    // What quitting does: macros and typing stop, held keys are released, the input is let go,
    // and the rules are saved or else kept in a rescue copy. Safe to call more than once.
    void shutDown();
    // At quit, from any thread: the last save attempt, then the rescue copy, both told on stderr
    // since no window is left to show them.
    std::optional<RuleStore::UnsavedAtQuit> saveBeforeQuitting();

    bool panicAlertTriggered() const { return panicAlertTriggered_; }
    void setPanicAlertTriggered(bool triggered);

    // Announced before any change of the environment or of the services it forwards.
    ChangePublisher& objectWillChange() { return objectWillChange_; }

private:
    explicit AppEnvironment(Platform platform);
    std::shared_ptr<InputEngine> makeEngine();
    void wire();
    void scheduleEngineSync();
    void handleEmergencyStop();
    void reportLoad();
    void startFocusWatcher();
    void takeFocus(const FocusReport& report);

    Platform platform_;
    std::shared_ptr<TaskPool> taskPool_;
    std::shared_ptr<EventSynthesizer> synthesizer_;
    std::shared_ptr<RuleStore> ruleStore_;
    std::shared_ptr<PermissionManager> permissionManager_;
    std::shared_ptr<ActivityLogger> activityLogger_;
    std::shared_ptr<ActionExecutor> actionExecutor_;
    std::shared_ptr<InputEngine> engine_;
    bool panicAlertTriggered_ = false;
    FocusReport focus_;
    std::vector<ChangePublisher::Subscription> cancellables_;
    bool engineSyncPending_ = false;
    // The switch as the last synchronisation saw it: turning it off cancels macros and typing.
    bool engineWasEnabled_ = false;
    uint64_t terminationHandler_ = 0;
    ChangePublisher objectWillChange_;
};

} // namespace brindlewave
