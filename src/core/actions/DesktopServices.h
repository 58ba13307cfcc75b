#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brindlewave {

// The desktop's application and document services. Calls may block briefly; callers run them
// off the main thread and off the tap thread.
class DesktopServices {
public:
    struct RunningApplication {
        std::string name;     // display name
        std::string appPath;  // its desktop entry (or executable) path
        std::string iconName; // icon theme name; empty when it has none
        friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
    };

    virtual ~DesktopServices() = default;

    // Launches the application (a desktop entry or an executable path), or brings it forward
    // where the desktop allows. Returns the error's description on failure.
    [[nodiscard]] virtual std::optional<std::string> openApplication(const std::string& path) = 0;
    // Opens a URI (a web address, a file:// URI …) with the desktop's default handler.
    [[nodiscard]] virtual bool openURL(const std::string& uri) = 0;
    virtual bool fileExists(const std::string& path) = 0;
    // Running programs that have a desktop entry (best effort).
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // The icon theme name for a file (an application's own icon for a desktop entry); empty when
    // there is none.
    virtual std::string iconNameForFile(const std::string& path) = 0;
};

} // namespace brindlewave
