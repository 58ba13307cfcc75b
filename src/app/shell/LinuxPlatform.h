#pragma once

// moc 6.4 cannot parse the core's headers; nothing here is for moc.
#include "environment/AppEnvironment.h"

#include <memory>

namespace brindlewave {

// The platform the application runs on: the kernel's input devices, read by this process when it
// may open them itself and otherwise by the input service, the Linux permission probe, GIO's
// desktop services and Qt's event loop as the main queue.
struct LinuxPlatform {
    // Where "Allow" sends users whose desktop cannot run the access helper: the README's section
    // on permissions on the project's public page.
    static constexpr const char* permissionHelpURI =
        "https://github.com/brindlewave/brindlewave#permissions";

    // The desktop services are shared with the windows (the rule editor opens applications
    // through them). Call on the GUI thread, once the Qt application exists.
    static AppEnvironment::Platform make(const std::shared_ptr<DesktopServices>& desktop);
};

} // namespace brindlewave
