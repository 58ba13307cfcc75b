#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlewave::paths {

// The last component of a file path; trailing slashes do not count, and the root stays "/".
std::string_view lastPathComponent(std::string_view path);

// A leading "~" or "~user" replaced by that user's home folder; other paths unchanged.
std::string expandingTildeInPath(std::string_view path);

// The user's home folder: HOME, else the password database's, else the working folder.
std::filesystem::path homeFolder();

// Where the user's settings live: an absolute XDG_CONFIG_HOME, else ~/.config (the base-directory
// rules ignore a relative one).
std::filesystem::path configHome();

// Where the user's programs keep state that outlives a run: an absolute XDG_STATE_HOME, else
// ~/.local/state.
std::filesystem::path stateHome();

// The session's runtime folder: an absolute XDG_RUNTIME_DIR, else none (empty).
std::filesystem::path runtimeFolder();

// "file:///…" with percent escapes, for an absolute path.
std::string fileURLForPath(std::string_view absolutePath);

} // namespace brindlewave::paths
