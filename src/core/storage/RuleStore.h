#pragma once

#include "PersistedConfiguration.h"
#include "RuleSnapshot.h"
#include "RuleSnapshotBox.h"
#include "model/MappingRule.h"
#include "support/ChangePublisher.h"
#include "support/Uuid.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brindlewave {

// Owns the rule list and the engine switch: loads them, applies every change, rebuilds the
// engine's snapshot and the conflict set, and writes the rules file in the background.
// Everything but the file writes belongs to the main thread.
class RuleStore {
public:
    // Loads at once, from `storagePath` or, when none is given, from defaultStoragePath().
    explicit RuleStore(std::optional<std::filesystem::path> storagePath = std::nullopt);
    // Finishes every queued write first: a change made just before quitting is not lost.
    ~RuleStore();

    RuleStore(const RuleStore&) = delete;
    RuleStore& operator=(const RuleStore&) = delete;

    // $XDG_CONFIG_HOME/Brindlewave/rules.json, or ~/.config/Brindlewave/rules.json.
    static std::filesystem::path defaultStoragePath();
    static std::vector<MappingRule> defaultStarterRules();

    const std::vector<MappingRule>& rules() const { return rules_; }
    bool isEngineEnabled() const { return isEngineEnabled_; }
    bool isLoading() const { return isLoading_; }
    const std::unordered_set<Uuid>& conflictingRuleIDs() const { return conflictingRuleIDs_; }
    const std::shared_ptr<RuleSnapshotBox>& snapshotBox() const { return snapshotBox_; }
    const std::filesystem::path& storagePath() const { return storagePath_; }

    // Announced on the main thread before any published property changes.
    ChangePublisher& objectWillChange() { return objectWillChange_; }

    void load();
    void setIsEngineEnabled(bool isEngineEnabled);
    void addRule(MappingRule rule);
    void updateRule(MappingRule rule);
    void deleteRules(const std::unordered_set<Uuid>& ids);
    void toggleRule(const Uuid& id);

    Expected<std::string, EncodingError> exportJSONData() const;
    // Merges (fresh identifiers for those already present) or replaces the list; the document's
    // engine switch is ignored. An invalid document changes nothing.
    [[nodiscard]] std::optional<DecodingError> importJSONData(std::string_view bytes,
                                                              bool replaceExisting);

    // Returns once every file write queued so far has finished.
    void waitForPendingWrites() const;

private:
    struct FileState;

    void setRules(std::vector<MappingRule> rules);
    void rebuildSnapshot();
    void save();
    void rebuildAndSave();

    std::vector<MappingRule> rules_;
    bool isEngineEnabled_ = true;
    bool isLoading_ = false;
    std::unordered_set<Uuid> conflictingRuleIDs_;
    std::shared_ptr<RuleSnapshotBox> snapshotBox_;
    std::filesystem::path storagePath_;
    // Shared with the queued writes, which alone touch it after loading.
    std::shared_ptr<FileState> fileState_;
    ChangePublisher objectWillChange_;
};

} // namespace brindlewave
