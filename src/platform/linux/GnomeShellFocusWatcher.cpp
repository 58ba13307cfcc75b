/*
 * Checks that GNOME Shell runs the extension that reports its focus, and installs that extension
 * on request. Both jobs ask the shell over D-Bus through callExtensions: prepare on the connection
 * its caller hands in, installGnomeShellExtension on a private one from connect. Installing copies
 * the files first, then asks the running shell to enable them, and falls back to the shell's
 * settings when that does not work. Failures come back as sentences for the user, and an empty
 * optional means success.
 */
#include "linux/GnomeShellFocusWatcher.h"

#include <gio/gio.h>
#include <system_error>

namespace brindlewave {
namespace {

constexpr int kCallTimeoutMs = 5000;
// GNOME Shell's ExtensionState for an extension that runs (ENABLED up to 44, ACTIVE from 45).
constexpr double kExtensionRunning = 1;

// Begins the messages prepare returns once the shell has been found; it has no full stop because
// each of them goes on with its own ending.
const std::string kNeedsExtension = std::string("Brindlewave needs its GNOME Shell extension (") +
                                    kGnomeShellExtensionUuid +
                                    ") to tell which application is active";

// Returns a reply the caller must unref, or null with `error` filled. Floating `parameters`, as
// g_variant_new makes them, are consumed by the call. GIO turns a reply of another type than
// `replyType` into an error, so callers can unpack the reply without checking its type.
// NO_AUTO_START keeps the question from starting a shell where none runs.
GVariant* callExtensions(GDBusConnection* connection, const char* method, GVariant* parameters,
                         const GVariantType* replyType, std::string& error) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", method,
        parameters, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure);
    if (reply == nullptr) {
        error = errorText(failure);
    }
    return reply;
}

// Opens a connection of its own rather than the shared one g_bus_get_sync hands out, so the caller
// may close it, and has to unref it. Null means failure, with `error` filled.
GDBusConnection* connect(const std::string& busAddress, std::string& error) {
    GError* failure = nullptr;
    gchar* address = busAddress.empty()
                         ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure)
                         : g_strdup(busAddress.c_str());
    if (address == nullptr) {
        error = errorText(failure);
        return nullptr;
    }
    // MESSAGE_BUS_CONNECTION makes GIO send the Hello message that a bus demands before it routes
    // anything.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
    g_free(address);
    if (connection == nullptr) {
        error = errorText(failure);
    }
    return connection;
}

std::filesystem::path extensionSource() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // The installed copy wins over the source tree. A folder counts only with its metadata.json,
    // and a lookup error counts as absent.
    for (const char* folder :
         {BRINDLEWAVE_GNOME_EXTENSION_INSTALLED_DIR, BRINDLEWAVE_GNOME_EXTENSION_SOURCE_DIR}) {
        if (fs::exists(fs::path(folder) / "metadata.json", ignored)) {
            return folder;
        }
    }
    return {};
}

// Adds the extension to GNOME Shell's enabled list, read at its next start.
std::optional<std::string> enableInSettings() {
    // g_settings_new aborts the program when the schema is missing, so it is looked up first; TRUE
    // includes the parent sources.
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas != nullptr ? g_settings_schema_source_lookup(schemas, "org.gnome.shell", TRUE)
                           : nullptr;
    if (schema == nullptr) {
        return std::string("GNOME Shell's settings are not installed here, so the extension "
                           "cannot be enabled.");
    }
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.shell");
    gchar** enabled = g_settings_get_strv(settings, "enabled-extensions");
    bool present = g_strv_contains(enabled, kGnomeShellExtensionUuid);
    bool written = true;
    // Installing twice leaves one entry: with the list [a, b] the first run writes [a, b, ours]
    // and the second writes nothing.
    if (!present) {
        GStrvBuilder* builder = g_strv_builder_new();
        g_strv_builder_addv(builder, const_cast<const char**>(enabled));
        g_strv_builder_add(builder, kGnomeShellExtensionUuid);
        gchar** updated = g_strv_builder_end(builder);
        g_strv_builder_unref(builder);
        written = g_settings_set_strv(settings, "enabled-extensions", updated);
        g_strfreev(updated);
        // GSettings writes in the background; without waiting here, a program that exits soon
        // after could lose the change.
        g_settings_sync();
    }
    g_strfreev(enabled);
    g_object_unref(settings);
    if (!written) {
        return std::string("GNOME Shell's list of enabled extensions cannot be changed.");
    }
    return std::nullopt;
}

} // namespace

