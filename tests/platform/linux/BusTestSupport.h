#pragma once

// A private session bus and peers on it, for the focus watchers that hear the desktop over D-Bus.

#include "engine/FocusWatcher.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <gio/gio.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlewave::testing_support {

using namespace std::chrono_literals;

// What a watcher reported, in order; waits for reports to come.
class ReportLog {
public:
    FocusWatcher::Listener listener() {
        return [this](const FocusReport& report) {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
            changed_.notify_all();
        };
    }
    // True once `count` reports came within `timeout`.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
    }
    std::vector<FocusReport> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return reports_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FocusReport> reports_;
};

// dbus-daemon with the session configuration, of this test alone.
class PrivateBus {
public:
    // `environment`: NAME=VALUE words (no spaces) for the bus and what it starts, such as dconf's
    // service, which writes under the HOME and XDG folders it is given.
    explicit PrivateBus(const std::vector<std::string>& environment = {}) {
        std::string command;
        if (!environment.empty()) {
            command = "env -i";
            for (const auto& word : environment) {
                command += " " + word;
            }
            command += " ";
        }
        command += "dbus-daemon --session --fork --print-address=1 --print-pid=1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return;
        }
        char line[1024];
        if (std::fgets(line, sizeof line, pipe) != nullptr) {
            address_ = line;
            while (!address_.empty() && address_.back() == '\n') {
                address_.pop_back();
            }
        }
        if (std::fgets(line, sizeof line, pipe) != nullptr) {
            pid_ = std::atoi(line);
        }
        ::pclose(pipe);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return pid_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = 0;
};

// A connection to the bus with a thread dispatching calls to the objects it exports: a stand-in
// for the desktop's shell, or an intruder.
class BusPeer {
public:
    // The reply's values (nullptr for none), or an error through `error`.
    using Handler = std::function<GVariant*(const std::string& method, GVariant* parameters,
                                            std::string& error)>;

    explicit BusPeer(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~BusPeer() {
        onPeer([this] {
            for (auto [id, handler] : objects_) {
                g_dbus_connection_unregister_object(connection_, id);
            }
        });
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        }
        g_main_context_invoke(context_, quit, loop_);
        thread_.join();
        // Callbacks still queued hold references to the connection.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        for (auto [id, handler] : objects_) {
            delete handler;
        }
        if (connection_ != nullptr) {
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    bool connected() const { return connection_ != nullptr; }
    std::string uniqueName() const { return g_dbus_connection_get_unique_name(connection_); }

    // Takes a well-known name; true once it is ours.
    bool own(const std::string& name) {
        GVariant* reply =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "RequestName", g_variant_new("(su)", name.c_str(), 4u));
        if (reply == nullptr) {
            return false;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        return answer == 1;
    }
    void release(const std::string& name) {
        GVariant* reply =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "ReleaseName", g_variant_new("(s)", name.c_str()));
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    }

    // Exports an object whose one interface `introspection` (XML of a node) describes.
    void exportObject(const std::string& path, const std::string& introspection, Handler handler) {
        onPeer([&] {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection.c_str(), nullptr);
            static const GDBusInterfaceVTable vtable{&BusPeer::dispatch, nullptr, nullptr, {}};
            auto* owned = new Handler(std::move(handler));
            guint id = g_dbus_connection_register_object(
                connection_, path.c_str(), node->interfaces[0], &vtable, owned, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            objects_.emplace_back(id, owned);
        });
    }

    // A blocking call; its reply (to unref) or nullptr with `error` set.
    GVariant* call(const std::string& destination, const std::string& path,
                   const std::string& interface, const std::string& method, GVariant* parameters,
                   std::string* error = nullptr) {
        GError* failure = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(),
            parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &failure);
        if (reply == nullptr) {
            if (error != nullptr) {
                *error = failure->message;
            }
            g_error_free(failure);
        }
        return reply;
    }

    // Calls Activated(application) on the watcher's object; "" when it succeeded, else the error.
    std::string activate(const std::string& destination, const std::string& application) {
        std::string error;
        GVariant* reply = call(destination, "/org/brindlewave/Focus", "org.brindlewave.Focus1",
                               "Activated", g_variant_new("(s)", application.c_str()), &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        return error;
    }

private:
    static gboolean quit(gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }

    // Runs `work` on the peer's thread (its context is where exported objects are called).
    void onPeer(const std::function<void()>& work) {
        std::promise<void> done;
        struct Job {
            const std::function<void()>* work;
            std::promise<void>* done;
        } job{&work, &done};
        g_main_context_invoke(
            context_,
            [](gpointer data) -> gboolean {
                auto* job = static_cast<Job*>(data);
                (*job->work)();
                job->done->set_value();
                return G_SOURCE_REMOVE;
            },
            &job);
        done.get_future().wait();
    }

    static void dispatch(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
        std::string error;
        GVariant* reply = (*static_cast<Handler*>(data))(method, parameters, error);
        if (!error.empty()) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.Failed", error.c_str());
        } else {
            g_dbus_method_invocation_return_value(invocation, reply);
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::vector<std::pair<guint, Handler*>> objects_;
};

} // namespace brindlewave::testing_support
