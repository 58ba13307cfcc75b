/*
 * Runs the application's engine through the input service: rules and focus go out over the shared
 * client, and the service's messages come back through handlers. syncWithRules() is the entry
 * point; it connects if needed, starts a waiting capture, then sends the snapshot, and the focus
 * follows once the rules are sent. The handlers run on the client's reader thread, so status and
 * disconnects are posted to the main queue, where the sent flags and retry state live. Rules
 * reported by id are looked up under a lock in the table stored just before sending.
 */
#include "ServiceInputEngine.h"

#include "storage/PersistedConfiguration.h"

#include <cstdio>

namespace brindlewave {

ServiceInputEngine::Factory
ServiceInputEngine::factory(std::shared_ptr<InputServiceClient> client) {
    return [client](std::shared_ptr<RuleSnapshotBox> snapshotBox,
                    std::shared_ptr<EngineReports> reports, EventTapEngine::Platform platform) {
        return create(client, std::move(snapshotBox), std::move(reports),
                      std::move(platform.mainQueue));
    };
}

std::shared_ptr<ServiceInputEngine> ServiceInputEngine::create(
    std::shared_ptr<InputServiceClient> client, std::shared_ptr<RuleSnapshotBox> snapshotBox,
    std::shared_ptr<EngineReports> reports, std::shared_ptr<MainQueue> mainQueue) {
    std::shared_ptr<ServiceInputEngine> engine(new ServiceInputEngine(
        std::move(client), std::move(snapshotBox), std::move(reports), std::move(mainQueue)));
    // Installing waits until the shared pointer owns the engine: inside the constructor
    // weak_from_this() would still be empty and no handler could ever lock it.
    engine->installHandlers();
    return engine;
}

ServiceInputEngine::ServiceInputEngine(std::shared_ptr<InputServiceClient> client,
                                       std::shared_ptr<RuleSnapshotBox> snapshotBox,
                                       std::shared_ptr<EngineReports> reports,
                                       std::shared_ptr<MainQueue> mainQueue)
    : InputEngine(EventTapEngine::statusIdle)
    , client_(std::move(client))
    , snapshotBox_(std::move(snapshotBox))
    , reports_(std::move(reports))
    , mainQueue_(std::move(mainQueue)) {}

ServiceInputEngine::~ServiceInputEngine() {
    // The reader thread must not reach this engine once it is gone.
    client_->disconnect();
    // The client is shared and may outlive this engine. Its handlers are replaced only after
    // disconnect(), when no connection is running.
    client_->setHandlers({});
}

void ServiceInputEngine::installHandlers() {
    const std::weak_ptr<ServiceInputEngine> weak = weak_from_this();
    InputServiceClient::Handlers handlers;
    // An id with no rule in the current table is dropped without a report, as ruleWithID() then
    // returns null.
    handlers.quickActionFired = [weak](const Uuid& id) {
        if (const auto engine = weak.lock()) {
            if (auto rule = engine->ruleWithID(id)) {
                engine->reports_->quickActionFired(std::move(rule));
            }
        }
    };
    handlers.remapPerformed = [weak](const Uuid& id) {
        if (const auto engine = weak.lock()) {
            if (auto rule = engine->ruleWithID(id)) {
                engine->reports_->remapPerformed(std::move(rule));
            }
        }
    };
    handlers.reportsDropped = [](uint64_t count) {
        // The activity log has no place for a gap; the journal does.
        std::fprintf(stderr, "brindlewave: the input service dropped %llu reports of rules\n",
                     static_cast<unsigned long long>(count));
    };
    handlers.captured = [weak](const InputTrigger& trigger) {
        if (const auto engine = weak.lock()) {
            engine->captureBox_.complete(trigger);
        }
    };
    // The mask is atomic and changes at once on the reader thread; the status text waits for the
    // main queue. The queued task copies the status, since the reference ends with this call, and
    // locks the engine again because it may be gone by then.
    handlers.status = [weak](const protocol::Status& status) {
        if (const auto engine = weak.lock()) {
            engine->mask_ = status.mask;
            engine->mainQueue_->post([weak, status] {
                if (const auto engine = weak.lock()) {
                    engine->setStatus(status.isActive, status.message);
                }
            });
        }
    };
    // Runs the callback directly on the reader thread instead of waiting for the main queue.
    handlers.emergencyStop = [weak] {
        if (const auto engine = weak.lock()) {
            if (engine->onPanicTriggered_) {
                engine->onPanicTriggered_();
            }
        }
    };
    handlers.disconnected = [weak](const InputServiceClient::Disconnect& disconnect) {
        if (const auto engine = weak.lock()) {
            engine->mask_ = 0;
            engine->mainQueue_->post([weak, disconnect] {
                if (const auto engine = weak.lock()) {
                    engine->handleDisconnect(disconnect);
                }
            });
        }
    };
    client_->setHandlers(std::move(handlers));
}

bool ServiceInputEngine::syncWithRules() {
    if (!client_->isConnected()) {
        // A new connection starts with nothing sent. The flags are reset here too because stop()
        // leaves them set and no disconnect is reported for it.
        hasSentRules_ = false;
        hasSentFocus_ = false;
        // connect() returns a reason on failure, so a value here means there is no connection.
        // Another try is scheduled only while retriesConnection_ is set, which happens after a
        // service was lost, not after a first attempt that failed.
        if (client_->connect()) {
            setStatus(false, EventTapEngine::statusWaiting);
            if (retriesConnection_) {
                scheduleReconnect();
            }
            return false;
        }
        retriesConnection_ = false;
        // A capture asked for while the service was away starts now.
        if (captureBox_.isCapturing()) {
            [[maybe_unused]] const bool sent = client_->startCapture();
        }
    }
    return sendRulesIfChanged();
}

bool ServiceInputEngine::sendRulesIfChanged() {
    const RuleSnapshot snapshot = snapshotBox_->read();
    // Compares table pointers, not contents: a new table with equal rules is sent again. Holding
    // sentTable_ keeps the old table alive, so its address cannot be reused by a different one.
    if (hasSentRules_ && snapshot.rulesByTrigger == sentTable_ &&
        snapshot.isEnabled == sentIsEnabled_) {
        return true;
    }
    // Each trigger's rules go in the order they are tried, which the service's table keeps;
    // the order of the triggers does not matter.
    PersistedConfiguration document;
    document.isEngineEnabled = snapshot.isEnabled;
    std::unordered_map<Uuid, const MappingRule*> byID;
    for (const auto& [trigger, rules] : *snapshot.rulesByTrigger) {
        for (const TriggerRules::Entry& entry : rules.entries) {
            document.rules.push_back(entry.rule);
            // The pointers lead into the snapshot's table, so they are valid only as long as that
            // table is kept. For a repeated id, emplace keeps the first rule.
            byID.emplace(entry.rule.id, &entry.rule);
        }
    }
    const auto encoded = document.rulesFileForm();
    // Nothing sent is recorded on failure, so the next synchronisation still sees a difference and
    // tries again.
    if (!encoded) {
        setStatus(false, EventTapEngine::statusWaiting);
        return false;
    }
    {
        // Stored before sending, since the service may report a new rule on the reader thread
        // before sendRules() has returned. Table and map change together under the lock, so the
        // pointers always match the table that owns them.
        std::lock_guard lock(rulesLock_);
        reportedTable_ = snapshot.rulesByTrigger;
        rulesByID_ = std::move(byID);
    }
    if (!client_->sendRules(encoded.value(), snapshot.isEnabled)) {
        setStatus(false, EventTapEngine::statusWaiting);
        return false;
    }
    // Must be set before sendFocusIfChanged(), which does nothing until the rules are sent.
    hasSentRules_ = true;
    sentTable_ = snapshot.rulesByTrigger;
    sentIsEnabled_ = snapshot.isEnabled;
    sendFocusIfChanged();
    return true;
}

void ServiceInputEngine::setFocusedApplication(std::optional<std::string_view> application) {
    // No application is kept as a known focus with an empty name, which differs from forgetting
    // the focus.
    protocol::SetFocus focus{true, std::string(application.value_or(""))};
    if (focus != focus_) {
        focus_ = std::move(focus);
        hasSentFocus_ = false;
    }
    sendFocusIfChanged();
}

void ServiceInputEngine::forgetFocusedApplication() {
    if (focus_.isKnown) {
        focus_ = {};
        hasSentFocus_ = false;
    }
    sendFocusIfChanged();
}

// The service starts each connection knowing no focus; it hears the focus after the rules.
void ServiceInputEngine::sendFocusIfChanged() {
    if (hasSentFocus_ || !hasSentRules_) {
        return;
    }
    // A name too long for a frame names no application a rule could list.
    protocol::SetFocus focus = focus_;
    // Only the copy is cleared; focus_ keeps the full name, so setting the same long name again
    // counts as no change.
    if (focus.application.size() > protocol::maximumTextBytes) {
        focus.application.clear();
    }
    // A failed send leaves the flag false, so a later call tries again.
    hasSentFocus_ = client_->sendFocus(std::move(focus));
}

std::shared_ptr<const MappingRule> ServiceInputEngine::ruleWithID(const Uuid& id) const {
    std::lock_guard lock(rulesLock_);
    const auto found = rulesByID_.find(id);
    if (found == rulesByID_.end()) {
        return nullptr;
    }
    // Shares ownership of the whole table while pointing at one rule, so the caller can use the
    // rule after the lock is released and a newer table has taken over.
    return std::shared_ptr<const MappingRule>(reportedTable_, found->second);
}

void ServiceInputEngine::stop() {
    client_->disconnect();
    // Cleared here because the disconnected handler is not called for disconnect().
    mask_ = 0;
}

void ServiceInputEngine::startCapturingInput(CaptureBox::Handler handler) {
    // Installed first, so that a quick answer finds the handler and syncWithRules(), when it has
    // to connect, sees a capture waiting.
    captureBox_.install(std::move(handler));
    if (client_->isConnected()) {
        [[maybe_unused]] const bool sent = client_->startCapture();
    } else {
        syncWithRules();
    }
}

void ServiceInputEngine::cancelCapturingInput() {
    if (captureBox_.clear()) {
        [[maybe_unused]] const bool sent = client_->cancelCapture();
    }
}

void ServiceInputEngine::setOnPanicTriggered(std::function<void()> onPanicTriggered) {
    onPanicTriggered_ = std::move(onPanicTriggered);
}

void ServiceInputEngine::handleDisconnect(const InputServiceClient::Disconnect& disconnect) {
    hasSentRules_ = false;
    hasSentFocus_ = false;
    setStatus(false, EventTapEngine::statusWaiting);
    // A service that went away (restarted, upgraded) is looked for again; a refusal or a newer
    // connection of this user is final until the application synchronises again.
    if (disconnect.reason == InputServiceClient::DisconnectReason::serviceGone) {
        retriesConnection_ = true;
        scheduleReconnect();
    }
}

void ServiceInputEngine::scheduleReconnect() {
    // Keeps at most one timer pending, however many failures ask for one.
    if (reconnectScheduled_) {
        return;
    }
    reconnectScheduled_ = true;
    mainQueue_->postAfter(reconnectDelay, [weak = weak_from_this()] {
        if (const auto engine = weak.lock()) {
            // Cleared before synchronising, so that another failed connection can schedule the
            // next try. The connection is checked again because other calls may have restored it
            // during the delay.
            engine->reconnectScheduled_ = false;
            if (engine->retriesConnection_ && !engine->client_->isConnected()) {
                engine->syncWithRules();
            }
        }
    });
}

} // namespace brindlewave
