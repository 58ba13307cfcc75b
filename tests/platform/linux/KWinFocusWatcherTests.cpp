// The KWin watcher's side of the bus, with this test standing in for KWin's scripting interface
// on a private bus; the script itself runs in a real KWin in the appscope.kde test.

#include "BusTestSupport.h"
#include "linux/KWinFocusWatcher.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace brindlewave {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The signatures fix how the handler packs and unpacks values: loadScript takes two strings and
// answers an int, unloadScript takes one string and answers a boolean.
constexpr const char* kScriptingXml =
    "<node><interface name='org.kde.kwin.Scripting'>"
    "<method name='loadScript'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='i' direction='out'/></method>"
    "<method name='unloadScript'><arg type='s' direction='in'/>"
    "<arg type='b' direction='out'/></method>"
    "<method name='start'/>"
    "</interface></node>";
constexpr const char* kScriptXml =
    "<node><interface name='org.kde.kwin.Script'><method name='run'/></interface></node>";

// KWin 5.27's scripting as the watcher uses it: the loaded script's object is /<N>.
class FakeKWin {
public:
    // A negative scriptId plays a KWin that refuses the script: loadScript answers that number and
    // no script object is exported. With the default of 7, the script object is /7.
    explicit FakeKWin(const std::string& address, int scriptId = 7)
        : peer(address) {
        peer.exportObject("/Scripting", kScriptingXml,
                          [this, scriptId](const std::string& method, GVariant* parameters,
                                           std::string&) -> GVariant* {
                              // The handlers write the recorded fields and the tests read them, so
                              // both sides take this mutex.
                              std::lock_guard lock(mutex);
                              const gchar* first = nullptr;
                              if (method == "loadScript") {
                                  const gchar* plugin = nullptr;
                                  g_variant_get(parameters, "(&s&s)", &first, &plugin);
                                  std::ifstream file(first);
                                  // The file is read during the call, so `script` holds the text
                                  // as it was at loading time, whatever becomes of the file later.
                                  script.assign(std::istreambuf_iterator<char>(file), {});
                                  this->plugin = plugin;
                                  return g_variant_new("(i)", scriptId);
                              }
                              if (method == "unloadScript") {
                                  g_variant_get(parameters, "(&s)", &first);
                                  unloaded = first;
                                  return g_variant_new("(b)", TRUE);
                              }
                              // What remains is `start`, which has no out arguments, so there is
                              // no value to hand back.
                              return nullptr;
                          });
        if (scriptId < 0) {
            claimed = peer.own("org.kde.KWin");
            return;
        }
        peer.exportObject("/" + std::to_string(scriptId), kScriptXml,
                          [this](const std::string&, GVariant*, std::string&) -> GVariant* {
                              std::lock_guard lock(mutex);
                              ++runs;
                              return nullptr;
                          });
        // The name is claimed last. A watcher that reacts to org.kde.KWin appearing on the bus
        // then finds both objects already exported.
        claimed = peer.own("org.kde.KWin");
    }

    BusPeer peer;
    bool claimed = false;
    std::mutex mutex;
    std::string script;
    std::string plugin;
    std::string unloaded;
    int runs = 0;
};

class KWinFocusWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
    }

    PrivateBus bus;
    ReportLog log;
};

