/*
 * Tests the X11 focus watcher on a private Xvfb, with the test itself acting as window manager.
 * TestWindowManager sets properties on windows and on the root over its own connection, the
 * watcher sees them over another, and its reports land in FocusReports for the test to read in
 * order. One server serves the whole fixture suite, while connection, watcher and collected
 * reports are new for each test. SetUp therefore clears the active window that an earlier test may
 * have left on the root.
 */
#include "FocusReports.h"
#include "PrivateXServer.h"
#include "linux/X11FocusWatcher.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace brindlewave {
namespace {

using testing::FocusReports;
using testing::PrivateXServer;

// The test plays the window manager: it makes windows, names them and says which is active.
class TestWindowManager {
public:
    // Opens the connection and resolves the atoms once; the root is that of the first screen.
    explicit TestWindowManager(const std::string& display) {
        int screenNumber = 0;
        connection_ = xcb_connect(display.c_str(), &screenNumber);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        activeWindow_ = atom("_NET_ACTIVE_WINDOW");
        gtkApplicationId_ = atom("_GTK_APPLICATION_ID");
        kdeDesktopFile_ = atom("_KDE_NET_WM_DESKTOP_FILE");
        utf8String_ = atom("UTF8_STRING");
    }
    // The server destroys the windows of a closing connection, so tests need not remove theirs. A
    // property on the root stays.
    ~TestWindowManager() { xcb_disconnect(connection_); }

    // The window is input-only and never mapped: it exists just to carry properties.
    xcb_window_t createWindow() {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        sync();
        return window;
    }
    void setGtkApplicationId(xcb_window_t window, const std::string& value) {
        setText(window, gtkApplicationId_, utf8String_, value);
    }
    void setKdeDesktopFile(xcb_window_t window, const std::string& value) {
        setText(window, kdeDesktopFile_, utf8String_, value);
    }
    // `value` holds the instance and the class, each ending in a NUL.
    void setWmClass(xcb_window_t window, const std::string& value) {
        setText(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, value);
    }
    // Only the root's _NET_ACTIVE_WINDOW changes; the X input focus is left alone. XCB_WINDOW_NONE
    // writes a single 0, meaning that no window is active.
    void activate(xcb_window_t window) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, activeWindow_,
                            XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
    }
    void destroy(xcb_window_t window) {
        xcb_destroy_window(connection_, window);
        sync();
    }

private:
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom if it does not exist yet, as on a fresh Xvfb no
        // other client may have named it. The reply belongs to the caller and is freed.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    }
    void setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                 const std::string& value) {
        // Format 8 makes the length a count of bytes, so NULs inside the value are sent along with
        // the rest.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                            static_cast<uint32_t>(value.size()), value.data());
        sync();
    }
    // A round trip: waiting for the reply flushes the queued requests, and the server handles one
    // connection's requests in order. When this returns, the change before it has taken effect;
    // without it, the request could still sit in the client's buffer.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId_ = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile_ = XCB_ATOM_NONE;
    xcb_atom_t utf8String_ = XCB_ATOM_NONE;
};

FocusReport focused(std::optional<std::string> application) {
    return FocusReport::focused(std::move(application));
}

// One Xvfb for the suite: each test starts its own watcher and leaves no window active.
class X11FocusWatcherTest : public ::testing::Test {
protected:
    // Leaves two states for SetUp to tell apart: no server object when Xvfb is missing, which
    // skips the tests, and a text in failure_ when it would not start, which fails them.
    static void SetUpTestSuite() {
        if (!testing::programOnPath("Xvfb")) {
            return;
        }
        server_ = std::make_unique<PrivateXServer>();
        failure_ = server_->start();
    }
    // Ends Xvfb with the suite instead of at static destruction.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!server_) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_EQ(failure_, "");
        wm_ = std::make_unique<TestWindowManager>(server_->display());
        // Done before the watcher starts, so a window id left by the previous test cannot shape
        // the first report.
        wm_->activate(XCB_WINDOW_NONE);
        watcher_ = std::make_unique<X11FocusWatcher>(server_->display());
    }

    void startWatching() { ASSERT_EQ(watcher_->start(reports_.listener()), std::nullopt); }

    static std::unique_ptr<PrivateXServer> server_;
    static std::string failure_;
    std::unique_ptr<TestWindowManager> wm_;
    FocusReports reports_;
    // Declared after reports_ and so destroyed before it: the listener given to the watcher holds
    // a pointer to reports_.
    std::unique_ptr<X11FocusWatcher> watcher_;
};
std::unique_ptr<PrivateXServer> X11FocusWatcherTest::server_;
std::string X11FocusWatcherTest::failure_;

