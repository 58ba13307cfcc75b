/*
 * Manages the desktop entry that starts the application at login. install() builds the text with
 * entryText(), which passes the executable path through execArgument(), and writes it to
 * entryPath(); isInstalled() and remove() use that same path, so the file itself is the only
 * record of the setting.
 */
#include "AutostartEntry.h"

#include "AppIdentity.h"
#include "Files.h"
#include "Paths.h"

namespace brindlewave::autostart {
namespace {

// The characters the desktop entry format reserves in Exec: an argument holding one is quoted.
constexpr std::string_view reservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

} // namespace

std::filesystem::path entryPath() {
    return paths::configHome() / "autostart" / (std::string(bundleIdentifier) + ".desktop");
}

// Escapes in two passes, the reverse of how a reader undoes them. The path /opt/My $App first
// becomes "/opt/My \$App" and then "/opt/My \\$App". An empty argument becomes a pair of quotes,
// so it is not lost.
std::string execArgument(std::string_view argument) {
    std::string quoted;
    const bool needsQuotes =
        argument.empty() || argument.find_first_of(reservedCharacters) != std::string_view::npos;
    if (needsQuotes) {
        quoted += '"';
    }
    for (const char c : argument) {
        // A percent sign alone does not call for quotes: /opt/50% becomes /opt/50%%.
        if (c == '%') {
            quoted += "%%"; // a lone % starts a field code
        } else if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            quoted += '\\';
            quoted += c;
        } else {
            quoted += c;
        }
    }
    if (needsQuotes) {
        quoted += '"';
    }
    // The value's own escapes are undone before the quotes are read.
    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string entryText(std::string_view executablePath) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Brindlewave\n"
                       "GenericName=Input Remapper\n"
                       "Comment=Remap keys, mouse buttons and the wheel, and launch actions with "
                       "shortcuts\n";
    text += "Exec=" + execArgument(executablePath) + "\n";
    text += "Icon=" + std::string(bundleIdentifier) + "\n";
    text += "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text;
}

// An error while checking counts as not installed.
bool isInstalled() {
    std::error_code error;
    return std::filesystem::is_regular_file(entryPath(), error);
}

std::error_code install(std::string_view executablePath) {
    const std::filesystem::path path = entryPath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return error;
    }
    // Mode 0644 lets the owner write the entry and everyone read it.
    return files::writeFileAtomically(path, entryText(executablePath), 0644);
}

std::error_code remove() {
    std::error_code error;
    // Removing a missing file sets no error here, so repeated calls succeed.
    std::filesystem::remove(entryPath(), error);
    return error;
}

} // namespace brindlewave::autostart