TEST_F(KWinFocusWatcherTest, RunsAScriptCallingItBackHearsOnlyKWinAndUnloadsItOnStop) {
    FakeKWin kwin(bus.address());
    ASSERT_TRUE(kwin.claimed);
    KWinFocusWatcher watcher(bus.address());
    ASSERT_EQ(watcher.start(log.listener()), std::nullopt);
    const std::string us = watcher.uniqueName();
    {
        // The lock lives in its own block because the handlers need the same mutex when the
        // watcher calls again later.
        std::lock_guard lock(kwin.mutex);
        EXPECT_EQ(kwin.runs, 1);
        EXPECT_NE(kwin.script.find("callDBus(\"" + us + "\", \"/org/brindlewave/Focus\""),
                  std::string::npos)
            << kwin.script;
    }

    // An empty result from activate() means the call was accepted. The four accepted calls give
    // three reports: the second dolphin repeats the first and is dropped, the empty name becomes
    // "nothing focused", and xmessage follows.
    EXPECT_EQ(kwin.peer.activate(us, "org.kde.dolphin"), "");
    EXPECT_EQ(kwin.peer.activate(us, "org.kde.dolphin"), "");
    EXPECT_EQ(kwin.peer.activate(us, ""), "");
    // This second connection does not own org.kde.KWin, so its call must come back with an error
    // and leave no report among the three expected below.
    BusPeer intruder(bus.address());
    EXPECT_NE(intruder.activate(us, "evil"), "");
    EXPECT_EQ(kwin.peer.activate(us, "xmessage"), "");

    ASSERT_TRUE(log.waitForCount(3));
    EXPECT_EQ(log.reports(),
              (std::vector{FocusReport::focused("org.kde.dolphin"),
                           FocusReport::focused(std::nullopt), FocusReport::focused("xmessage")}));
    // stop() has to run before the lock is taken: the unloadScript handler locks the same mutex
    // and could not answer while the test held it.
    watcher.stop();
    std::lock_guard lock(kwin.mutex);
    EXPECT_FALSE(kwin.plugin.empty());
    EXPECT_EQ(kwin.unloaded, kwin.plugin);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(KWinFocusWatcherTest, AKWinRestartMakesTheFocusUnknownThenLoadsTheScriptAgain) {
    KWinFocusWatcher watcher(bus.address());
    std::string us;
    {
        FakeKWin kwin(bus.address());
        ASSERT_EQ(watcher.start(log.listener()), std::nullopt);
        us = watcher.uniqueName();
        EXPECT_EQ(kwin.peer.activate(us, "org.kde.konsole"), "");
        ASSERT_TRUE(log.waitForCount(1));
    }
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_FALSE(log.reports()[1].isKnown);
    EXPECT_NE(log.reports()[1].reason.find("KWin"), std::string::npos);

    FakeKWin restarted(bus.address());
    ASSERT_TRUE(restarted.claimed);
    // Loading again happens in the background, so this polls for up to 100 times 20 ms, about 2 s.
    // The lock belongs to the `if` statement and is released before the sleep, which lets the
    // handlers in between two looks.
    for (int i = 0; i < 100; ++i) {
        if (std::lock_guard lock(restarted.mutex); restarted.runs == 1) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard lock(restarted.mutex);
        EXPECT_EQ(restarted.runs, 1);
        // The script must name the same bus address as before, so the watcher has to keep its own
        // connection across the KWin restart.
        EXPECT_NE(restarted.script.find(us), std::string::npos);
    }
    // This is the same application as before the restart. It is reported all the same, because the
    // unknown state came in between and the report no longer repeats the last one.
    EXPECT_EQ(restarted.peer.activate(us, "org.kde.konsole"), "");
    ASSERT_TRUE(log.waitForCount(3));
    EXPECT_EQ(log.reports()[2], FocusReport::focused("org.kde.konsole"));
}

TEST_F(KWinFocusWatcherTest, StartFailsWithASentenceWithoutKWinOrWhenItRefusesTheScript) {
    {
        KWinFocusWatcher watcher(bus.address());
        auto error = watcher.start(log.listener());
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("KWin is not running"), std::string::npos) << *error;
    }
    {
        // The name is on the bus here but loadScript answers -1, so this failure differs from the
        // missing KWin above and needs its own sentence.
        FakeKWin kwin(bus.address(), -1);
        KWinFocusWatcher watcher(bus.address());
        auto error = watcher.start(log.listener());
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("refused"), std::string::npos) << *error;
    }
    // A failed start is told through the returned error alone; the listener hears nothing in
    // either case.
    EXPECT_EQ(log.size(), 0u);
}

} // namespace
} // namespace brindlewave
