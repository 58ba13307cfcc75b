/*
 * Runs quick actions away from the thread that fires them and reports their outcomes to the
 * activity log through the main queue. executeQuickAction puts a rule into a fixed ring; one
 * executor thread empties the ring, and start() passes each action to a pool, from which typing
 * and macros go on to the synthesizer. finish() then posts the log entry and lowers the running
 * count. The tasks share one Shared block, kept alive by shared_ptr and guarded by its mutex.
 * Cancellation reaches only typing and macros: cancelAll retires their token and moves their count
 * from live to stopping.
 */
#include "ActionExecutor.h"

#include "support/AppIdentity.h"
#include "support/Paths.h"
#include "support/Text.h"
#include "support/ThreadName.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <uriparser/Uri.h>
#include <utility>
#include <vector>

namespace brindlewave {

// The members above the mutex are set before the executor's thread starts and are then read
// without a lock. The counters, tokens, ring and flags below it need the lock once that thread
// runs.
struct ActionExecutor::Shared {
    std::shared_ptr<ActivityLogger> logger;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<EventSynthesizer> synthesizer;
    std::shared_ptr<DesktopServices> desktop;
    std::shared_ptr<TaskPool> pool;
    CommandLimits limits;
    // A command may run for its whole time-out: commands get threads of their own rather than
    // the pool's few, one per command allowed at once.
    std::unique_ptr<TaskPool> commandPool;

    mutable std::mutex mutex;
    mutable std::condition_variable finished;
    // Actions accepted but not finished: raised in executeQuickAction, lowered in finish().
    // Actions that overflow the ring count as one together, because one log entry ends them all.
    std::size_t running = 0;
    // Replaced by a fresh one at each cancellation, so later actions are not born cancelled.
    CancellationToken playback;
    // Counts the cancellations, so that an action fired before one and taken up after it is
    // played with a cancelled token, as it would have been had it started at once.
    uint64_t playbackGeneration = 0;
    CancellationToken cancelledPlayback;
    // Macros and typing under way: those of the current generation, and those a cancellation
    // stopped that have not yet logged their entries.
    std::size_t playbacksLive = 0;
    // Kept apart from the live count so that waitForCancelledActions is not held up by playback
    // begun after the cancellation.
    std::size_t playbacksStopping = 0;
    std::size_t commandsRunning = 0;
    // Holds only rules with a command under way; entries are erased at zero, so the map does not
    // grow with each rule ever run.
    std::unordered_map<Uuid, std::size_t> commandsRunningByRule;

