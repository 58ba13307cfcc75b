/*
 * Launches applications, opens URIs, finds running applications and names icons through GIO.
 * Launches return once the program is started or activation is requested, without waiting for it
 * to finish. Running applications are found by comparing canonical program files from desktop
 * entries with the executables of the user's processes, so both sides must be resolved to the same
 * form. GLib objects, errors and strings are held by owning pointers, and text is copied into
 * standard strings before its owner goes.
 */
#include "linux/GioDesktopServices.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewave {
namespace {

// For references the caller owns. A borrowed object, such as an icon got from an application, must
// not be wrapped, or it would be released twice.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Owned = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<gchar, Free>;

struct KeyFileUnref {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};

// Releases the list nodes and the reference held on each element, so no application taken from the
// list may be used after its owner goes.
struct AppInfoListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// Runs in the launched program before exec. Our threads may block or ignore signals; the
// program must not inherit that. Only async-signal-safe calls here.
void resetSignals(gpointer) {
    // A signal mask and ignored signals both survive exec, so each has to be undone separately;
    // caught signals return to their defaults on exec anyway.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT}) {
        ::signal(signal, SIG_DFL);
    }
}

// Returns a copy, so the message outlives the error it came from.
std::string messageOf(const GError* error, std::string_view fallback) {
    return error != nullptr ? std::string(error->message) : std::string(fallback);
}

// D-Bus activatable entries are activated over the session bus where there is one; the rest
// are spawned (by GIO's double fork, so nothing is left for us to reap).
bool launch(GAppInfo* app, GList* uris, GError** error) {
    if (G_IS_DESKTOP_APP_INFO(app)) {
        return g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), uris, nullptr,
                                                         G_SPAWN_SEARCH_PATH, resetSignals, nullptr,
                                                         nullptr, nullptr, error);
    }
    return g_app_info_launch_uris(app, uris, nullptr, error);
}

bool endsWith(std::string_view text, std::string_view end) {
    // The length test must come first: with a shorter text the subtraction would wrap and substr
    // would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A themed icon's names run from the most specific (text-plain) to the generic (text-x-generic),
// then their symbolic forms. Themes reliably have the generic one, so that one is taken.
std::string iconText(GIcon* icon) {
    if (icon == nullptr) {
        return {};
    }
    // For text-plain, text-x-generic and their two symbolic forms, each plain name overwrites the
    // one before and the result is text-x-generic. A list of symbolic names alone gives an empty
    // string.
    if (G_IS_THEMED_ICON(icon)) {
        std::string chosen;
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        for (; names != nullptr && *names != nullptr; ++names) {
            if (!endsWith(*names, "-symbolic")) {
                chosen = *names;
            }
        }
        return chosen;
    }
    if (G_IS_FILE_ICON(icon)) {
        // A file icon may live at a location without a local path; it then falls through to GIO's
        // own text form.
        const OwnedText path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        if (path) {
            return path.get();
        }
    }
    const OwnedText text(g_icon_to_string(icon));
    return text ? text.get() : "";
}

// Programs that run something else: their process says nothing about which entry started it.
bool isLauncherOrInterpreter(const std::string& program) {
    static const std::set<std::string, std::less<>> names = {
        "bash",   "dash",    "env",  "flatpak", "gjs",  "java", "mono", "node",    "perl",
        "python", "python3", "ruby", "sh",      "snap", "wine", "zsh",  "busybox",
    };
    // The caller passes a canonical path, so a link has already become its target's name, which
    // may carry a version. The prefix test catches such names, python3.11 for one.
    const std::string name = std::filesystem::path(program).filename();
    return names.contains(name) || name.starts_with("python");
}

// The program files of this user's processes.
std::set<std::string> runningPrograms() {
    std::set<std::string> programs;
    std::error_code error;
    const uid_t user = ::getuid();
    // If the directory cannot be opened, the loop has no entries and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        struct stat info {};
        // A process can end between the listing and this call, so a failure skips it and is not
        // treated as an error.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        std::error_code linkError;
        std::string program = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (linkError || program.empty()) {
            continue;
        }
        // Linux appends this to the link once the running file was unlinked, as when an upgrade
        // replaces it. Cutting it off turns "/usr/bin/app (deleted)" back into "/usr/bin/app",
        // which can match the entry's program again.
        constexpr std::string_view deleted = " (deleted)";
        if (endsWith(program, deleted)) {
            program.resize(program.size() - deleted.size());
        }
        programs.insert(std::move(program));
    }
    return programs;
}