GnomeShellFocusWatcher::GnomeShellFocusWatcher(std::string busAddress)
    : BusFocusWatcher("org.gnome.Shell", kGnomeShellFocusBusName, std::move(busAddress)) {}

GnomeShellFocusWatcher::~GnomeShellFocusWatcher() {
    // Stops while this class's prepare and ownerLostReason can still be reached: in the base
    // destructor virtual calls no longer lead here.
    stop();
}

std::optional<std::string> GnomeShellFocusWatcher::prepare(GDBusConnection* connection) {
    if (trustedOwner().empty()) {
        return std::string("GNOME Shell is not running in this session, so Brindlewave cannot "
                           "tell which application is active.");
    }
    std::string error;
    GVariant* reply = callExtensions(connection, "GetExtensionInfo",
                                     g_variant_new("(s)", kGnomeShellExtensionUuid),
                                     G_VARIANT_TYPE("(a{sv})"), error);
    if (reply == nullptr) {
        return kNeedsExtension + ", and GNOME Shell did not say whether it is enabled: " + error +
               ".";
    }
    GVariant* info = g_variant_get_child_value(reply, 0);
    double state = 0;
    // A missing state, or one that is not a double, leaves `known` false and is reported as not
    // installed.
    bool known = g_variant_lookup(info, "state", "d", &state);
    g_variant_unref(info);
    g_variant_unref(reply);
    if (!known) {
        return kNeedsExtension + ": it is not installed.";
    }
    // Only 1 passes; a state of 2, say, ends as installed but not enabled. Small whole numbers are
    // exact in a double, so a plain comparison is enough.
    if (state != kExtensionRunning) {
        return kNeedsExtension + ": it is installed but not enabled.";
    }
    // Once we hold the name the extension sends the current focus.
    return std::nullopt;
}

std::string GnomeShellFocusWatcher::ownerLostReason() const {
    return "GNOME Shell stopped; the active application is unknown until it is back.";
}

std::optional<std::string> installGnomeShellExtension(const GnomeShellExtensionInstall& how) {
    namespace fs = std::filesystem;
    const fs::path from = how.from.empty() ? extensionSource() : how.from;
    if (from.empty()) {
        return std::string("The GNOME Shell extension is not installed with Brindlewave.");
    }
    fs::path dataHome = how.dataHome;
    if (dataHome.empty()) {
        dataHome = g_get_user_data_dir();
    }
    const fs::path target = dataHome / "gnome-shell" / "extensions" / kGnomeShellExtensionUuid;
    std::error_code failure;
    fs::create_directories(target, failure);
    if (!failure) {
        // The target exists by now, so the folder's contents go straight into it;
        // overwrite_existing lets a repeated install replace the files instead of failing on them.
        fs::copy(from, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 failure);
    }
    if (failure) {
        return "Cannot copy the GNOME Shell extension to " + target.string() + ": " +
               failure.message() + ".";
    }

    // A running shell that already knows the extension enables it at once (and remembers it).
    std::string error;
    bool enabled = false;
    // Trouble here does not fail the install: without a connection, on an error reply or on an
    // answer of false, `enabled` stays false and the settings take over.
    if (GDBusConnection* connection = connect(how.busAddress, error)) {
        GVariant* reply = callExtensions(connection, "EnableExtension",
                                         g_variant_new("(s)", kGnomeShellExtensionUuid),
                                         G_VARIANT_TYPE("(b)"), error);
        if (reply != nullptr) {
            // g_variant_get stores a gboolean, which is an int and wider than bool, so `enabled`
            // cannot be passed directly.
            gboolean done = FALSE;
            g_variant_get(reply, "(b)", &done);
            enabled = done;
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    if (enabled) {
        return std::nullopt;
    }
    // Otherwise (GNOME on Wayland reads new extensions only at log-in) the settings enable it
    // at the next start.
    return enableInSettings();
}

} // namespace brindlewave