    // The hand-off from the caller of executeQuickAction (the tap thread) to the executor's
    // thread: moving a pointer into a slot made ahead allocates nothing.
    struct HandOff {
        std::shared_ptr<const MappingRule> rule;
        uint64_t playbackGeneration = 0;
    };
    // A ring: the used slots begin at firstHandOff and wrap round at the end of the array.
    std::array<HandOff, handOffCapacity> handOffs;
    std::size_t firstHandOff = 0;
    std::size_t handOffCount = 0;
    // The first action that found the ring full stands for all of them in the log.
    HandOff overflow;
    std::size_t overflowCount = 0;
    std::condition_variable handedOff;
    // True while a batch already removed from the ring is being started outside the lock. Without
    // it flushHandOffs would find the ring empty and return too early.
    bool isTakingHandOffs = false;
    std::condition_variable handOffsTaken;
    bool stopping = false;
};

namespace {

// The actions that post input over time, and so are stopped by a cancellation.
bool isPlayback(const MappingAction& action) {
    // Must name exactly the actions that end in finishPlayback(), since this test raises the
    // counters which that method lowers.
    return std::holds_alternative<MappingAction::TypeText>(action.value) ||
           std::holds_alternative<MappingAction::KeyMacro>(action.value);
}

} // namespace

ActionExecutor::ActionExecutor(std::shared_ptr<ActivityLogger> logger,
                               std::shared_ptr<MainQueue> mainQueue,
                               std::shared_ptr<EventSynthesizer> synthesizer,
                               std::shared_ptr<DesktopServices> desktop,
                               std::shared_ptr<TaskPool> pool, CommandLimits limits)
    : shared_(std::make_shared<Shared>()) {
    shared_->logger = std::move(logger);
    shared_->mainQueue = std::move(mainQueue);
    shared_->synthesizer = std::move(synthesizer);
    shared_->desktop = std::move(desktop);
    shared_->pool = std::move(pool);
    shared_->limits = limits;
    // The pool gets one thread even for an overall limit of 0; runCommand then refuses every
    // command.
    shared_->commandPool = std::make_unique<TaskPool>(applicationLabel(".commands"),
                                                      std::max<std::size_t>(limits.overall, 1));
    shared_->cancelledPlayback.cancel();
    // The thread holds the shared block rather than this, and starts only after the fields it
    // reads have been filled.
    handOffThread_ = std::thread([shared = shared_] { takeHandOffs(shared); });
    nameThread(handOffThread_, applicationLabel(".actions"));
}

ActionExecutor::~ActionExecutor() {
    // Comes before the stop, so typing and macros still in the ring belong to an old generation
    // and are started with a cancelled token. The join waits for the ring to be emptied, not for
    // the pools' tasks.
    cancelAll();
    {
        std::lock_guard lock(shared_->mutex);
        // Set under the mutex so that the thread cannot miss it between testing its condition and
        // going to sleep.
        shared_->stopping = true;
    }
    shared_->handedOff.notify_one();
    handOffThread_.join();
}

void ActionExecutor::cancelAll() {
    CancellationToken cancelled;
    {
        std::lock_guard lock(shared_->mutex);
        // Token, generation and counts change in one locked step. With generation 4 and two live
        // macros, the result is generation 5, none live and two more stopping; each of the two
        // later sees that 4 is not 5 and lowers the stopping count.
        cancelled = std::exchange(shared_->playback, CancellationToken());
        ++shared_->playbackGeneration;
        shared_->playbacksStopping += std::exchange(shared_->playbacksLive, 0);
    }
    // Outside the lock, because the completion callbacks given to the synthesizer take the same
    // mutex and would deadlock if one ran within this call.
    shared_->synthesizer->cancelPlayback(cancelled);
}

void ActionExecutor::executeQuickAction(std::shared_ptr<const MappingRule> rule) {
    // The rule must not be null. One of another category is dropped here without a log entry.
    if (!rule->action.category().isQuickAction()) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        Shared& shared = *shared_;
        if (shared.handOffCount < handOffCapacity) {
            // The next free slot lies handOffCount places after the first. Were the capacity 4,
            // with first 3 and count 2, slots 3 and 0 would be in use and slot 1 would be next.
            // The generation is noted now, so a later cancellation still applies to this action.
            shared.handOffs[(shared.firstHandOff + shared.handOffCount) % handOffCapacity] = {
                std::move(rule), shared.playbackGeneration};
            ++shared.handOffCount;
        } else if (shared.overflowCount++ == 0) {
            shared.overflow = {std::move(rule), shared.playbackGeneration};
        } else {
            // Later overflowing actions leave only their number behind. They return before running
            // is raised, because no finish() of their own would lower it again.
            return;
        }
        // Raised before the lock is released, so the executor's thread cannot finish the action
        // before it has been counted.
        ++shared.running;
    }
    shared_->handedOff.notify_one();
}

