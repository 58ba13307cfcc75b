/*
 * Splits and expands path text, finds the user's base folders from environment variables, and
 * builds file URLs. The configuration and state folders fall back to places under the home folder,
 * which itself falls back to the password database and then the current folder. The environment is
 * read on each call, so later changes to it show up.
 */
#include "Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <uriparser/Uri.h>
#include <vector>

namespace brindlewave::paths {

// The result is a view into `path` unless that consists only of slashes, which gives "/". For
// "/usr/lib//" the trailing slashes are dropped first and "lib" is returned.
std::string_view lastPathComponent(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? path : std::string_view("/");
    }
    const std::string_view trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string expandingTildeInPath(std::string_view path) {
    if (!path.starts_with('~')) {
        return std::string(path);
    }
    // "~user/x" splits into the user "user" and the rest "/x"; a lone "~" gives two empty parts
    // and so becomes the home folder.
    const std::size_t slash = path.find('/');
    const std::string_view user =
        path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash);
    std::string home;
    if (user.empty()) {
        if (const char* env = std::getenv("HOME"); env && *env) {
            home = env;
        } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
            // The entry lives in storage that a later lookup may overwrite, so the text is copied
            // at once.
            home = entry->pw_dir;
        }
    } else if (const passwd* entry = ::getpwnam(std::string(user).c_str());
               entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty()) {
        return std::string(path); // no such user: left as written
    }
    if (home.size() > 1 && home.ends_with('/')) {
        home.pop_back();
    }
    return home + std::string(rest);
}

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return std::filesystem::current_path();
}

std::filesystem::path configHome() {
    // A relative value is ignored just like an unset one.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        return xdg;
    }
    return homeFolder() / ".config";
}

std::filesystem::path stateHome() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
        return xdg;
    }
    return homeFolder() / ".local" / "state";
}

std::filesystem::path runtimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        return xdg;
    }
    // There is no fallback here, so callers must handle an empty path.
    return {};
}

std::string fileURLForPath(std::string_view absolutePath) {
    const std::string path(absolutePath);
    std::vector<char> buffer(path.size() * 3 + 8);
    if (uriUnixFilenameToUriStringA(path.c_str(), buffer.data()) != URI_SUCCESS) {
        return "file://" + path;
    }
    return std::string(buffer.data());
}

} // namespace brindlewave::paths
