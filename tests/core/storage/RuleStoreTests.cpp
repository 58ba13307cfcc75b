/*
 * Runs the rule store against real files in a temporary folder and checks what it holds in memory,
 * what reaches the disk, and what it reports when loading or saving fails. A store loads its file
 * while it is constructed, so tests put the file in place first and open the store afterwards.
 * Edits change memory at once and queue a write, so a test must wait for pending writes, or
 * destroy the store, before it looks at the disk. Parameterised suites run the same steps over
 * tables of save faults and unreadable files. The last resort, a rescue copy made at quit, is
 * tested both through the store and directly.
 */
#include "StorageTestSupport.h"
#include "storage/RuleStore.h"
#include "support/DesktopApplications.h"
#include "support/DrainedMainQueue.h"
#include "support/Files.h"
#include "support/Paths.h"

#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brindlewave {
namespace {

using ::testing::ElementsAre;
using testing::keyTrigger;
using testing::makeRule;
using testing::TemporaryFolder;
using ::testing::UnorderedElementsAre;

class RuleStoreTest : public ::testing::Test {
protected:
    std::filesystem::path rulesFile() const { return folder.path() / "Brindlewave" / "rules.json"; }
    // The order is the order of preference: the second folder is used when the first cannot take a
    // copy.
    std::vector<std::filesystem::path> rescueFolders() const {
        return {folder.path() / "state" / "Brindlewave", folder.path() / "runtime" / "Brindlewave"};
    }

    std::unique_ptr<RuleStore> openStore() { return std::make_unique<RuleStore>(rulesFile()); }

    // Creates the parent folder when needed and replaces any earlier content. Call it before
    // opening a store, which reads the file just once, or between two stores.
    void writeRulesFile(const std::string& bytes) {
        std::filesystem::create_directories(rulesFile().parent_path());
        std::ofstream(rulesFile(), std::ios::binary) << bytes;
    }

    void writeRules(const std::vector<MappingRule>& rules, bool isEngineEnabled = true) {
        writeRulesFile(PersistedConfiguration{1, isEngineEnabled, rules}.rulesFileForm().value());
    }

    // The document on disk once every queued write has finished.
    PersistedConfiguration fileContents(RuleStore& store) const {
        // Without this wait the read could find the previous document, or no file yet.
        store.waitForPendingWrites();
        auto bytes = files::readFile(rulesFile(), PersistedConfiguration::maximumDocumentBytes);
        EXPECT_TRUE(bytes) << bytes.error().message();
        // A gtest ASSERT cannot be used in a function that returns a value, so a failure is
        // recorded and an empty document stands in, letting the caller carry on instead of
        // dereferencing an error.
        auto document = PersistedConfiguration::decode(bytes ? bytes.value() : "");
        EXPECT_TRUE(document);
        return document ? document.value() : PersistedConfiguration{};
    }

