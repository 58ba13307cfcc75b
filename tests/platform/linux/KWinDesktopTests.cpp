// The KWin watcher on a real KWin (5.27 on Debian 12), headless: its script reports two X11
// applications' windows as they are activated in turn, and only KWin is heard.

#include "HeadlessDesktops.h"
#include "linux/KWinFocusWatcher.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

using namespace testing_support;

class KWinDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kwin = new HeadlessKWin(); }
    static void TearDownTestSuite() {
        delete kwin;
        kwin = nullptr;
    }
    void SetUp() override {
        if (!kwin->error().empty()) {
            GTEST_SKIP() << kwin->error();
        }
    }

    // Waits until the last report is `expected`.
    bool lastIs(const FocusReport& expected) {
        for (int i = 0; i < 250; ++i) {
            auto reports = log.reports();
            if (!reports.empty() && reports.back() == expected) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    static inline HeadlessKWin* kwin = nullptr;
    ReportLog log;
};

TEST_F(KWinDesktopTest, ReportsEachActivatedApplicationOnceAndUnloadsItsScriptOnStop) {
    KWinFocusWatcher watcher(kwin->busAddress());
    ASSERT_EQ(watcher.start(log.listener()), std::nullopt);
    // Nothing has focus yet: the script says so at once.
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.reports()[0], FocusReport::focused(std::nullopt));

    // KWin lowers X11 resource classes ("Xmessage", "XFontSel").
    kwin->startX11Client({"xmessage", "-name", "first", "brindlewave first"});
    EXPECT_TRUE(lastIs(FocusReport::focused("xmessage")));
    kwin->startX11Client({"xfontsel"});
    EXPECT_TRUE(lastIs(FocusReport::focused("xfontsel")));
    for (const char* caption : {"first", "xfontsel", "first"}) {
        ASSERT_TRUE(kwin->activate(caption));
        EXPECT_TRUE(
            lastIs(FocusReport::focused(std::string(caption) == "first" ? "xmessage" : "xfontsel")))
            << caption;
    }
    // No report repeats the one before it.
    auto reports = log.reports();
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_NE(reports[i], reports[i - 1]) << i;
    }

    // Another peer cannot choose the application.
    BusPeer intruder(kwin->busAddress());
    EXPECT_NE(intruder.activate(watcher.uniqueName(), "org.kde.konsole").find("org.kde.KWin"),
              std::string::npos);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.reports().back(), FocusReport::focused("xmessage"));

    std::string plugin = "brindlewave-focus-" + watcher.uniqueName();
    for (char& c : plugin) {
        c = (c == ':' || c == '.') ? '_' : c;
    }
    EXPECT_TRUE(kwin->scriptLoaded(plugin));
    const auto count = log.size();
    watcher.stop();
    EXPECT_FALSE(kwin->scriptLoaded(plugin));
    ASSERT_TRUE(kwin->activate("xfontsel"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.size(), count);
}

} // namespace
} // namespace brindlewave
