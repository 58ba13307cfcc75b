#pragma once

#include "ActivityLogger.h"
#include "DesktopServices.h"
#include "engine/EventSynthesizer.h"
#include "model/MappingRule.h"
#include "support/CancellationToken.h"
#include "support/MainQueue.h"
#include "support/ShellRunner.h"
#include "support/TaskPool.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace brindlewave {

// How many shell commands may run at once: a rule whose command still runs gets "Still running"
// instead of a second one (unless the rule allows overlapping runs), and past the overall limit a
// command is not started.
struct CommandLimits {
    std::size_t perRule = 1;
    std::size_t overall = 8;
};

// Performs the discrete actions (launch, shell, open, type, macro) as independent tasks and logs
// one activity entry for each on the main thread. Never blocks its caller.
class ActionExecutor {
public:
    static constexpr auto quickActionShellTimeout = std::chrono::seconds(30);
    static constexpr auto typingDelay = std::chrono::milliseconds(25);

    static constexpr std::string_view stillRunningDetail = "Still running";
    static constexpr std::string_view tooManyCommandsDetail =
        "Not started: too many commands are running";
    static constexpr std::string_view cancelledDetail = "Stopped before it finished";
    static constexpr std::string_view tooManyWaitingDetail =
        "Not started: too many actions are waiting";

    // Quick actions fired and not yet taken up; beyond it an action is not started.
    static constexpr std::size_t handOffCapacity = 1024;

    // The threads that run commands are made here, never on the caller of executeQuickAction
    // (the tap thread).
    ActionExecutor(std::shared_ptr<ActivityLogger> logger, std::shared_ptr<MainQueue> mainQueue,
                   std::shared_ptr<EventSynthesizer> synthesizer,
                   std::shared_ptr<DesktopServices> desktop, std::shared_ptr<TaskPool> pool,
                   CommandLimits limits = {});
    // Cancels the macros and typing still playing (see cancelAll).
    ~ActionExecutor();
    ActionExecutor(const ActionExecutor&) = delete;
    ActionExecutor& operator=(const ActionExecutor&) = delete;

    // Returns at once without allocating or waiting for anything but a short lock: the rule goes
    // into a fixed ring that the executor's own thread empties. Remap actions are the engine's
    // business: they do nothing and log nothing.
    void executeQuickAction(std::shared_ptr<const MappingRule> rule);

    // Returns once every quick action handed over so far has been started, or refused and its
    // refusal posted to the main queue.
    void flushHandOffs() const;

    // Cancels every macro and typing in progress: once it returns they post nothing more and
    // hold no key down; each logs that it was stopped. Actions started later run as usual.
    // Commands and openings already under way are left to finish. Any thread.
    void cancelAll();

    // Blocks while the command runs (see ShellRunner).
    static ShellResult runShellCommand(std::string_view command, double timeoutSeconds);

    // The URL for an open action's target: a file URL for a path ("/…", "~…"), the text itself
    // when it has a scheme, "https://" + text for a bare host with a dot; none otherwise.
    static std::optional<std::string> resolveURLOrFile(std::string_view target);

    // Waits until every action started so far has logged its entry, or the time-out passes;
    // true when none is left running.
    bool waitForRunningActions(std::chrono::milliseconds timeout) const;
    // The same for the macros and typing that a cancellation stopped: they wind down at once,
    // so their entries can be awaited before the next step of a script.
    bool waitForCancelledActions(std::chrono::milliseconds timeout) const;

private:
    struct Outcome {
        bool isError = false;
        std::optional<std::string> detail;
    };
    // Shared with running tasks, so they may outlive the executor.
    struct Shared;

    static void takeHandOffs(const std::shared_ptr<Shared>& shared);
    static void start(const std::shared_ptr<Shared>& shared,
                      const std::shared_ptr<const MappingRule>& rule,
                      const CancellationToken& playback, uint64_t playbackGeneration);
    static void runCommand(const std::shared_ptr<Shared>& shared,
                           const std::shared_ptr<const MappingRule>& rule,
                           const MappingAction::RunShellCommand& shell);
    static void finish(const std::shared_ptr<Shared>& shared,
                       const std::shared_ptr<const MappingRule>& rule, Outcome outcome);
    static void finishPlayback(const std::shared_ptr<Shared>& shared,
                               const std::shared_ptr<const MappingRule>& rule,
                               uint64_t playbackGeneration, Outcome outcome);
    static Outcome openApplication(DesktopServices& desktop, const std::string& path,
                                   const std::string& displayName);
    static Outcome openURLOrFileTarget(DesktopServices& desktop, const std::string& target);

    std::shared_ptr<Shared> shared_;
    std::thread handOffThread_;
};

} // namespace brindlewave