    // Finds copies by name prefix in the rules folder, which must exist or the iterator throws.
    // Directory order is unspecified, so tests that expect several copies compare them unordered.
    std::vector<std::filesystem::path> damagedCopies() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(rulesFile().parent_path())) {
            if (entry.path().filename().string().starts_with("rules.json.damaged-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    TemporaryFolder folder;
};

// With no file at the path the store makes up a starter list and saves it straight away, unlike a
// file that is present but unreadable, which leaves the list empty and the disk untouched.
TEST_F(RuleStoreTest, FirstStartWritesTheDisabledStarterRules) {
    auto store = openStore();

    const auto& rules = store->rules();
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].trigger, InputTrigger(TriggerInput::mouseButton(3), {}));
    EXPECT_EQ(rules[0].action, (MappingAction{MappingAction::RemapKey{33, ModifierMask::command}}));
    EXPECT_EQ(rules[1].trigger, InputTrigger(TriggerInput::mouseButton(4), {}));
    EXPECT_EQ(rules[1].action, (MappingAction{MappingAction::RemapKey{30, ModifierMask::command}}));
    EXPECT_EQ(rules[2].trigger, keyTrigger(61));
    EXPECT_EQ(rules[2].action, (MappingAction{MappingAction::LaunchApp{
                                   desktop_applications::defaultTerminalPath(), "Terminal"}}));
    // The starter rules are switched off while the engine is on, so none of them acts until it is
    // enabled.
    for (const MappingRule& rule : rules) {
        EXPECT_FALSE(rule.isEnabled);
        EXPECT_FALSE(rule.passThroughOriginal);
        EXPECT_TRUE(rule.name.empty());
    }
    EXPECT_NE(rules[0].id, rules[1].id);
    EXPECT_TRUE(store->isEngineEnabled());
    EXPECT_TRUE(store->conflictingRuleIDs().empty());
    EXPECT_FALSE(store->isLoading());

    const PersistedConfiguration onDisk = fileContents(*store);
    EXPECT_EQ(onDisk.rules, rules);
    EXPECT_TRUE(onDisk.isEngineEnabled);
}

TEST_F(RuleStoreTest, DefaultLocationFollowsXdgConfigHome) {
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    EXPECT_EQ(RuleStore::defaultStoragePath(), folder.path() / "Brindlewave" / "rules.json");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // The XDG rules require absolute paths, so a relative value is treated as unset and the
    // location falls back to .config in the home folder.
    EXPECT_EQ(RuleStore::defaultStoragePath().filename(), "rules.json");
    EXPECT_TRUE(RuleStore::defaultStoragePath().is_absolute());
    EXPECT_NE(RuleStore::defaultStoragePath().string().find("/.config/Brindlewave/"),
              std::string::npos);
    // The null test tells an unset variable from one set to an empty string, so that either state
    // is put back for later tests in this process.
    previous ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
}

// Conflicts are worked out even while the engine is off; only the rules' own switches count.
// Turning the first rule off hands the trigger to the second and, with one enabled rule left,
// empties the conflict set.
TEST_F(RuleStoreTest, ConflictsFollowTheListOrderAndTheSwitches) {
    const auto first = makeRule(keyTrigger(0));
    const auto second = makeRule(keyTrigger(0));
    writeRules({first, second}, false);

    auto store = openStore();
    EXPECT_FALSE(store->isEngineEnabled());
    EXPECT_EQ(store->rules().size(), 2u);
    EXPECT_THAT(store->conflictingRuleIDs(), UnorderedElementsAre(first.id, second.id));
    EXPECT_EQ(store->snapshotBox()->read().rule(keyTrigger(0))->id, first.id);

    store->toggleRule(first.id);
    EXPECT_EQ(store->snapshotBox()->read().rule(keyTrigger(0))->id, second.id);
    EXPECT_TRUE(store->conflictingRuleIDs().empty());
    EXPECT_FALSE(fileContents(*store).rules[0].isEnabled);
}

TEST_F(RuleStoreTest, EditsChangeTheListAndTheFile) {
    writeRules({});
    auto store = openStore();
    const auto a = makeRule(keyTrigger(1));
    const auto b = makeRule(keyTrigger(2));

    store->addRule(a);
    store->addRule(b);
    // The copy keeps the id of the original, and the id is what an update matches on. The rule is
    // replaced in place, so it stays ahead of the second one in the list.
    auto renamed = a;
    renamed.name = "renamed";
    store->updateRule(renamed);
    const auto unknown = makeRule(keyTrigger(3));
    store->updateRule(unknown); // no rule has its id: appended
    EXPECT_THAT(store->rules(), ElementsAre(renamed, b, unknown));

    store->deleteRules({renamed.id, unknown.id});
    EXPECT_THAT(store->rules(), ElementsAre(b));
    EXPECT_EQ(fileContents(*store).rules, store->rules());

    const auto before = store->rules();
    store->toggleRule(Uuid::random()); // unknown id: nothing happens
    EXPECT_EQ(store->rules(), before);
}

TEST_F(RuleStoreTest, OnlyRealChangesOfTheSwitchWriteTheFile) {
    writeRules({makeRule(keyTrigger(1))});
    auto store = openStore();

    // Deleting the file turns it into a detector: it comes back only if the store writes.
    std::filesystem::remove(rulesFile());
    store->setIsEngineEnabled(true); // already on: nothing written
    store->waitForPendingWrites();
    EXPECT_FALSE(std::filesystem::exists(rulesFile()));

    store->setIsEngineEnabled(false);
    EXPECT_FALSE(store->snapshotBox()->read().isEnabled);
    EXPECT_FALSE(fileContents(*store).isEngineEnabled);
    store->setIsEngineEnabled(true);
    EXPECT_TRUE(store->snapshotBox()->read().isEnabled);
    EXPECT_TRUE(fileContents(*store).isEngineEnabled);

    std::filesystem::remove(rulesFile());
    store->deleteRules({}); // even an empty deletion rewrites the file
    EXPECT_EQ(fileContents(*store).rules.size(), 1u);
}

// A hundred additions and a switch change queue writes faster than they may finish. Whatever
// happens to the ones in between, the file must end with the newest state.
TEST_F(RuleStoreTest, QuickSuccessiveChangesLeaveTheLastState) {
    writeRules({});
    auto store = openStore();
    for (int i = 0; i < 100; ++i) {
        store->addRule(makeRule(keyTrigger(static_cast<uint16_t>(i))));
    }
    store->setIsEngineEnabled(false);
    // This has to be a copy, since the store that owns the list is destroyed on the next line.
    const auto expected = store->rules();
    store.reset(); // destruction finishes the queued writes

    const auto reopened = openStore();
    EXPECT_EQ(reopened->rules(), expected);
    EXPECT_FALSE(reopened->isEngineEnabled());
}

TEST_F(RuleStoreTest, ADamagedFileIsKeptAsideBeforeTheFirstSave) {
    // The text is cut off in mid-rule. It says the engine is off, yet that value must not be
    // picked up from a document that fails to decode.
    const std::string damaged = R"({"version":1,"isEngineEnabled":false,"rules":[{"broken":)";
    writeRulesFile(damaged);

    auto store = openStore();
    EXPECT_TRUE(store->rules().empty());
    EXPECT_TRUE(store->isEngineEnabled()); // the switch keeps its initial value
    store->waitForPendingWrites();
    // Loading leaves the bytes where they are. The copy is made at the first save, which is the
    // moment they would otherwise be overwritten.
    EXPECT_EQ(files::readFile(rulesFile(), 1 << 20).value(), damaged); // untouched at load
    EXPECT_TRUE(damagedCopies().empty());

    const auto added = makeRule(keyTrigger(5));
    store->addRule(added);
    EXPECT_THAT(fileContents(*store).rules, ElementsAre(added));
    const auto copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(files::readFile(copies[0], 1 << 20).value(), damaged);

    store->addRule(makeRule(keyTrigger(6))); // later saves keep no further copies
    store->waitForPendingWrites();
    EXPECT_EQ(damagedCopies().size(), 1u);
}

TEST_F(RuleStoreTest, AnEarlierDamagedCopyIsNeverOverwritten) {
    writeRulesFile("first damage");
    // The temporary store is destroyed at the end of the statement, which finishes its writes
    // before the next damaged file is placed.
    openStore()->addRule(makeRule(keyTrigger(1)));
    writeRulesFile("second damage");
    openStore()->addRule(makeRule(keyTrigger(2)));

    std::vector<std::string> kept;
    for (const auto& copy : damagedCopies()) {
        kept.push_back(files::readFile(copy, 1 << 20).value());
    }
    EXPECT_THAT(kept, UnorderedElementsAre("first damage", "second damage"));
}

TEST_F(RuleStoreTest, StaleTemporariesAreRemovedAtStart) {
    const auto kept = makeRule(keyTrigger(1));
    writeRules({kept});
    // A leftover shares the folder and carries the name of the rules file with a leading dot and a
    // suffix. Opening the store removes it but must leave rules.json alone.
    const auto stale = rulesFile().parent_path() / ".rules.json.k1lLed";
    std::ofstream(stale) << std::string(1 << 20, '{');

    auto store = openStore();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_THAT(store->rules(), ElementsAre(kept));
}

TEST_F(RuleStoreTest, AFifoAtTheRulesPathIsNotWaitedOnAndIsMovedAsideOnSave) {
    std::filesystem::create_directories(rulesFile().parent_path());
    // Opening a FIFO for reading normally blocks until a writer appears, so a store that opened it
    // without precaution would hang this test.
    ASSERT_EQ(::mkfifo(rulesFile().c_str(), 0600), 0);

    auto store = openStore();
    EXPECT_TRUE(store->rules().empty());
    const auto added = makeRule(keyTrigger(5));
    store->addRule(added);
    EXPECT_THAT(fileContents(*store).rules, ElementsAre(added));
    EXPECT_FALSE(store->saveError());
    const auto copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The copy is still a FIFO, which shows that the entry itself was moved and not read into a
    // new file.
    EXPECT_TRUE(std::filesystem::is_fifo(copies[0]));
}

// Ways a save fails on a real machine. Each breaks the rules folder once the store has loaded
// and returns the reason the failure must name, or none where this machine cannot stage it.
struct SaveFailure {
    const char* name;
    // The returned text is the system's error wording, which the test appends to "Cannot save",
    // the path and a colon. No value means the test is skipped.
    std::function<std::optional<std::string>(const std::filesystem::path& folder)> breakFolder;
    // Undoes the fault and leaves a writable folder, though not necessarily with the old file in
    // it.
    std::function<void(const std::filesystem::path& folder)> repairFolder;
};

// Mounts over the folder, hiding its content until the unmount. Mounting needs privileges that
// even root may lack in a container, so false is an expected result. The small size lets the file
// system be filled quickly.
bool mountSmallTmpfs(const std::filesystem::path& folder, unsigned long flags) {
    return ::mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=64k,mode=0700") == 0;
}

// The lazy detach takes the mount out of the tree at once, even if something still holds a file
// open on it.
void unmount(const std::filesystem::path& folder) {
    ::umount2(folder.c_str(), MNT_DETACH);
}

const SaveFailure saveFailures[] = {
    {"a file where the folder was",
     [](const std::filesystem::path& folder) -> std::optional<std::string> {
         std::filesystem::remove_all(folder);
         std::ofstream(folder) << "not a folder";
         return "Not a directory";
     },
     [](const std::filesystem::path& folder) {
         std::filesystem::remove(folder);
         std::filesystem::create_directory(folder);
     }},
    {"a read-only folder",
     [](const std::filesystem::path& folder) -> std::optional<std::string> {
         // Permissions do not bind root; a read-only mount does.
         if (::geteuid() != 0) {
             // Without the write permission on the folder no file can be created or replaced in
             // it, while reading and entering it still work.
             std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_exec);
             return "Permission denied";
         }
         if (!mountSmallTmpfs(folder, MS_RDONLY)) {
             return std::nullopt;
         }
         return "Read-only file system";
     },
     [](const std::filesystem::path& folder) {
         // The branch must be the same as in the breaking step, as one side changed permissions
         // and the other mounted something.
         if (::geteuid() != 0) {
             std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
         } else {
             unmount(folder);
         }
     }},
    {"a full file system",
     [](const std::filesystem::path& folder) -> std::optional<std::string> {
         if (!mountSmallTmpfs(folder, 0)) {
             return std::nullopt;
         }
         std::ofstream filler(folder / "filler", std::ios::binary);
         const std::string block(4096, 'x');
         // The flush after each block pushes it to the file system, so running out of space shows
         // in the stream state. At 64 KiB in 4096-byte blocks the loop ends after sixteen at most.
         while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
                filler.flush()) {
         }
         return "No space left on device";
     },
     [](const std::filesystem::path& folder) { unmount(folder); }},
};

