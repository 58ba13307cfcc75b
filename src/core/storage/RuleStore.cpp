/*
 * Keeps the rule list and the engine switch in memory and carries an edit through fixed steps: an
 * edited copy replaces the list in setRules(), rebuildSnapshot() publishes it to the engine, and
 * save() encodes it and queues the bytes on one serial queue. The queued job leaves its result in
 * the shared FileState, and takeInWriteOutcome() collects it on the main thread, posted there by
 * the job or called from waitForPendingWrites(). setSaveError() turns a failure into one report
 * and a delayed retry. load() drains the queue before it reads, and saveBeforeQuitting() drains it
 * before it decides whether a rescue copy is needed.
 */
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
#include <utility>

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
    // A plain bool is enough: load() sets it after draining the queue, and otherwise the jobs of
    // the serial queue use it, one at a time.
    bool hasDamagedFile = false;
    // The newest queued write; an older one still waiting is skipped, since the file only
    // needs to end with the last state.
    std::atomic<uint64_t> latestWrite = 0;

    // The outcome of the newest finished write (none: it succeeded), until the main thread takes
    // it in; and where a write moved the damaged file, until that is taken in.
    std::mutex outcomeMutex;
    bool hasOutcome = false;
    // Has meaning only while hasOutcome is set; takeInWriteOutcome() moves the text out and leaves
    // this unspecified until the next finished write assigns it.
    std::optional<std::string> outcomeError;
    std::optional<std::filesystem::path> movedAside;
    // The document of the newest write while it is not on disk, for the rescue copy at quit.
    struct Unsaved {
        std::string document;
        std::string reason;
    };
    std::optional<Unsaved> unsaved;

    // Quitting runs once at a time: the main thread and a terminating signal may both ask.
    std::mutex quitMutex;

    // Runs on the writer queue after the disk work. A failure keeps the whole document, so
    // quitting can retry it without asking the main thread for the rules; a success drops what an
    // earlier failure left.
    void finishWrite(const std::string& document, std::optional<std::string> error) {
        const std::lock_guard lock(outcomeMutex);
        hasOutcome = true;
        if (error) {
            // The reason is copied here because the error itself is moved into outcomeError below.
            unsaved = Unsaved{document, *error};
        } else {
            unsaved.reset();
        }
        outcomeError = std::move(error);
    }

    void noteMovedAside(std::filesystem::path movedTo) {
        const std::lock_guard lock(outcomeMutex);
        movedAside = std::move(movedTo);
    }
};

// The storagePath parameter is tested again for the rescue folders after its path was moved out.
// That works because moving the contents leaves the optional engaged, so a caller's own path still
// selects the empty folder list. load() runs in the body, once every member it uses exists.
RuleStore::RuleStore(std::optional<std::filesystem::path> storagePath,
                     std::shared_ptr<MainQueue> mainQueue,
                     std::optional<std::vector<std::filesystem::path>> rescueFolders)
    : snapshotBox_(std::make_shared<RuleSnapshotBox>(RuleSnapshot::empty()))
    , storagePath_(storagePath ? std::move(*storagePath) : defaultStoragePath())
    , fileState_(std::make_shared<FileState>())
    , mainQueue_(std::move(mainQueue))
    , rescueCopies_(rescueFolders ? std::move(*rescueFolders)
                    : storagePath ? std::vector<std::filesystem::path>{}
                                  : RescueCopies::userFolders())
    , lifetime_(std::make_shared<RuleStore*>(this)) {
    load();
}

// The queue is shared by all stores, so this also waits for their writes. A callback still waiting
// in the main queue afterwards finds lifetime_ expired and does nothing.
RuleStore::~RuleStore() {
    // Only the writes are finished: their outcome has nobody left to tell.
    ioQueue().sync();
}

void RuleStore::setOnSaveFailed(std::function<void(const std::string& reason)> onSaveFailed) {
    onSaveFailed_ = std::move(onSaveFailed);
}

void RuleStore::setOnDamagedFileMovedAside(
    std::function<void(const std::filesystem::path& movedTo)> onDamagedFileMovedAside) {
    onDamagedFileMovedAside_ = std::move(onDamagedFileMovedAside);
}

std::string RuleStore::UnsavedAtQuit::message() const {
    if (rescueCopy) {
        return "Brindlewave could not save its rules (" + saveError + "). They were kept in " +
               rescueCopy->string() + ": import that file to get them back.";
    }
    return "Brindlewave could not save its rules (" + saveError + "), nor keep a copy of them (" +
           rescueCopy.error() + "): the changes since the last save are lost.";
}

std::filesystem::path RuleStore::defaultStoragePath() {
    return paths::configHome() / "Brindlewave" / "rules.json";
}

// Every call makes fresh identifiers, so two calls give rules that do not match by id; the rules
// of one call share one timestamp.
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

