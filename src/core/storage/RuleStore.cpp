#include "RuleStore.h"

#include "support/AppIdentity.h"
#include "support/Date.h"
#include "support/DesktopApplications.h"
#include "support/Files.h"
#include "support/Paths.h"
#include "support/SerialQueue.h"
#include "support/TerminationSignals.h"

#include <atomic>
#include <mutex>

namespace brindlewave {
namespace {

// One writer for all stores, so writes reach the disk in the order they were made. As a static
// it finishes its queued writes when the process ends normally.
SerialQueue& ioQueue() {
    static SerialQueue queue(applicationLabel(".rules-io"));
    // A terminating signal skips static destructors: the queued writes are finished first.
    static const uint64_t flushOnTermination =
        TerminationSignals::shared().addHandler([] { queue.sync(); });
    (void)flushOnTermination;
    return queue;
}

} // namespace

// A damaged rules file waits here until the first save moves it aside instead of overwriting it.
struct RuleStore::FileState {
    bool hasDamagedFile = false;
    // The newest queued write; an older one still waiting is skipped, since the file only
    // needs to end with the last state.
    std::atomic<uint64_t> latestWrite = 0;

    // The outcome of the newest finished write (none: it succeeded), until the main thread takes
    // it in.
    std::mutex outcomeMutex;
    bool hasOutcome = false;
    std::optional<std::string> outcomeError;

