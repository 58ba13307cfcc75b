#include "LinuxPlatform.h"

#include "linux/EvdevEventServices.h"
#include "linux/LinuxPermissionProbe.h"
#include "viewmodels/QtMainQueue.h"

namespace brindlewave {

AppEnvironment::Platform LinuxPlatform::make(const std::shared_ptr<DesktopServices>& desktop) {
    LinuxPermissionProbe::Options options;
    options.helpURI = permissionHelpURI;
    AppEnvironment::Platform platform;
    platform.events = std::make_shared<EvdevEventServices>();
    // The probe keeps a reference to the desktop services; the platform keeps them alive.
    platform.permissionProbe = std::make_shared<LinuxPermissionProbe>(*desktop, options);
    platform.desktop = desktop;
    platform.mainQueue = std::make_shared<QtMainQueue>();
    return platform;
}

} // namespace brindlewave