// Three outcomes: no file gives the starter rules and writes them, a readable file replaces the
// state, and an unreadable one leaves an empty list without saving. The snapshot is rebuilt in
// each case, so the engine never keeps rules from before the load.
void RuleStore::load() {
    // Stops setIsEngineEnabled() from rebuilding and saving midway, when the list and the switch
    // may not belong together yet.
    isLoading_ = true;
    // The file must reflect the last save before it is read.
    waitForPendingWrites();
    // A writer killed midway leaves its temporary behind; nothing else would ever remove it.
    files::removeStaleTemporaries(storagePath_);
    rescueCopiesFound_ = rescueCopies_.find();
    loadError_.reset();

    std::error_code statError;
    const bool exists = std::filesystem::exists(storagePath_, statError);
    // Only a definite absence counts as a first run. If the check itself fails, for example on a
    // folder that may not be searched, the read below reports the problem instead of starter rules
    // being saved over a file that may exist.
    if (!exists && !statError) {
        fileState_->hasDamagedFile = false;
        setRules(defaultStarterRules());
        setIsEngineEnabled(true);
        rebuildSnapshot();
        save();
    } else {
        auto contents = files::readFile(storagePath_, PersistedConfiguration::maximumDocumentBytes);
        // A failed read is turned into a decoding error, so an unreadable file and an invalid one
        // take the same path below.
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
            loadError_ =
                "Cannot read " + storagePath_.string() + ": " + document.error().description();
            setRules({});
        }
        rebuildSnapshot();
    }
    isLoading_ = false;
}

// Observers are told even when the value stays the same, but the snapshot and the file are redone
// only for a real change outside loading.
void RuleStore::setIsEngineEnabled(bool isEngineEnabled) {
    const bool previous = isEngineEnabled_;
    objectWillChange_.announce();
    isEngineEnabled_ = isEngineEnabled;
    if (!isLoading_ && previous != isEngineEnabled) {
        rebuildAndSave();
    }
}

// The edit is made on a copy, as in the other edits, so that setRules() can announce the change
// while rules() still returns the old list. The new rule goes last and therefore loses to earlier
// rules it conflicts with.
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
    // Replacing in place keeps the rule's position, which decides conflicts; an unknown id is
    // added at the end instead of being dropped.
    if (existing != rules.end()) {
        *existing = std::move(rule);
    } else {
        rules.push_back(std::move(rule));
    }
    setRules(std::move(rules));
    rebuildAndSave();
}

// Ids that match nothing are ignored, though the snapshot and the file are still redone.
void RuleStore::deleteRules(const std::unordered_set<Uuid>& ids) {
    std::vector<MappingRule> rules = rules_;
    std::erase_if(rules, [&](const MappingRule& rule) { return ids.contains(rule.id); });
    setRules(std::move(rules));
    rebuildAndSave();
}

void RuleStore::toggleRule(const Uuid& id) {
    const auto existing = std::find_if(rules_.begin(), rules_.end(),
                                       [&](const MappingRule& r) { return r.id == id; });
    // An unknown id returns before anything is announced or written.
    if (existing == rules_.end()) {
        return;
    }
    std::vector<MappingRule> rules = rules_;
    // The iterator belongs to rules_, so its offset is used to reach the same rule in the copy.
    auto& toggled = rules[static_cast<std::size_t>(existing - rules_.begin())];
    toggled.isEnabled = !toggled.isEnabled;
    setRules(std::move(rules));
    rebuildAndSave();
}

// Uses the export form, not the form save() writes to the rules file. An encoding error goes to
// the caller and leaves saveError() alone.
Expected<std::string, EncodingError> RuleStore::exportJSONData() const {
    return PersistedConfiguration{1, isEngineEnabled_, rules_}.exportForm();
}

std::optional<DecodingError> RuleStore::importJSONData(std::string_view bytes,
                                                       bool replaceExisting) {
    // Decoding finishes before any state is touched, which is what lets an invalid document leave
    // the list as it was.
    auto document = PersistedConfiguration::decode(bytes);
    if (!document) {
        return document.error();
    }
    if (replaceExisting) {
        setRules(std::move(document->rules));
    } else {
        // Merging appends after the present rules, so these keep winning conflicts of equal scope.
        // With A and B present, importing B and C gives A, B, the imported B under a new id, and
        // C; without the new id, updateRule() and toggleRule() would reach only the first B.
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

// Main thread only. Several writes may finish before this runs; the first call takes the newest
// outcome and later ones find hasOutcome false and leave saveError_ alone.
void RuleStore::takeInWriteOutcome() {
    std::optional<std::string> error;
    std::optional<std::filesystem::path> movedAside;
    bool hasOutcome = false;
    {
        // The lock covers only the exchange. The callbacks below run without it, so they may call
        // back into the store and do not hold up the writer.
        const std::lock_guard lock(fileState_->outcomeMutex);
        movedAside = std::exchange(fileState_->movedAside, std::nullopt);
        hasOutcome = std::exchange(fileState_->hasOutcome, false);
        error = std::move(fileState_->outcomeError);
    }
    if (movedAside && onDamagedFileMovedAside_) {
        onDamagedFileMovedAside_(*movedAside);
    }
    if (hasOutcome) {
        setSaveError(std::move(error));
    }
}

std::optional<RuleStore::UnsavedAtQuit> RuleStore::saveBeforeQuitting() {
    // Held to the end, so a second caller waits and then sees what the first one achieved instead
    // of making its own retry and copy.
    const std::lock_guard quitting(fileState_->quitMutex);
    // The queue is drained before the lock is taken: a job needs outcomeMutex to finish, so
    // syncing while holding it would deadlock.
    const auto unsaved = [state = fileState_] {
        ioQueue().sync();
        const std::lock_guard lock(state->outcomeMutex);
        return state->unsaved;
    };
    auto last = unsaved();
    if (!last) {
        return std::nullopt;
    }
    // Whatever stood in the way may be gone by now: one more try before the copy.
    queueWrite(last->document, false);
    last = unsaved();
    if (!last) {
        return std::nullopt;
    }
    // The reason is the one from the second try, since finishWrite() replaced the first.
    UnsavedAtQuit outcome{last->reason, rescueCopies_.keep(last->document)};
    if (outcome.rescueCopy) {
        // Kept: asking again must not make a second copy.
        const std::lock_guard lock(fileState_->outcomeMutex);
        fileState_->unsaved.reset();
    }
    return outcome;
}

// Reporting and retrying are separate. If the same error arrives twice, the second is not
// announced or passed to the callback, yet it still goes on to schedule a retry.
void RuleStore::setSaveError(std::optional<std::string> error) {
    if (error != saveError_) {
        objectWillChange_.announce();
        saveError_ = std::move(error);
        if (saveError_ && onSaveFailed_) {
            onSaveFailed_(*saveError_);
        }
    }
    // At most one retry waits at a time, however many saves fail meanwhile; without a main queue
    // there is none.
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
                // Saves the rules as they are now, not the bytes that failed, so edits made during
                // the delay are included.
                store.save();
            }
        }
    });
}

