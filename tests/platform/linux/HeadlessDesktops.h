#pragma once

// Real desktops of our own, each on a private session bus, in a temporary home and runtime folder:
// KWin (kwin_wayland on its virtual backend) and GNOME Shell (headless, a virtual monitor), each
// with Xwayland for X11 clients.

#include "BusTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlewave::testing_support {

// A temporary home, runtime folder and session bus, and the processes started in them.
class PrivateSession {
public:
    PrivateSession() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "brindlewave-desk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        root_ = pattern;
        for (const char* folder : {"home", "config", "data", "cache"}) {
            fs::create_directories(root_ / folder);
        }
        fs::create_directory(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        // The bus starts services (dconf's, say) in the session's folders, not the user's.
        auto env = environment();
        std::erase_if(env, [](const std::string& word) {
            return word.starts_with("DBUS_SESSION_BUS_ADDRESS=");
        });
        bus_ = std::make_unique<PrivateBus>(env);
    }
    ~PrivateSession() {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            end(*it);
        }
        bus_.reset();
        if (!root_.empty() && !keepRoot_) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    bool ready() const { return !root_.empty() && bus_ && bus_->running(); }
    const std::filesystem::path& root() const { return root_; }
    const std::string& busAddress() const { return bus_->address(); }
    // Keeps the folder (and its logs) for a look after a failure.
    void keep() { keepRoot_ = true; }

    // The session's environment, and `extraEnv`.
    std::vector<std::string> environment(const std::vector<std::string>& extraEnv = {}) const {
        std::vector<std::string> env = {
            "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME=" + (root_ / "home").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CACHE_HOME=" + (root_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + (bus_ ? bus_->address() : std::string()),
        };
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return env;
    }

    // Starts a process in the session, its output to `log`; it ends with the session.
    pid_t spawn(std::vector<std::string> argv, std::vector<std::string> extraEnv,
                const std::filesystem::path& log) {
        std::vector<std::string> env = environment(extraEnv);
        std::vector<char*> args;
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
        if (pid > 0) {
            children_.push_back(pid);
        }
        return pid;
    }

    static void end(pid_t pid) {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) != 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // A process already waited for.
    void forget(pid_t pid) { std::erase(children_, pid); }

private:
    std::filesystem::path root_;
    bool keepRoot_ = false;
    std::unique_ptr<PrivateBus> bus_;
    std::vector<pid_t> children_;
};

class HeadlessKWin {
public:
    static constexpr const char* kBinary = "/usr/bin/kwin_wayland";