// Each pass moves the whole ring into a local batch under the lock and starts the actions after
// unlocking, which keeps the wait of the firing thread short.
void ActionExecutor::takeHandOffs(const std::shared_ptr<Shared>& shared) {
    struct Taken {
        std::shared_ptr<const MappingRule> rule;
        CancellationToken playback;
        uint64_t playbackGeneration = 0;
    };
    std::vector<Taken> taken;
    // Room for a full ring, so the vector does not have to grow while the lock is held.
    taken.reserve(handOffCapacity);
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->handedOff.wait(lock, [&] {
            return shared->stopping || shared->handOffCount > 0 || shared->overflowCount > 0;
        });
        for (; shared->handOffCount > 0; --shared->handOffCount) {
            Shared::HandOff& slot = shared->handOffs[shared->firstHandOff];
            const bool isLive = slot.playbackGeneration == shared->playbackGeneration;
            if (isPlayback(slot.rule->action)) {
                // Counted before the lock is released: a cancellation that comes between here and
                // start() still moves a live playback to the stopping count. One fired before an
                // earlier cancellation goes straight to stopping.
                ++(isLive ? shared->playbacksLive : shared->playbacksStopping);
            }
            taken.push_back({std::move(slot.rule),
                             isLive ? shared->playback : shared->cancelledPlayback,
                             slot.playbackGeneration});
            shared->firstHandOff = (shared->firstHandOff + 1) % handOffCapacity;
        }
        // The move leaves overflow.rule null, so the next pass reports an overflow only if there
        // has been a new one.
        std::shared_ptr<const MappingRule> overflowed = std::move(shared->overflow.rule);
        const std::size_t overflowCount = std::exchange(shared->overflowCount, 0);
        // Read under the same lock as the batch, so what was in the ring when the stop was seen is
        // still started before the thread ends.
        const bool stop = shared->stopping;
        shared->isTakingHandOffs = true;
        lock.unlock();

        for (const Taken& action : taken) {
            // The lock must be free here, since runCommand() and finish() take it themselves.
            start(shared, action.rule, action.playback, action.playbackGeneration);
        }
        // Lets go of the rules before the next wait but keeps the reserved room.
        taken.clear();
        if (overflowed) {
            std::string detail(tooManyWaitingDetail);
            // One overflowing action gets the plain detail; three add " (3 not started)".
            if (overflowCount > 1) {
                detail += " (" + std::to_string(overflowCount) + " not started)";
            }
            finish(shared, overflowed, {true, std::move(detail)});
        }

        lock.lock();
        shared->isTakingHandOffs = false;
        shared->handOffsTaken.notify_all();
        if (stop) {
            return;
        }
    }
}

// Waits until the hand-offs have been given to start(), which does not mean that the actions have
// finished.
void ActionExecutor::flushHandOffs() const {
    std::unique_lock lock(shared_->mutex);
    shared_->handOffsTaken.wait(lock, [this] {
        return shared_->handOffCount == 0 && shared_->overflowCount == 0 &&
               !shared_->isTakingHandOffs;
    });
}

void ActionExecutor::start(const std::shared_ptr<Shared>& shared,
                           const std::shared_ptr<const MappingRule>& rule,
                           const CancellationToken& playback, uint64_t playbackGeneration) {
    // The branch is chosen by the type the variant holds. Each must lead to exactly one finish()
    // or finishPlayback(), or running would never return to zero. The tasks refer to the action by
    // reference into the rule, so they must also capture the rule's shared_ptr to keep it alive.
    std::visit(
        [&](const auto& action) {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, MappingAction::LaunchApp>) {
                shared->pool->post([shared, rule, &action] {
                    finish(shared, rule,
                           openApplication(*shared->desktop, action.appPath, action.appName));
                });
            } else if constexpr (std::is_same_v<Action, MappingAction::RunShellCommand>) {
                // Called directly on the executor's thread, so the limits are applied in the order
                // of the hand-offs; only the command itself goes to a pool.
                runCommand(shared, rule, action);
            } else if constexpr (std::is_same_v<Action, MappingAction::OpenURLOrFile>) {
                shared->pool->post([shared, rule, &action] {
                    finish(shared, rule, openURLOrFileTarget(*shared->desktop, action.target));
                });
            } else if constexpr (std::is_same_v<Action, MappingAction::TypeText>) {
                shared->pool->postAfter(typingDelay, [shared, rule, token = playback,
                                                      generation = playbackGeneration, &action] {
                    shared->synthesizer->typeUnicodeText(
                        action.text, token,
                        [shared, rule, token, generation](const std::string& skipped) {
                            Outcome outcome;
                            // Cancellation is tested first, so a cancelled text reports that even
                            // if characters were skipped as well.
                            if (token.isCancelled()) {
                                outcome = {true, std::string(cancelledDetail)};
                            } else if (!skipped.empty()) {
                                outcome = {true, "Skipped characters the keyboard layout cannot "
                                                 "type: " +
                                                     skipped};
                            }
                            finishPlayback(shared, rule, generation, std::move(outcome));
                        });
                });
            } else if constexpr (std::is_same_v<Action, MappingAction::KeyMacro>) {
                shared->pool->postAfter(typingDelay, [shared, rule, token = playback,
                                                      generation = playbackGeneration, &action] {
                    shared->synthesizer->playMacro(
                        action.steps, token, [shared, rule, token, generation] {
                            finishPlayback(shared, rule, generation,
                                           token.isCancelled()
                                               ? Outcome{true, std::string(cancelledDetail)}
                                               : Outcome{});
                        });
                });
            }
        },
        rule->action.value);
}

