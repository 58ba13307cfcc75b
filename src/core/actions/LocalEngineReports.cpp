/*
 * Forwards an engine's reports within the process: quick actions to the executor, remaps to the
 * relay, and a flush to both in turn.
 */
#include "LocalEngineReports.h"

#include <utility>

namespace brindlewave {

LocalEngineReports::LocalEngineReports(std::shared_ptr<ActionExecutor> executor,
                                       std::shared_ptr<ActivityLogger> logger,
                                       std::shared_ptr<MainQueue> mainQueue)
    : executor_(std::move(executor))
    , remapLog_(std::move(logger), std::move(mainQueue)) {}

void LocalEngineReports::quickActionFired(std::shared_ptr<const MappingRule> rule) {
    executor_->executeQuickAction(std::move(rule));
}

void LocalEngineReports::remapPerformed(std::shared_ptr<const MappingRule> rule) {
    remapLog_.report(std::move(rule));
}

void LocalEngineReports::flush() {
    // Both calls wait only for the hand-over; log entries may still sit in the main queue
    // afterwards.
    executor_->flushHandOffs();
    remapLog_.flush();
}

} // namespace brindlewave
