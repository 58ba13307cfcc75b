// The GNOME Shell watcher on a real GNOME Shell (43 on Debian 12), headless, with our extension:
// two X11 applications' windows activated in turn are reported, and only the shell is heard.

#include "HeadlessDesktops.h"
#include "linux/GnomeShellFocusWatcher.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

using namespace testing_support;

class GnomeShellDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shell = new HeadlessGnomeShell(
            {BRINDLEWAVE_GNOME_EXTENSION_SOURCE_DIR, BRINDLEWAVE_TEST_UNSAFE_MODE_EXTENSION_DIR});
    }
    static void TearDownTestSuite() {
        delete shell;
        shell = nullptr;
    }
    void SetUp() override {
        if (!shell->error().empty()) {
            GTEST_SKIP() << shell->error();
        }
    }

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

    static inline HeadlessGnomeShell* shell = nullptr;
    ReportLog log;
};

TEST_F(GnomeShellDesktopTest, ReportsEachFocusedApplicationOnceAndHearsOnlyTheShell) {
    GnomeShellFocusWatcher watcher(shell->busAddress());
    ASSERT_EQ(watcher.start(log.listener()), std::nullopt);
    // The extension sends the focus as soon as we hold our name: none yet.
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.reports()[0], FocusReport::focused(std::nullopt));

    // Whether the shell focuses a new window depends on its focus-stealing prevention: each
    // window is activated once it appears.
    for (auto [argv, wmClass] :
         {std::pair{std::vector<std::string>{"xmessage", "brindlewave"}, "Xmessage"},
          std::pair{std::vector<std::string>{"xfontsel"}, "XFontSel"}}) {
        shell->startX11Client(argv);
        bool shown = false;
        for (int i = 0; i < 100 && !shown; ++i) {
            shown = shell->activate(wmClass);
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(shown) << wmClass;
        EXPECT_TRUE(lastIs(FocusReport::focused(wmClass))) << wmClass;
    }
    for (const char* wmClass : {"Xmessage", "XFontSel", "Xmessage"}) {
        ASSERT_TRUE(shell->activate(wmClass)) << wmClass;
        EXPECT_TRUE(lastIs(FocusReport::focused(wmClass))) << wmClass;
    }
    auto reports = log.reports();
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_NE(reports[i], reports[i - 1]) << i;
    }

    BusPeer intruder(shell->busAddress());
    EXPECT_NE(
        intruder.activate(kGnomeShellFocusBusName, "org.gnome.Terminal").find("org.gnome.Shell"),
        std::string::npos);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.reports().back(), FocusReport::focused("Xmessage"));

    const auto count = log.size();
    watcher.stop();
    ASSERT_TRUE(shell->activate("XFontSel"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.size(), count);
}

} // namespace
} // namespace brindlewave