// The entry's program as a canonical file, or empty.
std::string programFile(GAppInfo* app) {
    const char* executable = g_app_info_get_executable(app);
    if (executable == nullptr || *executable == '\0') {
        return {};
    }
    // An entry may give a bare name or a path; a bare name is searched for in PATH, and a program
    // that is not found gives an empty result.
    const OwnedText found(g_find_program_in_path(executable));
    if (!found) {
        return {};
    }
    std::error_code error;
    // The process links name the real file, so a link in /usr/bin has to be followed here or it
    // would never match.
    const auto canonical = std::filesystem::canonical(found.get(), error);
    return error ? std::string() : canonical.string();
}

} // namespace

// Nothing returned means the launch was accepted; otherwise the text says why it failed. Each
// failing call fills rawError, which is then owned at once so that it is freed on return.
std::optional<std::string> GioDesktopServices::openApplication(const std::string& path) {
    GError* rawError = nullptr;
    if (endsWith(path, ".desktop")) {
        // Loaded once as a key file first, for the reason an unreadable entry fails.
        const std::unique_ptr<GKeyFile, KeyFileUnref> keys(g_key_file_new());
        if (!g_key_file_load_from_file(keys.get(), path.c_str(), G_KEY_FILE_NONE, &rawError)) {
            const OwnedError error(rawError);
            return "Cannot read " + path + ": " + messageOf(error.get(), "unknown error");
        }
        const Owned<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(path.c_str()));
        if (!app) {
            return path + " is not an application that can be launched here";
        }
        if (!launch(G_APP_INFO(app.get()), nullptr, &rawError)) {
            const OwnedError error(rawError);
            return messageOf(error.get(), "Cannot launch " + path);
        }
        return std::nullopt;
    }

    // Both tests are needed, since a directory usually carries the execute bit too.
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) ||
        !g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
        return path + " is neither a desktop entry nor an executable program";
    }
    // The argument vector wants writable characters, hence the copy; it has to last only for the
    // spawn call.
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    // The path is used as given, without a search in PATH, and the environment and working
    // directory are inherited. With the default flags GLib leaves no child for the caller to reap.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, resetSignals, nullptr, nullptr,
                       &rawError)) {
        const OwnedError error(rawError);
        return messageOf(error.get(), "Cannot launch " + path);
    }
    return std::nullopt;
}

bool GioDesktopServices::openURL(const std::string& uri) {
    // As g_app_info_launch_default_for_uri, but launching through our own child setup.
    Owned<GAppInfo> handler;
    // A handler for the scheme comes first, as for mailto. Without one, the URI is opened as a
    // file and the handler of its content type is asked for, the usual way for file URIs.
    const OwnedText scheme(g_uri_parse_scheme(uri.c_str()));
    if (scheme && *scheme != '\0') {
        handler.reset(g_app_info_get_default_for_uri_scheme(scheme.get()));
    }
    if (!handler) {
        const Owned<GFile> file(g_file_new_for_uri(uri.c_str()));
        handler.reset(g_file_query_default_handler(file.get(), nullptr, nullptr));
    }
    if (!handler) {
        return false;
    }
    // A one-element list on the stack: its links are null and its data borrows the URI's
    // characters, so it must not be freed as a GList.
    GList uris{};
    uris.data = const_cast<char*>(uri.c_str());
    GError* error = nullptr;
    const bool launched = launch(handler.get(), &uris, &error);
    // The caller learns only that the launch failed; the reason is dropped here. Clearing is
    // harmless when no error was set.
    g_clear_error(&error);
    return launched;
}