class RuleStoreSaveFailureTest : public RuleStoreTest,
                                 public ::testing::WithParamInterface<SaveFailure> {
protected:
    // Runs even when an assertion has ended the test early, and before the temporary folder is
    // destroyed, so that no mount or locked folder is left in the way of its removal.
    void TearDown() override {
        if (isBroken) {
            GetParam().repairFolder(rulesFile().parent_path());
        }
    }
    // Set once a fault is really in place and cleared after its repair, so a skipped or completed
    // test is not repaired again.
    bool isBroken = false;
};

// The first failure reaches both the error state and the callback. Later tries that fail for the
// same reason keep the error but do not call back, and the edit stays in memory until a try
// succeeds.
TEST_P(RuleStoreSaveFailureTest, IsReportedOnceKeptInMemoryAndRetriedUntilItSucceeds) {
    // With a manual clock the retry delay passes only when the test says so, which keeps retries
    // from happening between the checks.
    auto queue = std::make_shared<DrainedMainQueue>(DrainedMainQueue::ClockMode::manual);
    writeRules({});
    RuleStore store(rulesFile(), queue);
    std::vector<std::string> reported;
    store.setOnSaveFailed([&](const std::string& reason) { reported.push_back(reason); });

    // The fault comes after the store has loaded, so it hits saving and not loading.
    const auto reason = GetParam().breakFolder(rulesFile().parent_path());
    if (!reason) {
        GTEST_SKIP() << "this machine cannot stage " << GetParam().name;
    }
    isBroken = true;
    const auto added = makeRule(keyTrigger(5));
    store.addRule(added);
    store.waitForPendingWrites();
    const std::string expected = "Cannot save " + rulesFile().string() + ": " + *reason;
    EXPECT_EQ(store.saveError(), expected);
    EXPECT_THAT(reported, ElementsAre(expected));
    EXPECT_THAT(store.rules(), ElementsAre(added));

    // One full retry: advancing the clock makes the delayed task due, the first drain runs it, the
    // wait lets its write finish, and the second drain handles anything posted to the queue
    // meanwhile.
    const auto retry = [&] {
        queue->advanceClock(RuleStore::saveRetryDelay);
        queue->drain();
        store.waitForPendingWrites();
        queue->drain();
    };
    retry();
    EXPECT_EQ(store.saveError(), expected) << "the retry failed alike";
    EXPECT_EQ(reported.size(), 1u) << "a retry that fails alike stays quiet";

    GetParam().repairFolder(rulesFile().parent_path());
    isBroken = false;
    // No edit is made after the repair, so finding the rule on disk shows that the retry itself
    // wrote it.
    retry();
    EXPECT_FALSE(store.saveError());
    EXPECT_THAT(fileContents(store).rules, ElementsAre(added));
}

