#pragma once

#include "InputServiceClient.h"
#include "engine/CaptureBox.h"
#include "engine/EngineReports.h"
#include "engine/EventTapEngine.h"
#include "engine/InputEngine.h"
#include "storage/RuleSnapshotBox.h"
#include "support/ChangePublisher.h"
#include "support/MainQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brindlewave {

// The engine as the application sees it when the input service runs it: the rules go to the
// service whenever the snapshot changes, and what the service reports comes back as this
// process's rules, status and captures.
class ServiceInputEngine final : public InputEngine,
                                 public std::enable_shared_from_this<ServiceInputEngine> {
public:
    using Factory = std::function<std::shared_ptr<InputEngine>(
        std::shared_ptr<RuleSnapshotBox> snapshotBox, std::shared_ptr<EngineReports> reports,
        EventTapEngine::Platform platform)>;

    // Between a failed connection and the next try, while the service was lost rather than
    // refusing us.
    static constexpr std::chrono::milliseconds reconnectDelay{2000};

    // The AppEnvironment's makeEngine hook, over the connection that ServiceOutputSink shares.
    static Factory factory(std::shared_ptr<InputServiceClient> client);
    // Sets the client's handlers; only the platform's main queue is used.
    static std::shared_ptr<ServiceInputEngine> create(std::shared_ptr<InputServiceClient> client,
                                                      std::shared_ptr<RuleSnapshotBox> snapshotBox,
                                                      std::shared_ptr<EngineReports> reports,
                                                      std::shared_ptr<MainQueue> mainQueue);
    ~ServiceInputEngine() override;

    ServiceInputEngine(const ServiceInputEngine&) = delete;
    ServiceInputEngine& operator=(const ServiceInputEngine&) = delete;

    // Connects when not connected, then sends the snapshot if the service has not seen it.
    bool syncWithRules() override;
    // Says goodbye: the service releases every held target and drops the rules. The next
    // synchronisation connects again.
    void stop() override;

    // The handler is called on the client's reader thread.
    void startCapturingInput(CaptureBox::Handler handler) override;
    void cancelCapturingInput() override;

    void setOnPanicTriggered(std::function<void()> onPanicTriggered) override;
    void setFocusedApplication(std::optional<std::string_view> application) override;
    void forgetFocusedApplication() override;

    void flushRemapLog() override { reports_->flush(); }

    // The service's, as its last status said.
    uint64_t currentMask() const override { return mask_; }
    bool hasTap() const override { return mask_ != 0; }

private:
    ServiceInputEngine(std::shared_ptr<InputServiceClient> client,
                       std::shared_ptr<RuleSnapshotBox> snapshotBox,
                       std::shared_ptr<EngineReports> reports,
                       std::shared_ptr<MainQueue> mainQueue);
    void installHandlers();
    bool sendRulesIfChanged();
    void sendFocusIfChanged();
    std::shared_ptr<const MappingRule> ruleWithID(const Uuid& id) const;
    void handleDisconnect(const InputServiceClient::Disconnect& disconnect);
    void scheduleReconnect();

    std::shared_ptr<InputServiceClient> client_;
    std::shared_ptr<RuleSnapshotBox> snapshotBox_;
    std::shared_ptr<EngineReports> reports_;
    std::shared_ptr<MainQueue> mainQueue_;
    CaptureBox captureBox_;
    std::function<void()> onPanicTriggered_;

    std::atomic<uint64_t> mask_{0};

    // Main thread: what the service was last sent on this connection.
    bool hasSentRules_ = false;
    std::shared_ptr<const RuleTable> sentTable_;
    bool sentIsEnabled_ = false;
    protocol::SetFocus focus_;
    bool hasSentFocus_ = false;
    bool reconnectScheduled_ = false;
    bool retriesConnection_ = false;

    // The rules the service may report, by id; reports arrive on the reader thread.
    mutable std::mutex rulesLock_;
    std::shared_ptr<const RuleTable> reportedTable_;
    std::unordered_map<Uuid, const MappingRule*> rulesByID_;
};

} // namespace brindlewave
