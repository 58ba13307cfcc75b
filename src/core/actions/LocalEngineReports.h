#pragma once

#include "ActionExecutor.h"
#include "ActivityLogger.h"
#include "RemapLogRelay.h"
#include "engine/EngineReports.h"
#include "support/MainQueue.h"

#include <memory>

namespace brindlewave {

// The reports of an engine running in this process: quick actions run on the executor, remaps
// reach the activity log through the relay.
class LocalEngineReports final : public EngineReports {
public:
    LocalEngineReports(std::shared_ptr<ActionExecutor> executor,
                       std::shared_ptr<ActivityLogger> logger,
                       std::shared_ptr<MainQueue> mainQueue);

    void quickActionFired(std::shared_ptr<const MappingRule> rule) override;
    void remapPerformed(std::shared_ptr<const MappingRule> rule) override;
    void flush() override;

private:
    std::shared_ptr<ActionExecutor> executor_;
    RemapLogRelay remapLog_;
};

} // namespace brindlewave
