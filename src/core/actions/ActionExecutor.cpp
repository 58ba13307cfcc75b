#include "ActionExecutor.h"

#include "support/AppIdentity.h"
#include "support/Paths.h"
#include "support/Text.h"

#include <algorithm>
#include <unordered_map>
#include <uriparser/Uri.h>
#include <utility>

namespace brindlewave {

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
    std::size_t running = 0;
    // Replaced by a fresh one at each cancellation, so later actions are not born cancelled.
    CancellationToken playback;
    std::size_t commandsRunning = 0;
    std::unordered_map<Uuid, std::size_t> commandsRunningByRule;

    CancellationToken currentPlayback() const {
        std::lock_guard lock(mutex);
        return playback;
    }
};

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
    shared_->commandPool = std::make_unique<TaskPool>(applicationLabel(".commands"),
                                                      std::max<std::size_t>(limits.overall, 1));
}

ActionExecutor::~ActionExecutor() {
    cancelAll();
}

void ActionExecutor::cancelAll() {
    CancellationToken cancelled;
    {
        std::lock_guard lock(shared_->mutex);
        cancelled = std::exchange(shared_->playback, CancellationToken());
    }
    shared_->synthesizer->cancelPlayback(cancelled);
}

void ActionExecutor::executeQuickAction(std::shared_ptr<const MappingRule> rule) {
    if (!rule->action.category().isQuickAction()) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->running;
    }
    auto shared = shared_;
    std::visit(
        [&](const auto& action) {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, MappingAction::LaunchApp>) {
                shared->pool->post([shared, rule, &action] {
                    finish(shared, rule,
                           openApplication(*shared->desktop, action.appPath, action.appName));
                });
            } else if constexpr (std::is_same_v<Action, MappingAction::RunShellCommand>) {
                runCommand(shared, rule, action.command);
            } else if constexpr (std::is_same_v<Action, MappingAction::OpenURLOrFile>) {
                shared->pool->post([shared, rule, &action] {
                    finish(shared, rule, openURLOrFileTarget(*shared->desktop, action.target));
                });
            } else if constexpr (std::is_same_v<Action, MappingAction::TypeText>) {
                const CancellationToken token = shared->currentPlayback();
                shared->pool->postAfter(typingDelay, [shared, rule, token, &action] {
                    shared->synthesizer->typeUnicodeText(
                        action.text, token, [shared, rule, token](const std::string& skipped) {
                            if (token.isCancelled()) {
                                finish(shared, rule, {true, std::string(cancelledDetail)});
                            } else if (skipped.empty()) {
                                finish(shared, rule, {});
                            } else {
                                finish(shared, rule,
                                       {true, "Skipped characters the keyboard layout cannot "
                                              "type: " +
                                                  skipped});
                            }
                        });
                });
            } else if constexpr (std::is_same_v<Action, MappingAction::KeyMacro>) {
                const CancellationToken token = shared->currentPlayback();
                shared->pool->postAfter(typingDelay, [shared, rule, token, &action] {
                    shared->synthesizer->playMacro(action.steps, token, [shared, rule, token] {
                        finish(shared, rule,
                               token.isCancelled() ? Outcome{true, std::string(cancelledDetail)}
                                                   : Outcome{});
                    });
                });
            }
        },
        rule->action.value);
}

void ActionExecutor::runCommand(const std::shared_ptr<Shared>& shared,
                                const std::shared_ptr<const MappingRule>& rule,
                                const std::string& command) {
    std::optional<std::string_view> refused;
    {
        std::lock_guard lock(shared->mutex);
        std::size_t& forRule = shared->commandsRunningByRule[rule->id];
        if (forRule >= shared->limits.perRule) {
            refused = stillRunningDetail;
        } else if (shared->commandsRunning >= shared->limits.overall) {
            refused = tooManyCommandsDetail;
        } else {
            ++forRule;
            ++shared->commandsRunning;
        }
        if (refused && forRule == 0) {
            shared->commandsRunningByRule.erase(rule->id);
        }
    }
    if (refused) {
        finish(shared, rule, {true, std::string(*refused)});
        return;
    }
    shared->commandPool->post([shared, rule, &command] {
        const ShellResult result = ShellRunner::run(command, quickActionShellTimeout);
        {
            std::lock_guard lock(shared->mutex);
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
        --shared->running;
    }
    shared->finished.notify_all();
}

bool ActionExecutor::waitForRunningActions(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->finished.wait_for(lock, timeout, [this] { return shared_->running == 0; });
}

ShellResult ActionExecutor::runShellCommand(std::string_view command, double timeoutSeconds) {
    return ShellRunner::run(command, std::chrono::duration<double>(timeoutSeconds));
}

ActionExecutor::Outcome ActionExecutor::openApplication(DesktopServices& desktop,
                                                        const std::string& path,
                                                        const std::string& displayName) {
    const std::string expanded = paths::expandingTildeInPath(path);
    if (!desktop.fileExists(expanded)) {
        return {true, "App not found at " + expanded};
    }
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
    if (trimmed.starts_with('/') || trimmed.starts_with('~')) {
        return paths::fileURLForPath(paths::expandingTildeInPath(trimmed));
    }
    if (uriShape(trimmed) == UriShape::withScheme) {
        return trimmed;
    }
    if (trimmed.find('.') != std::string::npos && trimmed.find(' ') == std::string::npos) {
        std::string secure = "https://" + trimmed;
        if (uriShape(secure) != UriShape::invalid) {
            return secure;
        }
    }
    return std::nullopt;
}

} // namespace brindlewave