    void finishWrite(std::optional<std::string> error) {
        const std::lock_guard lock(outcomeMutex);
        hasOutcome = true;
        outcomeError = std::move(error);
    }
};

RuleStore::RuleStore(std::optional<std::filesystem::path> storagePath,
                     std::shared_ptr<MainQueue> mainQueue)
    : snapshotBox_(std::make_shared<RuleSnapshotBox>(RuleSnapshot::empty()))
    , storagePath_(storagePath ? std::move(*storagePath) : defaultStoragePath())
    , fileState_(std::make_shared<FileState>())
    , mainQueue_(std::move(mainQueue))
    , lifetime_(std::make_shared<RuleStore*>(this)) {
    load();
}

RuleStore::~RuleStore() {
    // Only the writes are finished: their outcome has nobody left to tell.
    ioQueue().sync();
}

void RuleStore::setOnSaveFailed(std::function<void(const std::string& reason)> onSaveFailed) {
    onSaveFailed_ = std::move(onSaveFailed);
}

std::filesystem::path RuleStore::defaultStoragePath() {
    return paths::configHome() / "Brindlewave" / "rules.json";
}

std::vector<MappingRule> RuleStore::defaultStarterRules() {
    const Date now = Date::now();
    auto starter = [&](InputTrigger trigger, MappingAction action) {
        return MappingRule{Uuid::random(),    "",    false, std::move(trigger),
                           std::move(action), false, now};
    };
    return {
        starter(InputTrigger(TriggerInput::mouseButton(3), {}),
                {MappingAction::RemapKey{33, ModifierMask::command}}),
        starter(InputTrigger(TriggerInput::mouseButton(4), {}),
                {MappingAction::RemapKey{30, ModifierMask::command}}),
        starter(
            InputTrigger(TriggerInput::key(61), {}),
            {MappingAction::LaunchApp{desktop_applications::defaultTerminalPath(), "Terminal"}}),
    };
}

void RuleStore::load() {
    isLoading_ = true;
    // The file must reflect the last save before it is read.
    waitForPendingWrites();
    // A writer killed midway leaves its temporary behind; nothing else would ever remove it.
    files::removeStaleTemporaries(storagePath_);

    std::error_code statError;
    const bool exists = std::filesystem::exists(storagePath_, statError);
    if (!exists && !statError) {
        fileState_->hasDamagedFile = false;
        setRules(defaultStarterRules());
        setIsEngineEnabled(true);
        rebuildSnapshot();
        save();
    } else {
        auto contents = files::readFile(storagePath_, PersistedConfiguration::maximumDocumentBytes);
        auto document =
            contents ? PersistedConfiguration::decode(*contents)
                     : Expected<PersistedConfiguration, DecodingError>(DecodingError{
                           DecodingError::Kind::dataCorrupted, "", contents.error().message()});
        if (document) {
            fileState_->hasDamagedFile = false;
            setRules(std::move(document->rules));
            setIsEngineEnabled(document->isEngineEnabled);
        } else {
            // Keep the switch; the file stays untouched until the next save moves it aside.
            fileState_->hasDamagedFile = true;
            setRules({});
        }
        rebuildSnapshot();
    }
    isLoading_ = false;
}

void RuleStore::setIsEngineEnabled(bool isEngineEnabled) {
    const bool previous = isEngineEnabled_;
    objectWillChange_.announce();
    isEngineEnabled_ = isEngineEnabled;
    if (!isLoading_ && previous != isEngineEnabled) {
        rebuildAndSave();
    }
}

void RuleStore::addRule(MappingRule rule) {
    std::vector<MappingRule> rules = rules_;
    rules.push_back(std::move(rule));
    setRules(std::move(rules));
    rebuildAndSave();
}

void RuleStore::updateRule(MappingRule rule) {
    std::vector<MappingRule> rules = rules_;
    const auto existing = std::find_if(rules.begin(), rules.end(),
                                       [&](const MappingRule& r) { return r.id == rule.id; });
    if (existing != rules.end()) {
        *existing = std::move(rule);
    } else {
        rules.push_back(std::move(rule));
    }
    setRules(std::move(rules));
    rebuildAndSave();
}

void RuleStore::deleteRules(const std::unordered_set<Uuid>& ids) {
    std::vector<MappingRule> rules = rules_;
    std::erase_if(rules, [&](const MappingRule& rule) { return ids.contains(rule.id); });
    setRules(std::move(rules));
    rebuildAndSave();
}

void RuleStore::toggleRule(const Uuid& id) {
    const auto existing = std::find_if(rules_.begin(), rules_.end(),
                                       [&](const MappingRule& r) { return r.id == id; });
    if (existing == rules_.end()) {
        return;
    }
    std::vector<MappingRule> rules = rules_;
    auto& toggled = rules[static_cast<std::size_t>(existing - rules_.begin())];
    toggled.isEnabled = !toggled.isEnabled;
    setRules(std::move(rules));
    rebuildAndSave();
}

Expected<std::string, EncodingError> RuleStore::exportJSONData() const {
    return PersistedConfiguration{1, isEngineEnabled_, rules_}.exportForm();
}

std::optional<DecodingError> RuleStore::importJSONData(std::string_view bytes,
                                                       bool replaceExisting) {
    auto document = PersistedConfiguration::decode(bytes);
    if (!document) {
        return document.error();
    }
    if (replaceExisting) {
        setRules(std::move(document->rules));
    } else {
        std::unordered_set<Uuid> existingIDs;
        for (const MappingRule& rule : rules_) {
            existingIDs.insert(rule.id);
        }
        std::vector<MappingRule> rules = rules_;
        rules.reserve(rules.size() + document->rules.size());
        for (MappingRule& imported : document->rules) {
            if (existingIDs.contains(imported.id)) {
                imported.id = Uuid::random();
            }
            rules.push_back(std::move(imported));
        }
        setRules(std::move(rules));
    }
    rebuildAndSave();
    return std::nullopt;
}

void RuleStore::waitForPendingWrites() {
    ioQueue().sync();
    takeInWriteOutcome();
}

void RuleStore::takeInWriteOutcome() {
    std::optional<std::string> error;
    {
        const std::lock_guard lock(fileState_->outcomeMutex);
        if (!fileState_->hasOutcome) {
            return;
        }
        fileState_->hasOutcome = false;
        error = std::move(fileState_->outcomeError);
    }
    setSaveError(std::move(error));
}

void RuleStore::setSaveError(std::optional<std::string> error) {
    if (error != saveError_) {
        objectWillChange_.announce();
        saveError_ = std::move(error);
        if (saveError_ && onSaveFailed_) {
            onSaveFailed_(*saveError_);
        }
    }
    if (!saveError_ || !mainQueue_ || isRetryScheduled_) {
        return;
    }
    isRetryScheduled_ = true;
    mainQueue_->postAfter(saveRetryDelay, [weak = std::weak_ptr(lifetime_)] {
        if (const auto alive = weak.lock()) {
            RuleStore& store = **alive;
            store.isRetryScheduled_ = false;
            // A save that succeeded since then has nothing left to retry.
            if (store.saveError_) {
                store.save();
            }
        }
    });
}

void RuleStore::setRules(std::vector<MappingRule> rules) {
    objectWillChange_.announce();
    rules_ = std::move(rules);
}

void RuleStore::rebuildSnapshot() {
    RuleSnapshot::Build build = RuleSnapshot::build(rules_, isEngineEnabled_);
    if (build.conflictingRuleIDs != conflictingRuleIDs_) {
        objectWillChange_.announce();
        conflictingRuleIDs_ = std::move(build.conflictingRuleIDs);
    }
    snapshotBox_->write(std::move(build.snapshot));
}

void RuleStore::save() {
    auto encoded = PersistedConfiguration{1, isEngineEnabled_, rules_}.rulesFileForm();
    if (!encoded) {
        setSaveError("Cannot save " + storagePath_.string() + ": " + encoded.error().description);
        return;
    }
    const auto write = [bytes = std::move(encoded.value()), path = storagePath_,
                        state = fileState_]() -> std::optional<std::string> {
        const auto failure = [&](const std::string& what, const std::error_code& error) {
            return what + " " + path.string() + ": " + error.message();
        };
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return failure("Cannot save", error);
        }
        if (state->hasDamagedFile) {
            const auto movedAside =
                files::moveAside(path, ".damaged-" + Date::now().compactUTCStamp());
            if (!movedAside && movedAside.error() != std::errc::no_such_file_or_directory) {
                // Never write over what could not be kept; the next save tries again.
                return failure("Cannot move aside the damaged", movedAside.error());
            }
            state->hasDamagedFile = false;
        }
        if (const std::error_code written = files::writeFileAtomically(path, bytes)) {
            return failure("Cannot save", written);
        }
        return std::nullopt;
    };
    ioQueue().async(
        [write, state = fileState_, mainQueue = mainQueue_, weak = std::weak_ptr(lifetime_)] {
            state->finishWrite(write());
            if (mainQueue) {
                mainQueue->post([weak] {
                    if (const auto alive = weak.lock()) {
                        (*alive)->takeInWriteOutcome();
                    }
                });
            }
        });
}

void RuleStore::rebuildAndSave() {
    rebuildSnapshot();
    save();
}

} // namespace brindlewave
