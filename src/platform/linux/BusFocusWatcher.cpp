/*
 * Exports an object on the session bus and turns calls from the trusted name's owner into focus
 * reports for a listener. start() spawns a thread and blocks until run() has connected, exported
 * the object and gone through setUp() and prepare(). The loop then dispatches onMethodCall and
 * onOwnerChanged on that thread, and both hand their news to report(). State under mutex_ is
 * shared with the callers' threads, while trustedOwner_ belongs to the watcher's thread alone.
 * stop() posts a quit to the loop and joins, except on the watcher's own thread, where the join is
 * left to a later call.
 */
#include "linux/BusFocusWatcher.h"

#include "support/ThreadName.h"

#include <condition_variable>
#include <gio/gio.h>

namespace brindlewave {
namespace {

// GDBus checks calls against this description before onMethodCall sees them, so the parameters
// there are one string. The interface name must stay equal to kFocusInterface, and run() registers
// the first interface of the node.
constexpr const char* kIntrospection = "<node>"
                                       "<interface name='org.brindlewave.Focus1'>"
                                       "<method name='Activated'>"
                                       "<arg type='s' name='application' direction='in'/>"
                                       "</method>"
                                       "</interface>"
                                       "</node>";

// RequestName's flag and its answer when the name is ours.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

// Runs on the loop's own thread as an idle callback; returning G_SOURCE_REMOVE makes it fire once.
gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

// Takes ownership of the error, so a caller must not use or free it afterwards.
std::string errorText(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) {
        g_error_free(error);
    }
    return text;
}

// The handshake between start() and run(). It lives on start()'s stack, so run() may touch it only
// until it has announced that it is finished.
struct BusFocusWatcher::Startup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::string> error;
};

BusFocusWatcher::BusFocusWatcher(std::string trustedName, std::string ownedName,
                                 std::string busAddress)
    : trustedName_(std::move(trustedName))
    , ownedName_(std::move(ownedName))
    , busAddress_(std::move(busAddress)) {}

BusFocusWatcher::~BusFocusWatcher() {
    // The derived part is gone by now: stop() must have ended the loop (its hooks are virtual).
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string BusFocusWatcher::uniqueName() const {
    std::lock_guard lock(mutex_);
    return uniqueName_;
}

// The returned error is final: by the time this returns, the bus is either set up or given up. A
// failed start puts the watcher back into its stopped state, so start() may be tried again.
std::optional<std::string> BusFocusWatcher::start(Listener listener) {
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            return std::string("The focus is already being watched.");
        }
    }
    if (thread_.joinable()) {
        // A stop() from the listener left the thread to end on its own.
        thread_.join();
    }
    {
        std::lock_guard lock(mutex_);
        // Set before the thread exists, because a report may come as soon as it runs. Clearing
        // last_ lets the first report through even if it equals the last one of an earlier watch.
        listener_ = std::move(listener);
        last_.reset();
        stopped_ = false;
    }
    Startup startup;
    thread_ = std::thread([this, &startup] { run(startup); });
    nameThread(thread_, "brindlewave.focus");
    std::unique_lock lock(startup.mutex);
    startup.done.wait(lock, [&] { return startup.finished; });
    if (startup.error) {
        lock.unlock();
        thread_.join();
        std::lock_guard stateLock(mutex_);
        stopped_ = true;
        listener_ = nullptr;
    }
    return startup.error;
}

void BusFocusWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (loop_ != nullptr) {
            // Through the context: a quit before the loop runs would otherwise be lost.
            GSource* source = g_idle_source_new();
            // The source holds its own reference to the loop, dropped when the source is
            // destroyed, so the loop outlives a quit that is still waiting. Reading loop_ under
            // the lock is sound because run() clears it under the same lock before giving up its
            // reference.
            g_source_set_callback(source, quitLoop, g_main_loop_ref(loop_),
                                  reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
            g_source_attach(source, g_main_loop_get_context(loop_));
            g_source_unref(source);
        }
    }
    // A thread cannot join itself, so a stop() made from the listener only posts the quit and
    // returns. The thread then stays joinable, and the listener is kept below until a later call
    // has joined it.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        listener_ = nullptr;
    }
}

void BusFocusWatcher::report(const FocusReport& report) {
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock together with the update of last_, so nothing is picked up for
        // delivery once stop() has set stopped_. The listener is copied for the call outside the
        // lock.
        if (stopped_ || last_ == report) {
            return;
        }
        last_ = report;
        listener = listener_;
    }
    // Without the lock: the listener may call stop().
    listener(report);
}

