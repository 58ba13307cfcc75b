#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlewave::autostart {

// The XDG autostart entry that starts the application at login:
// $XDG_CONFIG_HOME/autostart/org.brindlewave.Brindlewave.desktop.
std::filesystem::path entryPath();

// The entry's text: the application's own desktop entry, started by `executablePath`.
std::string entryText(std::string_view executablePath);

// One argument of an Exec key: as it is when plain, else double-quoted with `"`, `` ` ``, `$` and
// `\` escaped; `%` doubled; then the string escapes of a key's value (so a backslash is four).
std::string execArgument(std::string_view argument);

bool isInstalled();
// Writes the entry atomically, creating the folder; replaces an entry already there.
[[nodiscard]] std::error_code install(std::string_view executablePath);
// Removes the entry; no entry is not an error.
[[nodiscard]] std::error_code remove();

} // namespace brindlewave::autostart