void ActionExecutor::runCommand(const std::shared_ptr<Shared>& shared,
                                const std::shared_ptr<const MappingRule>& rule,
                                const MappingAction::RunShellCommand& shell) {
    std::optional<std::string_view> refused;
    {
        std::lock_guard lock(shared->mutex);
        std::size_t& forRule = shared->commandsRunningByRule[rule->id];
        // Overlap lifts the limit per rule but not the overall one. With limits of 1 and 4, a
        // second run of an ordinary rule is refused, while an overlapping rule may reach four.
        if (forRule >= shared->limits.perRule && !shell.allowsOverlap) {
            refused = stillRunningDetail;
        } else if (shared->commandsRunning >= shared->limits.overall) {
            refused = tooManyCommandsDetail;
        } else {
            ++forRule;
            ++shared->commandsRunning;
        }
        // The lookup above made an entry of zero for a rule with nothing running; a refusal must
        // not leave it behind.
        if (refused && forRule == 0) {
            shared->commandsRunningByRule.erase(rule->id);
        }
    }
    if (refused) {
        finish(shared, rule, {true, std::string(*refused)});
        return;
    }
    shared->commandPool->post([shared, rule, &command = shell.command] {
        const ShellResult result = ShellRunner::run(command, quickActionShellTimeout);
        {
            std::lock_guard lock(shared->mutex);
            // The place is given back before finish(), so whoever sees the action finished can
            // fire it again without being refused for this run.
            --shared->commandsRunning;
            if (--shared->commandsRunningByRule[rule->id] == 0) {
                shared->commandsRunningByRule.erase(rule->id);
            }
        }
        const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(result.output);
        finish(shared, rule,
               {result.exitCode != 0, trimmed.empty()
                                          ? "Exit code " + std::to_string(result.exitCode)
                                          : std::string(trimmed)});
    });
}

void ActionExecutor::finish(const std::shared_ptr<Shared>& shared,
                            const std::shared_ptr<const MappingRule>& rule, Outcome outcome) {
    ActivityLogEntry entry =
        ActivityLogEntry::forRule(*rule, outcome.isError, std::move(outcome.detail));
    shared->mainQueue->post([logger = shared->logger, entry = std::move(entry), rule]() mutable {
        logger->log(std::move(entry), {rule});
    });
    {
        std::lock_guard lock(shared->mutex);
        // Lowered after the entry is posted: when waitForRunningActions returns true, the entries
        // are queued, though perhaps not yet logged.
        --shared->running;
    }
    // Waits for different counts share this condition variable, so all of them must be woken to
    // test their own.
    shared->finished.notify_all();
}

