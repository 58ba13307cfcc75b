#pragma once

#include "engine/FocusWatcher.h"

#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GSource GSource;
typedef struct _GError GError;

namespace brindlewave {

// The object a desktop's own code calls with the focused application: `Activated(s)` on
// /org/brindlewave/Focus, interface org.brindlewave.Focus1, an empty name meaning no focus.
inline constexpr const char* kFocusObjectPath = "/org/brindlewave/Focus";
inline constexpr const char* kFocusInterface = "org.brindlewave.Focus1";

// A GLib error's message (freeing the error), or "unknown error" without one.
std::string errorText(GError* error);

// A focus watcher whose reports arrive as calls over the session bus: a thread of its own runs a
// GLib main loop on its own context, with a bus connection of its own exporting the object. Only
// the connection that owns `trustedName` (the desktop's shell) may call it: any other peer could
// otherwise choose which rules apply.
class BusFocusWatcher : public FocusWatcher {
public:
    ~BusFocusWatcher() override;

    std::optional<std::string> start(Listener listener) final;
    void stop() final;

    // Our connection's unique name while watching (empty otherwise); any thread.
    std::string uniqueName() const;

protected:
    // `busAddress` empty: the session bus. `ownedName` empty: no well-known name of ours.
    BusFocusWatcher(std::string trustedName, std::string ownedName, std::string busAddress);

    // The hooks run on the watcher's thread, with `connection` ours.
    // After the object is exported and the trusted owner looked up; returns why watching cannot
    // start.
    virtual std::optional<std::string> prepare(GDBusConnection* connection) = 0;
    // The trusted name got a new owner after start (the shell restarted).
    virtual void trustedOwnerAppeared(GDBusConnection*) {}
    // Before the loop ends: undo what prepare loaded.
    virtual void finish(GDBusConnection*) {}
    // Why the focus is unknown once the trusted name lost its owner.
    virtual std::string ownerLostReason() const = 0;

    // The trusted name's owner; the watcher's thread only.
    const std::string& trustedOwner() const { return trustedOwner_; }
    const std::string& trustedName() const { return trustedName_; }
    // Hands `report` to the listener unless it repeats the last one or the watcher stops.
    void report(const FocusReport& report);

private:
    struct Startup;
    void run(Startup& startup);
    std::optional<std::string> setUp(GDBusConnection* connection);
    static void onMethodCall(GDBusConnection*, const char* sender, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, void* self);
    static void onOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, void* self);

    const std::string trustedName_;
    const std::string ownedName_;
    const std::string busAddress_;

    std::thread thread_;
    // Loop thread only.
    std::string trustedOwner_;

    mutable std::mutex mutex_;
    GMainLoop* loop_ = nullptr;
    std::string uniqueName_;
    Listener listener_;
    bool stopped_ = true;
    std::optional<FocusReport> last_;
};

} // namespace brindlewave
