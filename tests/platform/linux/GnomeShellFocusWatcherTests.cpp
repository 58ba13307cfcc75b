// The GNOME Shell watcher's side of the bus, with this test standing in for the shell and its
// extension on a private bus (the extension's own code runs only in a real GNOME Shell).

#include "BusTestSupport.h"
#include "linux/GnomeShellFocusWatcher.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The replies that FakeShell builds must keep these types: a dictionary a{sv} for GetExtensionInfo
// and a boolean for EnableExtension.
constexpr const char* kExtensionsXml =
    "<node><interface name='org.gnome.Shell.Extensions'>"
    "<method name='GetExtensionInfo'><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='out'/></method>"
    "<method name='EnableExtension'><arg type='s' direction='in'/>"
    "<arg type='b' direction='out'/></method>"
    "</interface></node>";

// GNOME Shell as far as the watcher sees it: the name and its extensions' states.
class FakeShell {
public:
    // `state`: the extension's state as the shell reports it; none: not installed.
    FakeShell(const std::string& address, std::optional<double> state, bool enables = true)
        : peer(address) {
        // The handler keeps this, so a FakeShell must stay at one address while its peer lives;
        // state and enables are copied into it.
        peer.exportObject("/org/gnome/Shell", kExtensionsXml,
                          [state, enables, this](const std::string& method, GVariant* parameters,
                                                 std::string&) -> GVariant* {
                              const gchar* uuid = nullptr;
                              // The & makes uuid point into parameters instead of a copy, so it is
                              // not freed, and asked takes its own copy.
                              g_variant_get(parameters, "(&s)", &uuid);
                              asked = uuid;
                              // The interface has just two methods, so whatever is not
                              // EnableExtension is answered as GetExtensionInfo.
                              if (method == "EnableExtension") {
                                  return g_variant_new("(b)", enables);
                              }
                              GVariantBuilder info;
                              g_variant_builder_init(&info, G_VARIANT_TYPE("a{sv}"));
                              // Without a state the dictionary goes out empty, which is how the
                              // fake says that the extension is not installed.
                              if (state) {
                                  g_variant_builder_add(&info, "{sv}", "state",
                                                        g_variant_new_double(*state));
                              }
                              return g_variant_new("(a{sv})", &info);
                          });
        // The name is claimed after the object is exported, so whoever sees the name appear can
        // already call the object.
        claimed = peer.own("org.gnome.Shell");
    }

    BusPeer peer;
    bool claimed = false;
    // The extension id from the latest call of either method; each call overwrites it.
    std::string asked;
};

class GnomeShellFocusWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running at all.
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
    }

    // Each test has a bus of its own, so names owned in one test cannot disturb the next.
    PrivateBus bus;
    ReportLog log;
};

TEST_F(GnomeShellFocusWatcherTest, ReportsTheShellsCallsOnceEachAndRefusesOtherPeers) {
    FakeShell shell(bus.address(), 1.0);
    ASSERT_TRUE(shell.claimed);
    GnomeShellFocusWatcher watcher(bus.address());
    ASSERT_EQ(watcher.start(log.listener()), std::nullopt);
    EXPECT_EQ(shell.asked, kGnomeShellExtensionUuid);

    // The extension calls the well-known name.
    EXPECT_EQ(shell.peer.activate(kGnomeShellFocusBusName, "org.gnome.Nautilus"), "");
    // The same application again must add no report: the four accepted calls give three reports,
    // Nautilus, none and firefox.
    EXPECT_EQ(shell.peer.activate(kGnomeShellFocusBusName, "org.gnome.Nautilus"), "");
    EXPECT_EQ(shell.peer.activate(kGnomeShellFocusBusName, ""), "");
    EXPECT_EQ(shell.peer.activate(kGnomeShellFocusBusName, "firefox"), "");

    BusPeer intruder(bus.address());
    // activate returns the error's text, empty on success; the refusal has to name the peer that
    // would have been accepted.
    EXPECT_NE(intruder.activate(kGnomeShellFocusBusName, "evil").find("org.gnome.Shell"),
              std::string::npos);
    // The intruder may not pose as the shell either.
    EXPECT_FALSE(intruder.own("org.gnome.Shell"));
    EXPECT_NE(intruder.activate(kGnomeShellFocusBusName, "evil"), "");

    ASSERT_TRUE(log.waitForCount(3));
    EXPECT_EQ(log.reports(),
              (std::vector{FocusReport::focused("org.gnome.Nautilus"),
                           FocusReport::focused(std::nullopt), FocusReport::focused("firefox")}));
    watcher.stop();
    // Once stopped, the watcher must no longer accept even the real shell's call, and the count
    // stays at 3.
    EXPECT_NE(shell.peer.activate(kGnomeShellFocusBusName, "org.gnome.Terminal"), "");
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(GnomeShellFocusWatcherTest, TheShellLeavingMakesTheFocusUnknownAndANewShellIsHeard) {
    GnomeShellFocusWatcher watcher(bus.address());
    {
        // The watcher outlives this block while the fake shell does not; its leaving the bus at
        // the closing brace is what produces the second report, the unknown one.
        FakeShell shell(bus.address(), 1.0);
        ASSERT_EQ(watcher.start(log.listener()), std::nullopt);
        EXPECT_EQ(shell.peer.activate(kGnomeShellFocusBusName, "org.gnome.Nautilus"), "");
    }
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_FALSE(log.reports()[1].isKnown);
    EXPECT_NE(log.reports()[1].reason, "");

    FakeShell restarted(bus.address(), 1.0);
    ASSERT_TRUE(restarted.claimed);
    // Only the new owner is trusted; the call that the old one's name queued is its own.
    EXPECT_EQ(restarted.peer.activate(kGnomeShellFocusBusName, "org.gnome.Nautilus"), "");
    ASSERT_TRUE(log.waitForCount(3));
    // This is the application reported before the shell left. It counts as new because the unknown
    // state came between, so duplicates are dropped only against the latest report.
    EXPECT_EQ(log.reports()[2], FocusReport::focused("org.gnome.Nautilus"));
}

TEST_F(GnomeShellFocusWatcherTest, StartFailsWithASentenceWhereItCannotWatch) {
    struct Case {
        const char* name;
        // When false, no fake is made and state goes unread.
        bool shellRuns;
        std::optional<double> state;
        bool nameTaken;
        const char* sentencePart;
    };
    for (const Case& c : {
             Case{"no shell", false, 1.0, false, "GNOME Shell is not running"},
             Case{"not installed", true, std::nullopt, false, "extension"},
             Case{"disabled", true, 2.0, false, "installed but not enabled"},
             Case{"error", true, 3.0, false, "installed but not enabled"},
             Case{"name held", true, 1.0, true, "already holds"},
         }) {
        SCOPED_TRACE(c.name);
        // The fake is made only where the case wants a shell, and it goes at the end of each
        // round, which frees the shell's name for the next.
        std::optional<FakeShell> shell;
        if (c.shellRuns) {
            shell.emplace(bus.address(), c.state);
        }
        BusPeer other(bus.address());
        if (c.nameTaken) {
            // Another peer takes the watcher's name before start is called, so start meets a name
            // that is already owned.
            ASSERT_TRUE(other.own(kGnomeShellFocusBusName));
        }
        GnomeShellFocusWatcher watcher(bus.address());
        auto error = watcher.start(log.listener());
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.sentencePart), std::string::npos) << *error;
        // Failing, it let the name go for the next try.
        if (!c.nameTaken) {
            // The watcher object is still alive here, so the name can be free only because the
            // failed start gave it up, not because of a destructor.
            EXPECT_TRUE(other.own(kGnomeShellFocusBusName));
            other.release(kGnomeShellFocusBusName);
        }
    }
    // The log is shared by all the cases: no failed start may have sent a report.
    EXPECT_EQ(log.size(), 0u);
}