void ActionExecutor::finishPlayback(const std::shared_ptr<Shared>& shared,
                                    const std::shared_ptr<const MappingRule>& rule,
                                    uint64_t playbackGeneration, Outcome outcome) {
    // Counted down after finish() has posted the entry, so a wait that returns sees it queued.
    finish(shared, rule, std::move(outcome));
    {
        std::lock_guard lock(shared->mutex);
        // The generation decides, not the token, because it changes under this mutex together with
        // the two counters.
        --(playbackGeneration == shared->playbackGeneration ? shared->playbacksLive
                                                            : shared->playbacksStopping);
    }
    // A second wake-up is needed: the one in finish() came before the playback count was lowered.
    shared->finished.notify_all();
}

bool ActionExecutor::waitForCancelledActions(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // True at once when nothing is stopping, false if the time runs out first.
    return shared_->finished.wait_for(lock, timeout,
                                      [this] { return shared_->playbacksStopping == 0; });
}

bool ActionExecutor::waitForRunningActions(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // Covers actions still in the ring too, since they are counted when handed over.
    return shared_->finished.wait_for(lock, timeout, [this] { return shared_->running == 0; });
}

ShellResult ActionExecutor::runShellCommand(std::string_view command, double timeoutSeconds) {
    // Runs on the caller's thread, past the pools, the limits and the log.
    return ShellRunner::run(command, std::chrono::duration<double>(timeoutSeconds));
}

ActionExecutor::Outcome ActionExecutor::openApplication(DesktopServices& desktop,
                                                        const std::string& path,
                                                        const std::string& displayName) {
    const std::string expanded = paths::expandingTildeInPath(path);
    if (!desktop.fileExists(expanded)) {
        return {true, "App not found at " + expanded};
    }
    // A returned text is the error; an empty optional means the application was opened.
    if (std::optional<std::string> error = desktop.openApplication(expanded)) {
        return {true, std::move(*error)};
    }
    const std::string name =
        displayName.empty() ? std::string(paths::lastPathComponent(expanded)) : displayName;
    return {false, "Activated " + name};
}

ActionExecutor::Outcome ActionExecutor::openURLOrFileTarget(DesktopServices& desktop,
                                                            const std::string& target) {
    const std::optional<std::string> url = resolveURLOrFile(target);
    if (!url) {
        // Without a URL the log shows the target as the rule holds it; later outcomes show the
        // resolved URL.
        return {true, "Invalid URL or file path: " + target};
    }
    if (desktop.openURL(*url)) {
        return {false, "Opened " + *url};
    }
    return {true, "Failed to open " + *url};
}

namespace {

enum class UriShape { invalid, withoutScheme, withScheme };

UriShape uriShape(const std::string& text) {
    UriUriA uri;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) !=
        URI_SUCCESS) {
        return UriShape::invalid;
    }
    // The scheme is a pair of pointers into the text, so it is read before the members are freed.
    const bool hasScheme = uri.scheme.first != nullptr && uri.scheme.afterLast > uri.scheme.first;
    uriFreeUriMembersA(&uri);
    return hasScheme ? UriShape::withScheme : UriShape::withoutScheme;
}

} // namespace

std::optional<std::string> ActionExecutor::resolveURLOrFile(std::string_view target) {
    const std::string trimmed(text::trimmingWhitespaceAndNewlines(target));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // Tested before parsing, because "/tmp/a" would parse as a reference without a scheme.
    if (trimmed.starts_with('/') || trimmed.starts_with('~')) {
        return paths::fileURLForPath(paths::expandingTildeInPath(trimmed));
    }
    if (uriShape(trimmed) == UriShape::withScheme) {
        return trimmed;
    }
    // A dot and no space are taken as a web address lacking its scheme. "readme" and "my
    // notes.txt" both give nullopt.
    if (trimmed.find('.') != std::string::npos && trimmed.find(' ') == std::string::npos) {
        std::string secure = "https://" + trimmed;
        // Parsed again because the text may have been invalid by itself, and the prefix does not
        // mend that.
        if (uriShape(secure) != UriShape::invalid) {
            return secure;
        }
    }
    return std::nullopt;
}

} // namespace brindlewave