bool GioDesktopServices::fileExists(const std::string& path) {
    std::error_code error;
    // The error overload makes a failed lookup, such as a folder that may not be searched, count
    // as absent instead of throwing.
    return !path.empty() && std::filesystem::exists(path, error);
}

std::vector<DesktopServices::RunningApplication> GioDesktopServices::runningApplications() {
    // The processes are read once, before the entries, so every entry is compared with the same
    // snapshot.
    const std::set<std::string> running = runningPrograms();
    const std::unique_ptr<GList, AppInfoListFree> all(g_app_info_get_all());

    // One entry per program; several entries of one program (a suite's parts) cannot be told
    // apart, so the one named after the program wins, else the first by path.
    std::map<std::string, RunningApplication> byProgram;
    for (GList* item = all.get(); item != nullptr; item = item->next) {
        auto* app = G_APP_INFO(item->data);
        if (!G_IS_DESKTOP_APP_INFO(app) || !g_app_info_should_show(app)) {
            continue;
        }
        const std::string program = programFile(app);
        // An interpreter is excluded even while it runs, because each entry started through it
        // would otherwise appear to be running.
        if (program.empty() || isLauncherOrInterpreter(program) || !running.contains(program)) {
            continue;
        }
        const char* filename = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
        if (filename == nullptr) {
            continue;
        }
        RunningApplication candidate{g_app_info_get_name(app), filename,
                                     iconText(g_app_info_get_icon(app))};
        const std::string programName = std::filesystem::path(program).filename();
        const auto namedAfter = [&](const RunningApplication& a) {
            return std::filesystem::path(a.appPath).stem() == programName;
        };
        // The candidate is passed as an lvalue and copied, so it is still intact for the
        // comparison below.
        const auto [found, inserted] = byProgram.try_emplace(program, candidate);
        if (!inserted) {
            RunningApplication& kept = found->second;
            // For the program "suite", suite.desktop beats draw.desktop whichever is listed first.
            // When both or neither bear the program's name, the smaller path wins, so the result
            // does not depend on GIO's listing order.
            const bool better = namedAfter(candidate) != namedAfter(kept)
                                    ? namedAfter(candidate)
                                    : candidate.appPath < kept.appPath;
            if (better) {
                kept = std::move(candidate);
            }
        }
    }

    std::vector<RunningApplication> result;
    std::set<std::string> seenPaths;
    for (auto& [program, app] : byProgram) {
        // The path has to be recorded before the entry is moved from, and the first entry with a
        // given path is kept.
        if (seenPaths.insert(app.appPath).second) {
            result.push_back(std::move(app));
        }
    }
    // The map is ordered by program file, so the list is sorted anew by name; the path settles
    // equal names and keeps the order stable between calls.
    std::sort(result.begin(), result.end(),
              [](const RunningApplication& a, const RunningApplication& b) {
                  return a.name != b.name ? a.name < b.name : a.appPath < b.appPath;
              });
    return result;
}

std::string GioDesktopServices::iconNameForFile(const std::string& path) {
    if (endsWith(path, ".desktop")) {
        const Owned<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(path.c_str()));
        if (app) {
            return iconText(g_app_info_get_icon(G_APP_INFO(app.get())));
        }
        // Hidden entries or ones whose program is missing still name their icon.
        const std::unique_ptr<GKeyFile, KeyFileUnref> keys(g_key_file_new());
        if (!g_key_file_load_from_file(keys.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) {
            return {};
        }
        // Takes the icon as the entry writes it, in the current locale where translated, without
        // the choice among names made by iconText. A missing key gives an empty string.
        const OwnedText icon(g_key_file_get_locale_string(
            keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ICON, nullptr, nullptr));
        return icon ? icon.get() : "";
    }
    const Owned<GFile> file(g_file_new_for_path(path.c_str()));
    // Asks for the icon of the file's content type. A file that is missing or cannot be queried
    // gives no info and so an empty name.
    const Owned<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON,
                                                  G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) {
        return {};
    }
    // The icon is borrowed from the info, which stays alive until the text has been built.
    return iconText(g_file_info_get_icon(info.get()));
}

} // namespace brindlewave