void RuleStore::setRules(std::vector<MappingRule> rules) {
    objectWillChange_.announce();
    rules_ = std::move(rules);
}

// Must follow every change of the rules or the switch, or the engine goes on with the old
// snapshot. Conflicts are announced only when the set differs, while the snapshot is handed over
// each time.
void RuleStore::rebuildSnapshot() {
    RuleSnapshot::Build build = RuleSnapshot::build(rules_, isEngineEnabled_);
    if (build.conflictingRuleIDs != conflictingRuleIDs_) {
        objectWillChange_.announce();
        conflictingRuleIDs_ = std::move(build.conflictingRuleIDs);
    }
    snapshotBox_->write(std::move(build.snapshot));
}

// Encoding happens on the main thread, so the queued job owns finished bytes and never reads
// rules_. If encoding fails nothing is queued and the file stays as it was.
void RuleStore::save() {
    auto encoded = PersistedConfiguration{1, isEngineEnabled_, rules_}.rulesFileForm();
    if (!encoded) {
        setSaveError("Cannot save " + storagePath_.string() + ": " + encoded.error().description);
        return;
    }
    queueWrite(std::move(encoded.value()), true);
}

// The job captures the path, the shared FileState and a weak lifetime pointer, but not the store
// itself. With reportsToMainQueue false the outcome is still recorded in FileState; it is just not
// posted, as saveBeforeQuitting() reads it directly.
void RuleStore::queueWrite(std::string bytes, bool reportsToMainQueue) {
    const auto write = [path = storagePath_](const std::string& bytes,
                                             FileState& state) -> std::optional<std::string> {
        const auto failure = [&](const std::string& what, const std::error_code& error) {
            return what + " " + path.string() + ": " + error.message();
        };
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return failure("Cannot save", error);
        }
        if (state.hasDamagedFile) {
            const auto movedAside =
                files::moveAside(path, ".damaged-" + Date::now().compactUTCStamp());
            if (movedAside) {
                // A damaged file that has meanwhile vanished needs no moving and is not treated as
                // a failure.
                state.noteMovedAside(movedAside.value());
            } else if (movedAside.error() != std::errc::no_such_file_or_directory) {
                // Never write over what could not be kept; the next save tries again.
                return failure("Cannot move aside the damaged", movedAside.error());
            }
            // Cleared before the write: even if that fails, the damaged file is already out of the
            // way and the next save need not move it.
            state.hasDamagedFile = false;
        }
        if (const std::error_code written = files::writeFileAtomically(path, bytes)) {
            return failure("Cannot save", written);
        }
        return std::nullopt;
    };
    ioQueue().async([write, bytes = std::move(bytes), state = fileState_,
                     mainQueue = reportsToMainQueue ? mainQueue_ : nullptr,
                     weak = std::weak_ptr(lifetime_)] {
        // The write completes before finishWrite() locks outcomeMutex. It has to, because
        // noteMovedAside() takes the same non-recursive mutex during the write. The outcome is
        // stored before the post below, so the main thread finds it.
        state->finishWrite(bytes, write(bytes, *state));
        if (mainQueue) {
            mainQueue->post([weak] {
                if (const auto alive = weak.lock()) {
                    (*alive)->takeInWriteOutcome();
                }
            });
        }
    });
}

// The engine gets the new rules first, so an edit takes effect even when saving it fails.
void RuleStore::rebuildAndSave() {
    rebuildSnapshot();
    save();
}

} // namespace brindlewave