// When the last try at quit fails as well, the document goes to the first usable rescue folder,
// and the result carries both the save error and the path of the copy. A later store given the
// same folders finds that copy.
TEST_P(RuleStoreSaveFailureTest, AtQuitTheUnsavedRulesGoToAPrivateRescueCopy) {
    writeRules({});
    RuleStore store(rulesFile(), nullptr, rescueFolders());
    const auto reason = GetParam().breakFolder(rulesFile().parent_path());
    if (!reason) {
        GTEST_SKIP() << "this machine cannot stage " << GetParam().name;
    }
    isBroken = true;
    const auto added = makeRule(keyTrigger(5));
    store.addRule(added);

    // An empty result means nothing was left unsaved, so a value here is the failure being looked
    // for.
    const auto unsaved = store.saveBeforeQuitting();
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->saveError, "Cannot save " + rulesFile().string() + ": " + *reason);
    ASSERT_TRUE(unsaved->rescueCopy) << unsaved->rescueCopy.error();
    const auto copy = unsaved->rescueCopy.value();
    EXPECT_EQ(copy.parent_path(), rescueFolders()[0]);
    EXPECT_THAT(unsaved->message(), ::testing::HasSubstr("kept in " + copy.string()));
    struct stat info {};
    ASSERT_EQ(::stat(copy.parent_path().c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky. The folder and the copy must be open to their owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto kept = PersistedConfiguration::decode(files::readFile(copy, 1 << 20).value());
    ASSERT_TRUE(kept);
    EXPECT_THAT(kept->rules, ElementsAre(added));

    EXPECT_FALSE(store.saveBeforeQuitting())
        << "asked again (a signal during the quit): no second copy";
    // The copy has to be found even though the rules folder works again by the time the next store
    // starts.
    GetParam().repairFolder(rulesFile().parent_path());
    isBroken = false;
    RuleStore next(rulesFile(), nullptr, rescueFolders());
    EXPECT_THAT(next.rescueCopiesFound(), ElementsAre(copy));
}

// A test name from a case's description: letters and digits kept, the rest underscores.
constexpr auto caseName = [](const auto& info) {
    // gtest accepts only letters, digits and underscores in these names, so "a full file system"
    // becomes a_full_file_system.
    std::string name;
    for (const char c : std::string(info.param.name)) {
        // The cast is needed because isalnum has undefined behaviour for a negative char.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
};

INSTANTIATE_TEST_SUITE_P(Faults, RuleStoreSaveFailureTest, ::testing::ValuesIn(saveFailures),
                         caseName);

TEST_F(RuleStoreTest, AtQuitNothingIsCopiedWhenTheLastTrySaves) {
    writeRules({});
    RuleStore store(rulesFile(), nullptr, rescueFolders());
    EXPECT_FALSE(store.saveBeforeQuitting()) << "nothing failed";

    // A folder where the file was: saving fails until it goes.
    std::filesystem::remove(rulesFile());
    // A file cannot be renamed over a folder. The store loaded a good file earlier, so it does not
    // treat this folder as damaged content to move aside, and the save fails.
    std::filesystem::create_directories(rulesFile() / "in the way");
    const auto added = makeRule(keyTrigger(5));
    store.addRule(added);
    store.waitForPendingWrites();
    ASSERT_TRUE(store.saveError());
    // Clearing the path before quitting lets the final try succeed, so no rescue copy is needed.
    std::filesystem::remove_all(rulesFile());

    EXPECT_FALSE(store.saveBeforeQuitting());
    EXPECT_THAT(fileContents(store).rules, ElementsAre(added));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "state")) << "no rescue folder made";
}