// For the three properties nullopt means not set at all, while "" sets an empty one. A nullopt in
// expected means that the focused window gives no usable name.
struct NamingCase {
    const char* label;
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;
    std::optional<std::string> wmClass;
    std::optional<std::string> expected;
};

TEST_F(X11FocusWatcherTest, NamesTheActiveWindowByThePreferredPropertyItHas) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs: "kate\0Kate\0"s has 10 characters, where a plain literal would
    // be cut to "kate". In the invalid id, \xC3 calls for a continuation byte and \x28 is none; in
    // the Latin-1 class, \xE9 is followed by a NUL, which is none either.
    const NamingCase cases[] = {
        {"GTK id first", "org.gnome.TextEditor", "org.kde.kate", "kate\0Kate\0"s,
         "org.gnome.TextEditor"},
        {"then KDE desktop file", std::nullopt, "org.kde.kate", "kate\0Kate\0"s, "org.kde.kate"},
        {"then WM_CLASS's class", std::nullopt, std::nullopt, "navigator\0Firefox-esr\0"s,
         "Firefox-esr"},
        {"an empty GTK id is passed over", "", std::nullopt, "xterm\0XTerm\0"s, "XTerm"},
        {"invalid UTF-8 is passed over", "org.\xC3\x28.Bad", std::nullopt, "xterm\0XTerm\0"s,
         "XTerm"},
        {"a Latin-1 class is no name", std::nullopt, std::nullopt, "caf\xE9\0Caf\xE9\0"s,
         std::nullopt},
        {"a WM_CLASS without a class is no name", std::nullopt, std::nullopt, "lonely"s,
         std::nullopt},
        {"unnamed", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    startWatching();
    EXPECT_EQ(reports_.next(), focused(std::nullopt));
    // Between cases the focus goes to a window of a name no case has, so each case is a change.
    const xcb_window_t separator = wm_->createWindow();
    wm_->setGtkApplicationId(separator, "separator");
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The last three cases all expect no name; without the separator the second and third of
        // them would bring no new report to wait for.
        wm_->activate(separator);
        EXPECT_EQ(reports_.next(), focused("separator"));
        // The properties are set while the window is still inactive, so activating it yields one
        // report with the final name.
        const xcb_window_t window = wm_->createWindow();
        if (c.gtkApplicationId) {
            wm_->setGtkApplicationId(window, *c.gtkApplicationId);
        }
        if (c.kdeDesktopFile) {
            wm_->setKdeDesktopFile(window, *c.kdeDesktopFile);
        }
        if (c.wmClass) {
            wm_->setWmClass(window, *c.wmClass);
        }
        wm_->activate(window);
        EXPECT_EQ(reports_.next(), focused(c.expected));
    }
}

// Both windows are set up before the watcher starts, so its first report has to come from reading
// the present state, not from an event.
TEST_F(X11FocusWatcherTest, ReportsTheFocusAtStartThenEachChangeOnce) {
    const xcb_window_t editor = wm_->createWindow();
    wm_->setGtkApplicationId(editor, "org.gnome.TextEditor");
    const xcb_window_t terminal = wm_->createWindow();
    // The length is given because the text holds NULs: 5 + 1 + 5 + 1 = 12. The longer UXTerm below
    // makes it 13.
    wm_->setWmClass(terminal, std::string("xterm\0XTerm\0", 12));
    wm_->activate(editor);
    startWatching();
    EXPECT_EQ(reports_.next(), focused("org.gnome.TextEditor"));
    // The same window again, and a name change on a window without focus: nothing to report.
    wm_->activate(editor);
    wm_->setWmClass(terminal, std::string("xterm\0UXTerm\0", 13));
    wm_->activate(terminal);
    // Reads the new class, and also shows that neither the repeated activation nor the renaming
    // queued a report before it.
    EXPECT_EQ(reports_.next(), focused("UXTerm"));
    wm_->activate(XCB_WINDOW_NONE);
    EXPECT_EQ(reports_.next(), focused(std::nullopt));
    wm_->activate(editor);
    EXPECT_EQ(reports_.next(), focused("org.gnome.TextEditor"));
}