    HeadlessKWin() {
        namespace fs = std::filesystem;
        if (!fs::exists(kBinary)) {
            error_ = "kwin_wayland is not installed";
            return;
        }
        if (!session_.ready()) {
            error_ = "cannot prepare KWin's session (a temporary folder, dbus-daemon)";
            return;
        }
        const fs::path& root = session_.root();
        // The installed binary carries a file capability that containers refuse to exec; a copy
        // runs the same.
        std::error_code failure;
        fs::copy_file(kBinary, root / "kwin_wayland", failure);
        // KWin starts the program named after its options once Xwayland is up, with the X
        // server's DISPLAY and XAUTHORITY.
        {
            std::ofstream script(root / "session-env");
            script << "#!/bin/sh\necho \"$DISPLAY $XAUTHORITY\" >\"$0.tmp\" && mv \"$0.tmp\" "
                      "\"$0.out\"\n";
        }
        fs::permissions(root / "session-env", fs::perms::owner_all);
        if (failure) {
            error_ = "cannot copy kwin_wayland";
            return;
        }
        const pid_t kwin =
            session_.spawn({(root / "kwin_wayland").string(), "--virtual", "--width", "800",
                            "--height", "600", "--xwayland", "--socket", "wayland-0",
                            "--no-lockscreen", (root / "session-env").string()},
                           {}, root / "kwin.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(root / "session-env.out")) {
            if (std::chrono::steady_clock::now() > deadline || ::waitpid(kwin, nullptr, WNOHANG)) {
                error_ = "KWin did not start (see its log in " + root.string() + ")";
                session_.keep();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream env(root / "session-env.out");
        env >> display_ >> xauthority_;
        scripts_ = std::make_unique<BusPeer>(session_.busAddress());
    }

    // Why KWin is not there; empty when it runs.
    const std::string& error() const { return error_; }
    const std::string& busAddress() const { return session_.busAddress(); }

    // Starts an X11 client on KWin's Xwayland; it ends with KWin.
    void startX11Client(std::vector<std::string> argv) {
        session_.spawn(std::move(argv), {"DISPLAY=" + display_, "XAUTHORITY=" + xauthority_},
                       session_.root() / "clients.log");
    }

    // Runs a KWin script's text once; true when KWin took it.
    bool runScript(const std::string& text) {
        const std::string name = "brindlewave-test-" + std::to_string(++scriptCount_);
        const auto path = session_.root() / (name + ".js");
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
        gboolean loaded = FALSE;
        g_variant_get(reply, "(b)", &loaded);
        g_variant_unref(reply);
        return loaded;
    }

private:
    // Declared first, so it goes last: KWin and the bus outlive the peer.
    PrivateSession session_;
    std::string error_;
    std::unique_ptr<BusPeer> scripts_;
    std::string display_;
    std::string xauthority_;
    int scriptCount_ = 0;
};

// GNOME Shell headless on a virtual monitor, with our extension and the desktop tests' unsafe-mode
// extension (which opens org.gnome.Shell.Eval to us). Needs root: the shell runs in a mount
// namespace of its own where /run/systemd is empty, so that it uses its stand-in login manager.
class HeadlessGnomeShell {
public:
    static constexpr const char* kBinary = "/usr/bin/gnome-shell";

    // `extensions`: folders to install as the user's extensions, all enabled.
    explicit HeadlessGnomeShell(const std::vector<std::filesystem::path>& extensions) {
        namespace fs = std::filesystem;
        if (!fs::exists(kBinary)) {
            error_ = "gnome-shell is not installed";
            return;
        }
        if (::geteuid() != 0) {
            error_ = "GNOME Shell's private mount namespace needs root";
            return;
        }
        if (!session_.ready()) {
            error_ = "cannot prepare GNOME Shell's session (a temporary folder, dbus-daemon)";
            return;
        }
        const fs::path& root = session_.root();
        // The shell asks the system bus for logind, accounts and power: a bus with nobody on it.
        {
            std::ofstream config(root / "system-bus.conf");
            config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                      "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                      "busconfig.dtd\"><busconfig><type>system</type><listen>unix:path="
                   << (root / "system-bus").string()
                   << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                      "user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow "
                      "receive_sender=\"*\"/></policy></busconfig>\n";
        }
        session_.spawn(
            {"dbus-daemon", "--nofork", "--config-file=" + (root / "system-bus.conf").string()}, {},
            root / "system-bus.log");
        std::string enabled = "[";
        std::error_code failure;
        for (const auto& extension : extensions) {
            const auto target = root / "data/gnome-shell/extensions" / extension.filename();
            fs::create_directories(target, failure);
            fs::copy(extension, target, fs::copy_options::recursive, failure);
            enabled += std::string(enabled.size() > 1 ? ", " : "") + "'" +
                       extension.filename().string() + "'";
        }
        enabled += "]";
        // Through dconf on the private bus, into the private configuration folder.
        if (failure ||
            !runToEnd({"gsettings", "set", "org.gnome.shell", "enabled-extensions", enabled}) ||
            !runToEnd(
                {"gsettings", "set", "org.gnome.shell", "disable-user-extensions", "false"})) {
            error_ = "cannot install and enable the extensions";
            return;
        }
        const pid_t shell = session_.spawn(
            {"unshare", "--mount", "sh", "-c",
             "mount -t tmpfs tmpfs /run/systemd && exec gnome-shell --headless --wayland "
             "--virtual-monitor 800x600 --wayland-display=wayland-0"},
            {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (root / "system-bus").string(),
             "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland"},
            root / "gnome-shell.log");
        peer_ = std::make_unique<BusPeer>(session_.busAddress());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!eval("true")) {
            if (std::chrono::steady_clock::now() > deadline || ::waitpid(shell, nullptr, WNOHANG)) {
                error_ = "GNOME Shell did not start (see its log in " + root.string() + ")";
                session_.keep();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        auto display = eval("imports.gi.GLib.getenv('DISPLAY')");
        if (display && display->size() > 2) {
            display_ = display->substr(1, display->size() - 2);
        }
        for (const auto& entry : fs::directory_iterator(root / "run")) {
            if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) {
                xauthority_ = entry.path().string();
            }
        }
        if (display_.empty() || xauthority_.empty()) {
            error_ = "GNOME Shell started no Xwayland";
        }
    }

    const std::string& error() const { return error_; }
    const std::string& busAddress() const { return session_.busAddress(); }

    // Runs JavaScript in the shell; its value as JSON, or nothing when it failed.
    std::optional<std::string> eval(const std::string& code) {
        GVariant* reply = peer_->call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                      "Eval", g_variant_new("(s)", code.c_str()));
        if (reply == nullptr) {
            return std::nullopt;
        }
        gboolean ok = FALSE;
        const gchar* value = nullptr;
        g_variant_get(reply, "(b&s)", &ok, &value);
        std::optional<std::string> result;
        if (ok) {
            result = value;
        }
        g_variant_unref(reply);
        return result;
    }

    void startX11Client(std::vector<std::string> argv) {
        session_.spawn(std::move(argv), {"DISPLAY=" + display_, "XAUTHORITY=" + xauthority_},
                       session_.root() / "clients.log");
    }

    // Activates the windows of WM_CLASS `wmClass`; true when there was one.
    bool activate(const std::string& wmClass) {
        auto answer = eval("(() => { const ws = global.get_window_actors().map(a => a.meta_window)"
                           ".filter(w => w.get_wm_class() === '" +
                           wmClass +
                           "'); ws.forEach(w => w.activate("
                           "global.display.get_current_time_roundtrip())); return ws.length; })()");
        return answer && *answer != "0";
    }

private:
    bool runToEnd(std::vector<std::string> argv) {
        const pid_t pid = session_.spawn(std::move(argv), {}, session_.root() / "setup.log");
        int status = 0;
        const bool ended = pid > 0 && ::waitpid(pid, &status, 0) == pid;
        if (ended) {
            session_.forget(pid);
        }
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Declared first, so it goes last: the shell and the bus outlive the peer.
    PrivateSession session_;
    std::string error_;
    std::unique_ptr<BusPeer> peer_;
    std::string display_;
    std::string xauthority_;
};

} // namespace brindlewave::testing_support