// A copy must not land in a folder that is not a real, private one of the user's. Such a first
// choice is skipped without an error, and the second folder takes the copy.
TEST_F(RuleStoreTest, ARescueFolderThatCannotBeMadePrivateIsPassedOver) {
    const auto [stateFolder, runtimeFolder] = std::pair(rescueFolders()[0], rescueFolders()[1]);
    // Each stages a first folder no copy may go into.
    const struct {
        const char* label;
        std::function<void()> spoil;
    } cases[] = {
        {"a file in its place",
         [&] {
             std::filesystem::create_directories(stateFolder.parent_path());
             std::ofstream(stateFolder) << "x";
         }},
        {"a link to a folder of the user's",
         [&] {
             std::filesystem::create_directories(stateFolder.parent_path());
             // Following the link would put the copy in a folder the user keeps for something
             // else, so the link itself rules the folder out.
             std::filesystem::create_directory_symlink(folder.path(), stateFolder);
         }},
        {"another user's folder",
         [&] {
             std::filesystem::create_directories(stateFolder);
             ASSERT_EQ(::chown(stateFolder.c_str(), ::geteuid() == 0 ? 65534 : 0, 0), 0);
         }},
    };
    const std::string document = PersistedConfiguration{}.rulesFileForm().value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both trees are cleared so that a case does not inherit the spoiled folder or the copy of
        // the one before.
        std::filesystem::remove_all(folder.path() / "state");
        std::filesystem::remove_all(folder.path() / "runtime");
        if (::geteuid() != 0 && std::string(c.label) == "another user's folder") {
            continue; // only root can give a folder away
        }
        c.spoil();
        const RescueCopies copies(rescueFolders());
        const auto kept = copies.keep(document);
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(kept->parent_path(), runtimeFolder);
        // Searching skips the spoiled folder as well and still finds the copy in the second.
        EXPECT_THAT(copies.find(), ElementsAre(kept.value()));
    }

    // Neither folder usable: the reason names both, and nothing claims to be kept.
    std::filesystem::remove_all(folder.path() / "runtime");
    std::ofstream(folder.path() / "runtime") << "x";
    const auto lost = RescueCopies(rescueFolders()).keep(document);
    ASSERT_FALSE(lost);
    EXPECT_THAT(lost.error(), ::testing::HasSubstr(stateFolder.string() + ": "));
    EXPECT_THAT(lost.error(), ::testing::HasSubstr(runtimeFolder.string() + ": Not a directory"));
    // Built by hand from the failed result, so the wording for a lost document can be checked
    // without a store.
    const RuleStore::UnsavedAtQuit unsaved{"Cannot save x: No space left on device", lost};
    EXPECT_THAT(unsaved.message(), ::testing::HasSubstr("are lost"));
}