// The active window stays the same throughout; the reports come from property changes on that
// window alone.
TEST_F(X11FocusWatcherTest, FollowsNamesGivenAfterActivation) {
    const xcb_window_t window = wm_->createWindow();
    wm_->activate(window);
    startWatching();
    EXPECT_EQ(reports_.next(), focused(std::nullopt));
    wm_->setWmClass(window, std::string("gedit\0Gedit\0", 12));
    EXPECT_EQ(reports_.next(), focused("Gedit"));
    // The window keeps its WM_CLASS, yet the GTK id outranks it, so the reported name changes.
    wm_->setGtkApplicationId(window, "org.gnome.gedit");
    EXPECT_EQ(reports_.next(), focused("org.gnome.gedit"));
}

TEST_F(X11FocusWatcherTest, AnActiveWindowThatVanishesLeavesNoName) {
    const xcb_window_t window = wm_->createWindow();
    wm_->setGtkApplicationId(window, "org.gnome.Calculator");
    wm_->activate(window);
    startWatching();
    EXPECT_EQ(reports_.next(), focused("org.gnome.Calculator"));
    // Nothing rewrites the root property here, so the report has to come from the window's end
    // itself.
    wm_->destroy(window);
    EXPECT_EQ(reports_.next(), focused(std::nullopt));
    // The root still names the vanished window: the next activation is followed all the same.
    const xcb_window_t next = wm_->createWindow();
    wm_->setKdeDesktopFile(next, "org.kde.dolphin");
    wm_->activate(next);
    EXPECT_EQ(reports_.next(), focused("org.kde.dolphin"));
}

// The same collector serves both runs, so a report sent while stopped would still be waiting in
// it.
TEST_F(X11FocusWatcherTest, ReportsNothingAfterStopAndCanStartAgain) {
    const xcb_window_t window = wm_->createWindow();
    wm_->setGtkApplicationId(window, "org.gnome.Maps");
    startWatching();
    EXPECT_EQ(reports_.next(), focused(std::nullopt));
    watcher_->stop();
    wm_->activate(window);
    EXPECT_EQ(reports_.next(std::chrono::milliseconds(300)), std::nullopt);
    startWatching();
    // The activation made while the watcher was stopped shows up as the first report of the second
    // run.
    EXPECT_EQ(reports_.next(), focused("org.gnome.Maps"));
    watcher_->stop();
    // Stopping a watcher that is already stopped has to be harmless.
    watcher_->stop();
}

// The listener stops the watcher from within its own call, so stop() must return there instead of
// waiting for that call to finish. The counter is atomic because the listener may run on another
// thread than the test.
TEST_F(X11FocusWatcherTest, StopFromTheListenerEndsTheReports) {
    const xcb_window_t window = wm_->createWindow();
    wm_->setGtkApplicationId(window, "org.gnome.Maps");
    std::atomic<int> calls = 0;
    ASSERT_EQ(watcher_->start([&](const FocusReport&) {
        ++calls;
        watcher_->stop();
    }),
              std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms for up to 10 seconds until the first report is in.
    while (calls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(calls, 1);
    wm_->activate(window);
    // Gives a wrongly sent second report 200 ms to arrive before the count is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 1);
}

// Uses no fixture and so runs without Xvfb. The first message must quote the display that was
// asked for, the second must name the variable that was empty.
TEST(X11FocusWatcherStart, SaysWhyWithoutADisplay) {
    X11FocusWatcher unreachable(":4711");
    const auto failure = unreachable.start([](const FocusReport&) {});
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Cannot connect to the X display \":4711\""), std::string::npos)
        << *failure;
    X11FocusWatcher unset("");
    const auto unsetFailure = unset.start([](const FocusReport&) {});
    ASSERT_TRUE(unsetFailure);
    EXPECT_NE(unsetFailure->find("DISPLAY"), std::string::npos) << *unsetFailure;
}

} // namespace
} // namespace brindlewave