class GnomeShellExtensionInstallTest : public GnomeShellFocusWatcherTest {
protected:
    void SetUp() override {
        // A skip in the base SetUp returns only from that function, so the folder below is still
        // made; TearDown runs for skipped tests too and removes it.
        GnomeShellFocusWatcherTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "brindlewave-ext-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // The path stays empty when mkdtemp failed, and then there is nothing to remove.
        if (!root.empty()) {
            fs::remove_all(root);
        }
    }

    std::optional<std::string> install() {
        // The first field is the source folder, left empty here; the last test below fills it in.
        // The target is always inside the temporary data folder.
        return installGnomeShellExtension({{}, root / "data", bus.address()});
    }
    fs::path installed() const {
        return root / "data/gnome-shell/extensions" / kGnomeShellExtensionUuid;
    }

    fs::path root;
};

TEST_F(GnomeShellExtensionInstallTest, CopiesTheBuildsExtensionAndAsksTheShellToEnableIt) {
    FakeShell shell(bus.address(), std::nullopt, true);
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_EQ(shell.asked, kGnomeShellExtensionUuid);
    for (const char* file : {"metadata.json", "extension.js"}) {
        // file_size throws when the file is missing, so a file that was not copied fails the test
        // as surely as an empty one.
        EXPECT_GT(fs::file_size(installed() / file), 0u) << file;
    }
    std::ifstream metadata(installed() / "metadata.json");
    std::string text((std::istreambuf_iterator<char>(metadata)), {});
    // The quotes make the id match a whole JSON string and not part of a longer one.
    EXPECT_NE(text.find(std::string("\"") + kGnomeShellExtensionUuid + "\""), std::string::npos);
    // Again over the same files.
    EXPECT_EQ(install(), std::nullopt);
}

TEST_F(GnomeShellExtensionInstallTest, WithoutAShellThatEnablesItTheSettingsDoAtTheNextStart) {
    // The system's schemas, whatever data folders the other tests here chose; and settings that
    // stay in memory, never the user's. Both before anything here reads settings.
    g_setenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas", FALSE);
    // TRUE overrides whatever backend the caller's environment names, while the schema folder
    // above is set only if it was unset.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.shell", TRUE) : nullptr;
    // g_settings_new ends the whole process when a schema is missing, so it is looked up first and
    // the test is skipped instead.
    if (schema == nullptr) {
        GTEST_SKIP() << "GNOME Shell's settings schema is not installed";
    }
    g_settings_schema_unref(schema);
    // A shell that does not know the new extension yet (Wayland: until the next log-in).
    FakeShell shell(bus.address(), std::nullopt, false);
    // The fake answers false to EnableExtension, yet installing must succeed, because the setting
    // read below has been written instead.
    EXPECT_EQ(install(), std::nullopt);
    // The memory backend is shared within the process, so this new object sees what install()
    // wrote.
    GSettings* settings = g_settings_new("org.gnome.shell");
    gchar** enabled = g_settings_get_strv(settings, "enabled-extensions");
    EXPECT_TRUE(g_strv_contains(enabled, kGnomeShellExtensionUuid));
    g_strfreev(enabled);
    g_object_unref(settings);
}

TEST_F(GnomeShellExtensionInstallTest, AMissingSourceIsASentence) {
    // No shell runs on this bus either, but the error must be about copying: the failed copy is
    // what gets reported.
    auto error = installGnomeShellExtension({root / "nowhere", root / "data", bus.address()});
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("Cannot copy"), std::string::npos) << *error;
}

} // namespace
} // namespace brindlewave
