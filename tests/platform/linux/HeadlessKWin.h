/*
 * Starts a private KWin session in the constructor and tears it down in the destructor, so one
 * object is one session. The constructor goes from folders to bus to KWin, waits for a small
 * script to report the X display, and only then connects the D-Bus peer; the failures it checks
 * for end up in error(). Callers look at error() first, because X11 clients, scripts and the peer
 * need a finished start. Child processes go through one spawn function, which records them for the
 * destructor to end.
 */
#pragma once

// A real KWin of our own: kwin_wayland on its virtual backend with Xwayland, on a private session
// bus, in a temporary home and runtime folder; X11 clients on its Xwayland; KWin scripts run in it.

#include "BusTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlewave::testing_support {

class HeadlessKWin {
public:
    static constexpr const char* kBinary = "/usr/bin/kwin_wayland";

    HeadlessKWin() {
        namespace fs = std::filesystem;
        if (!fs::exists(kBinary)) {
            error_ = "kwin_wayland is not installed";
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "brindlewave-kwin-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "no temporary folder";
            return;
        }
        root_ = pattern;
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "config");
        fs::create_directory(root_ / "run");
        // The runtime folder has to be private to its user, hence mode 0700.
        fs::permissions(root_ / "run", fs::perms::owner_all);
        // The installed binary carries a file capability that containers refuse to exec; a copy
        // runs the same.
        std::error_code failure;
        fs::copy_file(kBinary, root_ / "kwin_wayland", failure);
        // KWin starts the program named after its options once Xwayland is up, with the X
        // server's DISPLAY and XAUTHORITY.
        {
            // The inner block closes the file before KWin starts it: an unflushed script would be
            // incomplete, and Linux refuses to execute a file still open for writing.
            std::ofstream script(root_ / "session-env");
            // $0 is the script's own path, so the result lands in session-env.out. Writing to a
            // .tmp name and renaming it means the wait below never reads a half-written line.
            script << "#!/bin/sh\necho \"$DISPLAY $XAUTHORITY\" >\"$0.tmp\" && mv \"$0.tmp\" "
                      "\"$0.out\"\n";
        }
        fs::permissions(root_ / "session-env", fs::perms::owner_all);
        bus_ = std::make_unique<PrivateBus>();
        if (failure || !bus_->running()) {
            error_ = "cannot prepare KWin's session";
            return;
        }
        kwin_ = spawn({(root_ / "kwin_wayland").string(), "--virtual", "--width", "800", "--height",
                       "600", "--xwayland", "--socket", "wayland-0", "--no-lockscreen",
                       (root_ / "session-env").string()},
                      {}, root_ / "kwin.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(root_ / "session-env.out")) {
            // Polls every 50 ms for up to 30 seconds. waitpid with WNOHANG gives 0 while KWin
            // runs, so a nonzero result ends the wait at once when KWin has exited early.
            if (std::chrono::steady_clock::now() > deadline || ::waitpid(kwin_, nullptr, WNOHANG)) {
                error_ = "KWin did not start (see its log in " + root_.string() + ")";
                // The log sits in the folder the error names, so the destructor must leave it.
                keepRoot_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream env(root_ / "session-env.out");
        env >> display_ >> xauthority_;
        scripts_ = std::make_unique<BusPeer>(bus_->address());
    }

    ~HeadlessKWin() {
        // Newest first, so X11 clients end before the KWin that serves them; the peer and the bus
        // go after both.
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            end(*it);
        }
        scripts_.reset();
        bus_.reset();
        if (!root_.empty() && !keepRoot_) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }
    HeadlessKWin(const HeadlessKWin&) = delete;
    HeadlessKWin& operator=(const HeadlessKWin&) = delete;

    // Why KWin is not there; empty when it runs.
    const std::string& error() const { return error_; }
    // Needs the bus, so call it only once error() is known to be empty; the same holds for peer().
    const std::string& busAddress() const { return bus_->address(); }
    BusPeer& peer() { return *scripts_; }

    // Starts an X11 client on KWin's Xwayland; it ends with KWin.
    void startX11Client(std::vector<std::string> argv) {
        spawn(std::move(argv), {"DISPLAY=" + display_, "XAUTHORITY=" + xauthority_},
              root_ / "clients.log");
    }

    // Runs a KWin script's text once; true when KWin took it.
    bool runScript(const std::string& text) {
        const std::string name = "brindlewave-test-" + std::to_string(++scriptCount_);
        const auto path = root_ / (name + ".js");
        // The temporary stream closes at the end of this statement, so the text is written out
        // before KWin is asked to load it.
        std::ofstream(path) << text;
        GVariant* reply =
            scripts_->call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                           g_variant_new("(ss)", path.c_str(), name.c_str()));
        if (reply == nullptr) {
            return false;
        }
        gint32 id = -1;
        g_variant_get(reply, "(i)", &id);
        g_variant_unref(reply);
        if (id < 0) {
            return false;
        }
        // KWin 5.27's script object; the script stays loaded (KWin may run it after the reply).
        reply = scripts_->call("org.kde.KWin", "/" + std::to_string(id), "org.kde.kwin.Script",
                               "run", nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        return id >= 0;
    }

    // Activates the window whose caption holds `caption`.
    bool activate(const std::string& caption) {
        // The caption goes into the script's string literal as it is, so it must hold no double
        // quote, backslash or line break. With several matches the last one listed is activated
        // last, and true means the script was accepted, not that a window matched.
        return runScript("workspace.clientList().forEach(function (c) {\n"
                         "    if (c.caption.indexOf(\"" +
                         caption + "\") >= 0) workspace.activeClient = c;\n});\n");
    }

    // Whether KWin has a script of that plugin name loaded.
    bool scriptLoaded(const std::string& pluginName) {
        GVariant* reply =
            scripts_->call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
                           g_variant_new("(s)", pluginName.c_str()));
        if (reply == nullptr) {
            return false;
        }
        // GLib writes a gboolean, which is an int, so a C++ bool would be too small here.
        gboolean loaded = FALSE;
        g_variant_get(reply, "(b)", &loaded);
        g_variant_unref(reply);
        return loaded;
    }

private:
    pid_t spawn(std::vector<std::string> argv, std::vector<std::string> extraEnv,
                const std::filesystem::path& log) {
        // This is the child's whole environment, not an addition to ours, so the DISPLAY or bus of
        // the desktop running the tests is not passed on.
        std::vector<std::string> env = {
            "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME=" + (root_ / "home").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
        };
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> args;
        // The pointers lead into argv and env, which must stay unchanged until the spawn call
        // returns.
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& value : env) {
            envp.push_back(value.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        // A pid of 0 must not be recorded: kill would take it as our own process group.
        if (pid > 0) {
            children_.push_back(pid);
        }
        return pid;
    }

    static void end(pid_t pid) {
        ::kill(pid, SIGTERM);
        // Allows 100 waits of 20 ms, about 2 seconds, before SIGKILL. A nonzero waitpid result
        // means the child was reaped or is no longer ours to wait for.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) != 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    std::filesystem::path root_;
    bool keepRoot_ = false;
    std::string error_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<BusPeer> scripts_;
    std::vector<pid_t> children_;
    pid_t kwin_ = 0;
    std::string display_;
    std::string xauthority_;
    int scriptCount_ = 0;
};

} // namespace brindlewave::testing_support
