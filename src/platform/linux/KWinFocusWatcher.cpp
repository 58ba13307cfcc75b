/*
 * Runs a small script inside KWin that reports the active window over D-Bus, and loads it again
 * when KWin restarts. prepare() writes the script to a temporary folder, addressed to this
 * connection's unique bus name, and loadScript() has KWin load and start it.
 * trustedOwnerAppeared() gives the same file to a new KWin, with tryReload() trying again on a
 * timer, so the folder has to stay until finish(). finish() cancels the timer, unloads the script
 * and deletes the folder.
 */
#include "linux/KWinFocusWatcher.h"

#include <fstream>
#include <gio/gio.h>

namespace brindlewave {
namespace {

// KWin answers in well under a second; a hung KWin must not hold start() or stop() for long.
constexpr int kCallTimeoutMs = 5000;
// How often, and how far apart, a restarted KWin is asked to take the script.
constexpr int kReloadTries = 10;
constexpr guint kReloadPauseMs = 300;

// A call to KWin; its reply (nullptr on failure, with `error` set when asked).
GVariant* callKWin(GDBusConnection* connection, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, std::string* error = nullptr) {
    GError* failure = nullptr;
    // The call takes over a floating `parameters`, so callers pass g_variant_new() directly and
    // never unref it; a returned reply is theirs to unref. NO_AUTO_START keeps a call from
    // launching KWin through the bus.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.kde.KWin", path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure);
    if (reply == nullptr) {
        std::string text = errorText(failure);
        if (error != nullptr) {
            *error = std::move(text);
        }
    }
    return reply;
}

bool callSucceeds(GDBusConnection* connection, const std::string& path, const char* interface,
                  const char* method) {
    GVariant* reply = callKWin(connection, path, interface, method, nullptr);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

KWinFocusWatcher::KWinFocusWatcher(std::string busAddress)
    : BusFocusWatcher("org.kde.KWin", {}, std::move(busAddress)) {}

// Stopping has to happen here: once the base destructor runs, virtual calls no longer reach this
// class's overrides and its members are gone.
KWinFocusWatcher::~KWinFocusWatcher() {
    stop();
}

// `busName` is pasted unescaped into a JavaScript string literal, so it must hold no quotes or
// backslashes; a unique name such as ":1.42" fits. The script also reports once right after
// connecting, so the window already active is known without waiting for a change. No window gives
// an empty name.
std::string KWinFocusWatcher::script(const std::string& busName) {
    // Plasma 5 names the signal and property after clients and hands byte arrays for names;
    // Plasma 6 after windows, with strings.
    return R"js(// Brindlewave: tells Brindlewave which application's window is active.
(function () {
    function text(value) {
        if (value === undefined || value === null)
            return "";
        if (typeof value === "string")
            return value;
        try {
            return String.fromCharCode.apply(null, new Uint8Array(value));
        } catch (e) {
            return String(value);
        }
    }
    function report(window) {
        var name = window ? (text(window.desktopFileName) || text(window.resourceClass)) : "";
        callDBus(")js" +
           busName + R"js(", "/org/brindlewave/Focus", "org.brindlewave.Focus1", "Activated", name);
    }
    if (workspace.windowActivated !== undefined) {
        workspace.windowActivated.connect(report);
        report(workspace.activeWindow);
    } else {
        workspace.clientActivated.connect(report);
        report(workspace.activeClient);
    }
})();
)js";
}

std::optional<std::string> KWinFocusWatcher::prepare(GDBusConnection* connection) {
    if (trustedOwner().empty()) {
        return std::string("KWin is not running in this session, so Brindlewave cannot tell which "
                           "application is active.");
    }
    std::string busName = g_dbus_connection_get_unique_name(connection);
    // GLib replaces the X's to make a new folder for this user alone. The returned string is ours
    // to free, and once scriptFolder_ holds the path, each failure below has to call
    // removeScriptFile().
    gchar* folder = g_dir_make_tmp("brindlewave-kwin-XXXXXX", nullptr);
    if (folder == nullptr) {
        return std::string("Cannot write the KWin script to a temporary folder.");
    }
    scriptFolder_ = folder;
    g_free(folder);
    {
        // The inner block closes the file before KWin is told to read it. A failed open leaves the
        // stream failed too, so the one check after flush() covers opening and writing.
        std::ofstream file(scriptFolder_ / "focus.js");
        file << script(busName);
        if (!file.flush()) {
            removeScriptFile();
            return std::string("Cannot write the KWin script to a temporary folder.");
        }
    }
    // The plugin name must be unique among KWin's scripts: one per connection.
    pluginName_ = "brindlewave-focus-";
    // ":1.42" becomes "_1_42", which makes the plugin name "brindlewave-focus-_1_42".
    for (char c : busName) {
        pluginName_ += (c == ':' || c == '.') ? '_' : c;
    }
    if (auto error = loadScript(connection)) {
        removeScriptFile();
        return error;
    }
    return std::nullopt;
}

std::optional<std::string> KWinFocusWatcher::loadScript(GDBusConnection* connection) {
    std::string error;
    const std::string path = (scriptFolder_ / "focus.js").string();
    GVariant* reply = callKWin(connection, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                               g_variant_new("(ss)", path.c_str(), pluginName_.c_str()), &error);
    if (reply == nullptr) {
        return "KWin did not load Brindlewave's script: " + error + ".";
    }
    // A reply of an unexpected type leaves the id at -1 and so counts as a refusal.
    gint32 id = -1;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(i)"))) {
        g_variant_get(reply, "(i)", &id);
    }
    g_variant_unref(reply);
    if (id < 0) {
        return std::string("KWin refused Brindlewave's script.");
    }
    // Set before the script is run, so that finish() also unloads one that was loaded but would
    // not start.
    loaded_ = true;
    // Plasma 6 puts a loaded script at /Scripting/Script<N>, Plasma 5 at /<N>; either way
    // /Scripting's start() runs whatever is loaded and not yet running.
    const std::string number = std::to_string(id);
    // The chain stops at the first call that succeeds. For id 3 it tries /Scripting/Script3, then
    // /3, then start() on /Scripting; only three failures make an error.
    if (!callSucceeds(connection, "/Scripting/Script" + number, "org.kde.kwin.Script", "run") &&
        !callSucceeds(connection, "/" + number, "org.kde.kwin.Script", "run") &&
        !callSucceeds(connection, "/Scripting", "org.kde.kwin.Scripting", "start")) {
        return std::string("KWin loaded Brindlewave's script but did not run it.");
    }
    return std::nullopt;
}

void KWinFocusWatcher::trustedOwnerAppeared(GDBusConnection* connection) {
    // A new KWin knows nothing of the old one's scripts.
    loaded_ = false;
    reloadTries_ = 0;
    owner_ = trustedOwner();
    // A timer left from an earlier KWin would run a second series of tries beside the new one.
    // Destroying detaches it from its context; the unref drops our own reference.
    if (reloadSource_ != nullptr) {
        g_source_destroy(reloadSource_);
        g_source_unref(reloadSource_);
        reloadSource_ = nullptr;
    }
    connection_ = connection;
    tryReload();
}

void KWinFocusWatcher::tryReload() {
    // The series belongs to the KWin that began it. If that one is gone or replaced, it ends
    // without a report, and trustedOwnerAppeared() begins a new one.
    if (trustedOwner() != owner_) {
        return;
    }
    auto error = loadScript(connection_);
    if (!error) {
        return;
    }
    // KWin takes its name before all its objects are on the bus: give it a moment.
    if (++reloadTries_ < kReloadTries) {
        reloadSource_ = g_timeout_source_new(kReloadPauseMs);
        g_source_set_callback(
            reloadSource_,
            [](gpointer self) -> gboolean {
                auto* watcher = static_cast<KWinFocusWatcher*>(self);
                // The reference is dropped before trying again, because tryReload() may put a new
                // timer into reloadSource_. The context keeps the running source alive until this
                // callback returns.
                g_source_unref(watcher->reloadSource_);
                watcher->reloadSource_ = nullptr;
                watcher->tryReload();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(reloadSource_, g_main_context_get_thread_default());
        return;
    }
    // Reached on the tenth failure, after nine pauses of 300 ms, or 2.7 s plus the time the calls
    // took.
    report(FocusReport::unknown("After KWin restarted: " + *error));
}

void KWinFocusWatcher::finish(GDBusConnection* connection) {
    if (reloadSource_ != nullptr) {
        g_source_destroy(reloadSource_);
        g_source_unref(reloadSource_);
        reloadSource_ = nullptr;
    }
    // A KWin that has gone took its scripts with it, so there is nothing to unload.
    if (loaded_ && !trustedOwner().empty()) {
        GVariant* reply = callKWin(connection, "/Scripting", "org.kde.kwin.Scripting",
                                   "unloadScript", g_variant_new("(s)", pluginName_.c_str()));
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    }
    loaded_ = false;
    removeScriptFile();
}

// Clearing the path makes a second call do nothing, so a failed prepare() and finish() may both
// call this. Errors in deleting are dropped.
void KWinFocusWatcher::removeScriptFile() {
    if (!scriptFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scriptFolder_, ignored);
        scriptFolder_.clear();
    }
}

std::string KWinFocusWatcher::ownerLostReason() const {
    return "KWin stopped; the active application is unknown until it is back.";
}

} // namespace brindlewave
