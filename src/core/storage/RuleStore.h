#pragma once

#include "PersistedConfiguration.h"
#include "RescueCopies.h"
#include "RuleSnapshot.h"
#include "RuleSnapshotBox.h"
#include "model/MappingRule.h"
#include "support/ChangePublisher.h"
#include "support/MainQueue.h"
#include "support/Uuid.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brindlewave {

// Owns the rule list and the engine switch: loads them, applies every change, rebuilds the
// engine's snapshot and the conflict set, and writes the rules file in the background.
// Everything but the file writes belongs to the main thread. A save that fails keeps the state in
// memory, is reported through saveError() and the failure callback, and is tried again; at quit,
// what still cannot be saved goes to a rescue copy.
class RuleStore {
public:
    // What became of edits that could not be saved when the application quit.
    struct UnsavedAtQuit {
        std::string saveError;
        // Where the document was kept, or why it could not be.
        Expected<std::filesystem::path, std::string> rescueCopy;

        // One line for the terminal the application was started from.
        std::string message() const;
    };

    // How long a failed save waits before it is tried again, when no change comes first.
    static constexpr std::chrono::seconds saveRetryDelay{5};

    // Loads at once, from `storagePath` or, when none is given, from defaultStoragePath(). With a
    // main queue the outcome of every write reaches the main thread by itself and failed saves
    // are retried; without one it is taken in by waitForPendingWrites(). Rescue copies go to
    // `rescueFolders`; when none are given, to the user's own for the user's rules file and
    // nowhere for another file.
    explicit RuleStore(
        std::optional<std::filesystem::path> storagePath = std::nullopt,
        std::shared_ptr<MainQueue> mainQueue = nullptr,
        std::optional<std::vector<std::filesystem::path>> rescueFolders = std::nullopt);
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
    // Why the last save failed ("Cannot save …: No space left on device"); none once one succeeds.
    const std::optional<std::string>& saveError() const { return saveError_; }
    // Why the rules file could not be read at the last load ("Cannot read …: Permission denied");
    // the list then started empty and the file is moved aside by the next save.
    const std::optional<std::string>& loadError() const { return loadError_; }
    // Rescue copies left by an earlier run, as found at the last load.
    const std::vector<std::filesystem::path>& rescueCopiesFound() const {
        return rescueCopiesFound_;
    }

    // Called on the main thread with the reason when saving starts to fail, or fails for another
    // reason than before; retries that fail alike stay quiet.
    void setOnSaveFailed(std::function<void(const std::string& reason)> onSaveFailed);
    // Called on the main thread with the new name once a save has moved the unreadable rules
    // file aside.
    void setOnDamagedFileMovedAside(
        std::function<void(const std::filesystem::path& movedTo)> onDamagedFileMovedAside);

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

    // Returns once every file write queued so far has finished, with its outcome taken in.
    void waitForPendingWrites();

    // For quitting; callable from any thread, as a terminating signal is taken on its own. Waits
    // for the queued writes and, when the last one failed, tries it once more; when that fails
    // too, writes the document to a rescue copy. None when everything is saved.
    std::optional<UnsavedAtQuit> saveBeforeQuitting();

private:
    struct FileState;

    void setRules(std::vector<MappingRule> rules);
    void rebuildSnapshot();
    void save();
    void queueWrite(std::string bytes, bool reportsToMainQueue);
    void rebuildAndSave();
    void takeInWriteOutcome();
    void setSaveError(std::optional<std::string> error);

    std::vector<MappingRule> rules_;
    bool isEngineEnabled_ = true;
    bool isLoading_ = false;
    std::unordered_set<Uuid> conflictingRuleIDs_;
    std::shared_ptr<RuleSnapshotBox> snapshotBox_;
    std::filesystem::path storagePath_;
    // Shared with the queued writes, which alone touch it after loading.
    std::shared_ptr<FileState> fileState_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::optional<std::string> saveError_;
    std::optional<std::string> loadError_;
    RescueCopies rescueCopies_;
    std::vector<std::filesystem::path> rescueCopiesFound_;
    std::function<void(const std::string&)> onSaveFailed_;
    std::function<void(const std::filesystem::path&)> onDamagedFileMovedAside_;
    bool isRetryScheduled_ = false;
    // Work posted to the main queue runs only while this lives.
    std::shared_ptr<RuleStore*> lifetime_;
    ChangePublisher objectWillChange_;
};

} // namespace brindlewave
