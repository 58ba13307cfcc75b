#pragma once

#include "actions/DesktopServices.h"

namespace brindlewave {

// Desktop services over GIO. Applications are desktop entries (launched through
// GDesktopAppInfo, so D-Bus activatable entries are activated over the bus) or executable files
// (started directly, no shell). Bringing a running application forward is left to the
// application: launching it again makes single-instance programs (GApplication, D-Bus activated
// ones, most browsers and editors) raise their existing window; others start a new instance.
// URIs open with the handler the desktop's mimeapps rules name. Launched programs start with an
// empty signal mask and default signal dispositions, and are not our children once started.
class GioDesktopServices final : public DesktopServices {
public:
    [[nodiscard]] std::optional<std::string> openApplication(const std::string& path) override;
    [[nodiscard]] bool openURL(const std::string& uri) override;
    bool fileExists(const std::string& path) override;
    // Desktop entries shown in menus whose program is running under this user, matched by the
    // resolved program file against /proc/<pid>/exe. Entries that start an interpreter or a
    // launcher (sh, env, python3 …) cannot be matched that way and are left out.
    std::vector<RunningApplication> runningApplications() override;
    // A desktop entry's Icon; for other files the generic icon of their content type
    // ("text-x-generic"), which every theme has.
    std::string iconNameForFile(const std::string& path) override;
};

} // namespace brindlewave