void BusFocusWatcher::run(Startup& startup) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls and signals to the context that is the thread's default when the
    // object is registered or the signal subscribed, so this must come before both.
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);

    std::optional<std::string> error;
    GDBusConnection* connection = nullptr;
    GError* failure = nullptr;
    // The configured address is duplicated so that g_free() fits either branch.
    gchar* address = busAddress_.empty()
                         ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure)
                         : g_strdup(busAddress_.c_str());
    if (address == nullptr) {
        error = "There is no session bus to hear the desktop on: " + errorText(failure) + ".";
    } else {
        // A connection of our own: its calls are dispatched on this thread's context.
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &failure);
        g_free(address);
        if (connection == nullptr) {
            error = "Cannot connect to the session bus: " + errorText(failure) + ".";
        }
    }

    guint objectId = 0;
    guint ownerSubscription = 0;
    if (!error) {
        // Otherwise GDBus would end the whole process when the bus goes away.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable{
            &BusFocusWatcher::onMethodCall, nullptr, nullptr, {}};
        objectId = g_dbus_connection_register_object(
            connection, kFocusObjectPath, node->interfaces[0], &vtable, this, nullptr, &failure);
        g_dbus_node_info_unref(node);
        if (objectId == 0) {
            error = "Cannot offer the focus object on the session bus: " + errorText(failure) + ".";
        }
    }
    if (!error) {
        // Subscribed before the look-up, so that no change between the two is missed.
        ownerSubscription = g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", trustedName_.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
            &BusFocusWatcher::onOwnerChanged, this, nullptr);
        error = setUp(connection);
    }
    // loop_ is published before start() is released, so a stop() right after a successful start()
    // finds a loop to quit. After a failure it stays null and there is nothing to quit.
    if (!error) {
        std::lock_guard lock(mutex_);
        loop_ = loop;
        uniqueName_ = g_dbus_connection_get_unique_name(connection);
    }
    {
        std::lock_guard lock(startup.mutex);
        startup.error = error;
        startup.finished = true;
        // Notified while the lock is held: start() cannot return and destroy the condition
        // variable before this call is over.
        startup.done.notify_one();
    }
    // `startup` is gone from here on.
    if (!error) {
        g_main_loop_run(loop);
        // Runs while the connection is still open, so a derived class can still make calls to undo
        // its setup.
        finish(connection);
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
        uniqueName_.clear();
    }
    if (connection != nullptr) {
        if (ownerSubscription != 0) {
            g_dbus_connection_signal_unsubscribe(connection, ownerSubscription);
        }
        if (objectId != 0) {
            g_dbus_connection_unregister_object(connection, objectId);
        }
        // Closing gives up the well-known name with the connection.
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    // What the connection still had queued for this context (its last callbacks) runs here.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

std::optional<std::string> BusFocusWatcher::setUp(GDBusConnection* connection) {
    GError* failure = nullptr;
    if (!ownedName_.empty()) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", ownedName_.c_str(), kDoNotQueue),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
        if (reply == nullptr) {
            return "Cannot take the name " + ownedName_ +
                   " on the session bus: " + errorText(failure) + ".";
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        // With the do-not-queue flag, a name held by another connection is refused at once rather
        // than granted later, so any answer but 1 means it is not ours.
        if (answer != kPrimaryOwner) {
            return "Another program already holds " + ownedName_ +
                   " on the session bus (is Brindlewave running twice?).";
        }
    }
    // No reply is not a failure here: the desktop's shell may not be running yet, and the
    // NameOwnerChanged subscription tells when it appears.
    GVariant* owner = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", trustedName_.c_str()), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owner != nullptr) {
        const gchar* name = nullptr;
        g_variant_get(owner, "(&s)", &name);
        // "&s" only borrows the string from the reply, so it is copied before the reply is
        // released.
        trustedOwner_ = name;
        g_variant_unref(owner);
    }
    return prepare(connection);
}

void BusFocusWatcher::onMethodCall(GDBusConnection*, const char* sender, const char*, const char*,
                                   const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, void* self) {
    auto* watcher = static_cast<BusFocusWatcher*>(self);
    // The bus fills in the sender with the caller's unique name, such as ":1.42", which is why it
    // is compared with the owner's unique name and not with trustedName_. While no owner is known,
    // every call is refused.
    if (sender == nullptr || watcher->trustedOwner_.empty() || watcher->trustedOwner_ != sender) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.AccessDenied",
            ("Only the owner of " + watcher->trustedName_ + " may report the focus.").c_str());
        return;
    }
    if (g_strcmp0(method, "Activated") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method.");
        return;
    }
    const gchar* application = nullptr;
    g_variant_get(parameters, "(&s)", &application);
    std::optional<std::string> name;
    if (application != nullptr && *application != '\0') {
        name = application;
    }
    // Answered before the report, so the caller does not wait for the listener. The name was
    // copied above because the string belongs to the parameters.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    watcher->report(FocusReport::focused(std::move(name)));
}

void BusFocusWatcher::onOwnerChanged(GDBusConnection* connection, const char*, const char*,
                                     const char*, const char*, GVariant* parameters, void* self) {
    auto* watcher = static_cast<BusFocusWatcher*>(self);
    const gchar* name = nullptr;
    const gchar* oldOwner = nullptr;
    const gchar* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    // A change that happened between subscribing and the look-up is seen twice: if the look-up
    // already gave ":1.42", the queued signal naming ":1.42" is dropped here.
    if (watcher->trustedName_ != name || watcher->trustedOwner_ == newOwner) {
        return;
    }
    // Whatever the old owner ran for us (a script) went with it, a replacement too.
    if (!watcher->trustedOwner_.empty()) {
        watcher->report(FocusReport::unknown(watcher->ownerLostReason()));
    }
    // An empty new owner means the name was given up. A restart may thus come as two signals, the
    // first reporting unknown and the second calling trustedOwnerAppeared(), or as one direct
    // replacement that does both.
    watcher->trustedOwner_ = newOwner;
    if (!watcher->trustedOwner_.empty()) {
        watcher->trustedOwnerAppeared(connection);
    }
}

} // namespace brindlewave