// Two copies made in quick succession get different names, so neither replaces the other. The
// search goes by file name and passes over the unrelated note.
TEST_F(RuleStoreTest, EveryCopyKeptIsNewAndFound) {
    const RescueCopies copies(rescueFolders());
    const auto first = copies.keep("first");
    const auto second = copies.keep("second");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(files::readFile(first.value(), 64).value(), "first");
    std::ofstream(rescueFolders()[0] / "notes.txt") << "not a copy";
    EXPECT_THAT(copies.find(), UnorderedElementsAre(first.value(), second.value()));
    EXPECT_TRUE(RescueCopies({}).find().empty());
}

TEST_F(RuleStoreTest, OnlyTheUsersRulesFileUsesTheUsersRescueFolders) {
    ::setenv("XDG_STATE_HOME", (folder.path() / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1);
    EXPECT_EQ(RescueCopies::userFolders(), rescueFolders());
    ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    // A relative state folder is ignored in favour of the default under the home folder. The
    // runtime folder has no such default, so with its variable unset just one folder remains.
    const auto fallback = RescueCopies::userFolders();
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0], paths::homeFolder() / ".local" / "state" / "Brindlewave");
    ::unsetenv("XDG_STATE_HOME");

    writeRules({});
    // Constructed without rescue folders and with a path other than the user's own rules file, so
    // the store has nowhere to put a copy. The save error is still returned, with a failed copy
    // beside it.
    RuleStore store(rulesFile());
    std::filesystem::remove(rulesFile());
    std::filesystem::create_directories(rulesFile() / "in the way");
    store.addRule(makeRule(keyTrigger(1)));
    const auto unsaved = store.saveBeforeQuitting();
    ASSERT_TRUE(unsaved);
    EXPECT_FALSE(unsaved->rescueCopy) << "another rules file's edits are not the user's";
}

// Root reads any file: for as long as this lives, the calling thread gives up the capabilities
// that let it, so that a file without read permission refuses it too.
class WithoutFileAccessOverride {
public:
    // The raw system calls change the calling thread alone, so the file must be opened on this
    // thread for the loss to matter. Without root's capabilities the change has no effect.
    WithoutFileAccessOverride() {
        ::syscall(SYS_capget, &header_, saved_);
        // Version 3 of the interface passes 64 capability bits as two 32-bit halves. Both bits
        // cleared here lie in the first half, and the second is handed back unchanged.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Only the effective set is reduced. The permitted set keeps both capabilities, which is
        // what allows the destructor to raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileAccessOverride() { ::syscall(SYS_capset, &header_, saved_); }

private:
    // A process id of 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// What can stand at the rules path instead of a readable document, and the reason it gives.
struct Unreadable {
    const char* name;
    std::function<void(const std::filesystem::path& file)> place;
    // The start of the text that follows the path in the load error; more detail may come after
    // it.
    const char* reason;
};

const Unreadable unreadableFiles[] = {
    {"invalid JSON",
     [](const std::filesystem::path& file) { std::ofstream(file) << R"({"version":1,"rules":[)"; },
     "The data is not valid JSON"},
    {"a FIFO",
     [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
     "not a regular file"},
    {"a folder",
     [](const std::filesystem::path& file) {
         // The folder has content so that the test can tell a move from a deletion followed by a
         // new folder.
         std::filesystem::create_directories(file / "inside");
         std::ofstream(file / "inside" / "kept") << "kept";
     },
     "not a regular file"},
    {"no read permission",
     [](const std::filesystem::path& file) {
         // The document itself is valid, which leaves the missing permission as the sole reason
         // for the failure.
         std::ofstream(file) << PersistedConfiguration{}.rulesFileForm().value();
         std::filesystem::permissions(file, std::filesystem::perms::none);
     },
     "Permission denied"},
};

class RuleStoreUnreadableFileTest : public RuleStoreTest,
                                    public ::testing::WithParamInterface<Unreadable> {};

// Each kind of obstacle goes through the same stages: the load error names it, loading leaves it
// in place, the first save moves it aside and reports where, and later saves move nothing more.
TEST_P(RuleStoreUnreadableFileTest, SaysWhyKeepsItAsideAndSavesAfterwards) {
    std::filesystem::create_directories(rulesFile().parent_path());
    GetParam().place(rulesFile());
    // The file type is remembered so that the moved entry can be compared with it later. Reading
    // the type needs no read permission on the file itself.
    const auto before = std::filesystem::status(rulesFile()).type();
    std::unique_ptr<RuleStore> store;
    {
        // The block limits the loss of rights to opening the store; the saves and checks that
        // follow run with the thread's usual rights.
        const WithoutFileAccessOverride asOtherUsers;
        store = openStore();
    }
    ASSERT_TRUE(store->loadError());
    EXPECT_THAT(*store->loadError(), ::testing::StartsWith("Cannot read " + rulesFile().string() +
                                                           ": " + GetParam().reason));
    EXPECT_TRUE(store->rules().empty());
    store->waitForPendingWrites();
    EXPECT_EQ(std::filesystem::status(rulesFile()).type(), before) << "loading touches nothing";
    EXPECT_TRUE(damagedCopies().empty());

    // The callback is set after loading, which is early enough because nothing is moved before the
    // first save.
    std::vector<std::filesystem::path> reported;
    store->setOnDamagedFileMovedAside(
        [&](const std::filesystem::path& movedTo) { reported.push_back(movedTo); });
    const auto added = makeRule(keyTrigger(5));
    store->addRule(added);
    EXPECT_THAT(fileContents(*store).rules, ElementsAre(added));
    EXPECT_FALSE(store->saveError());
    // Exactly one report is expected, and its path must lie in the rules folder. The name varies,
    // so it is compared with the copy found on disk instead.
    EXPECT_THAT(reported,
                ElementsAre(::testing::ResultOf([](const auto& p) { return p.parent_path(); },
                                                rulesFile().parent_path())));
    EXPECT_THAT(damagedCopies(), ElementsAre(reported.at(0)));
    EXPECT_EQ(std::filesystem::status(reported[0]).type(), before) << "moved, not rewritten";
    if (std::filesystem::is_directory(reported[0])) {
        EXPECT_EQ(files::readFile(reported[0] / "inside" / "kept", 64).value(), "kept");
    }

    store->addRule(makeRule(keyTrigger(6)));
    EXPECT_EQ(fileContents(*store).rules.size(), 2u);
    EXPECT_EQ(reported.size(), 1u) << "only the first save moves anything";
    EXPECT_EQ(damagedCopies().size(), 1u);
    EXPECT_FALSE(openStore()->loadError()) << "the next start reads the saved file";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RuleStoreUnreadableFileTest, ::testing::ValuesIn(unreadableFiles),
                         caseName);

// An imported id is replaced only if a rule already in the store holds it. The first import
// clashes with the existing rule and gets a new id, while the other two keep the id they arrived
// with.
TEST_F(RuleStoreTest, MergingImportsGiveFreshIdentifiersOnlyToTakenOnes) {
    const auto existing = makeRule(keyTrigger(1));
    writeRules({existing});
    auto store = openStore();

    auto sameID = makeRule(keyTrigger(2));
    sameID.id = existing.id;
    const auto newRule = makeRule(keyTrigger(3), false);
    auto newRuleTwice = newRule;
    newRuleTwice.name = "twice";
    const std::string imported =
        PersistedConfiguration{1, false, {sameID, newRule, newRuleTwice}}.exportForm().value();

    // False asks for a merge, which appends to the current list. An empty result means success;
    // otherwise it holds the error.
    ASSERT_EQ(store->importJSONData(imported, false), std::nullopt);

    const auto& rules = store->rules();
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0], existing);
    EXPECT_NE(rules[1].id, existing.id);
    // Putting the imported id back into the copy lets one comparison cover the remaining fields.
    auto withoutID = rules[1];
    withoutID.id = sameID.id;
    EXPECT_EQ(withoutID, sameID); // every other field as imported
    EXPECT_EQ(rules[2], newRule);
    EXPECT_EQ(rules[3], newRuleTwice);
    EXPECT_TRUE(store->isEngineEnabled()); // the document's switch is ignored
    EXPECT_EQ(fileContents(*store).rules, rules);
}

TEST_F(RuleStoreTest, ReplacingImportsAndInvalidImports) {
    writeRules({makeRule(keyTrigger(1))}, false);
    auto store = openStore();
    const auto before = store->rules();

    // This document lacks the engine switch, which makes it invalid. The import is refused before
    // the replacement starts, so the old list survives.
    const auto error = store->importJSONData(R"({"version":1,"rules":[]})", true);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(store->rules(), before);

    ASSERT_EQ(store->importJSONData(R"({"version":1,"isEngineEnabled":true,"rules":[]})", true),
              std::nullopt);
    EXPECT_TRUE(store->rules().empty());
    // The document says the engine is on, but a replacing import takes just the rules and leaves
    // the store's switch off.
    EXPECT_FALSE(store->isEngineEnabled());
    EXPECT_TRUE(fileContents(*store).rules.empty());
}

TEST_F(RuleStoreTest, ExportHoldsTheCurrentState) {
    writeRules({makeRule(keyTrigger(1))}, false);
    auto store = openStore();
    const auto exported = store->exportJSONData();
    ASSERT_TRUE(exported);
    const auto decoded = PersistedConfiguration::decode(exported.value());
    ASSERT_TRUE(decoded);
    // The export is decoded and compared as a whole, so the version, the switch and the rules must
    // survive the round trip.
    EXPECT_EQ(decoded.value(), (PersistedConfiguration{1, false, store->rules()}));
}

TEST_F(RuleStoreTest, ChangesAreAnnouncedBeforeTheyHappen) {
    writeRules({});
    auto store = openStore();
    std::vector<std::size_t> ruleCountsSeen;
    int announcements = 0;
    // The callback reads the store while it is being told of the change, and so records the size
    // of the list as it was before.
    auto subscription = store->objectWillChange().subscribe([&] {
        ++announcements;
        ruleCountsSeen.push_back(store->rules().size());
    });

    const auto rule = makeRule(keyTrigger(1));
    store->addRule(rule);
    EXPECT_THAT(ruleCountsSeen, ElementsAre(0u)); // the old list, and no conflict change

    // A second rule on the same trigger changes two things, the list and the conflict set, and
    // each is announced. With the one announcement for the first rule that makes three.
    auto duplicate = makeRule(keyTrigger(1));
    store->addRule(duplicate);
    EXPECT_EQ(announcements, 3); // the list, then the conflict set

    // After cancelling, a further edit must leave the count at three.
    subscription.cancel();
    store->addRule(makeRule(keyTrigger(2)));
    EXPECT_EQ(announcements, 3);
}

} // namespace
} // namespace brindlewave
