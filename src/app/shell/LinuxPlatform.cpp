#include "LinuxPlatform.h"

#include "InputServiceClient.h"
#include "ServiceInputEngine.h"
#include "ServiceOutputSink.h"
#include "linux/EvdevInputSource.h"
#include "linux/FocusWatchers.h"
#include "linux/LinuxPermissionProbe.h"
#include "linux/UinputOutputSink.h"
#include "linux/XkbWindowKeyCodes.h"
#include "viewmodels/QtMainQueue.h"

#include <filesystem>

namespace brindlewave {
namespace {

// The permission poll runs on the GUI thread: a service that takes longer to welcome us is
// looked for again at the next poll.
constexpr std::chrono::milliseconds serviceProbeTimeout{300};

InputServiceStatus serviceStatus(InputServiceClient& client) {
    using Reason = InputServiceClient::DisconnectReason;
    using State = InputServiceStatus::State;
    if (!client.isConnected()) {
        const auto last = client.lastDisconnect();
        // Another program of this user holds the service; taking it back would start a tug of
        // war, so only a new launch or a synchronisation connects again.
        if (!last || last->reason != Reason::replaced) {
            [[maybe_unused]] const auto failure = client.connect(serviceProbeTimeout);
        }
    }
    if (client.isConnected()) {
        return {State::serving, {}};
    }
    const auto last = client.lastDisconnect();
    if (!last) {
        return {State::notInstalled, {}};
    }
    switch (last->reason) {
    case Reason::noService: {
        std::error_code error;
        const bool hasSocket =
            std::filesystem::exists(InputServiceClient::defaultSocketPath, error);
        return {hasSocket ? State::notRunning : State::notInstalled, {}};
    }
    case Reason::refused:
    case Reason::versionMismatch:
        return {State::refused, last->detail};
    case Reason::replaced:
        return {State::refused, "Another program of yours is using the input service."};
    case Reason::serviceGone:
        return {State::notRunning, {}};
    }
    return {State::notRunning, {}};
}

} // namespace

AppEnvironment::Platform LinuxPlatform::make(const std::shared_ptr<DesktopServices>& desktop) {
    auto client = std::make_shared<InputServiceClient>();
    LinuxPermissionProbe::Options options;
    options.helpURI = permissionHelpURI;
    options.checkService = [client] { return serviceStatus(*client); };
    // The probe keeps a reference to the desktop services; the platform keeps them alive.
    auto probe = std::make_shared<LinuxPermissionProbe>(*desktop, options);
    AppEnvironment::Platform platform;
    if (probe->isDirectMode()) {
        auto output = std::make_shared<UinputOutputSink>();
        platform.input = std::make_shared<EvdevInputSource>(output);
        platform.output = std::move(output);
    } else {
        // The service holds the devices and runs the decision: no input source in this process.
        platform.output = std::make_shared<ServiceOutputSink>(client);
        platform.makeEngine = ServiceInputEngine::factory(client);
    }
    platform.permissionProbe = std::move(probe);
    platform.desktop = desktop;
    platform.windowKeyCodes = std::make_shared<XkbWindowKeyCodes>();
    // The session's own kind, not Qt's: under Xwayland an X11 watcher would miss native windows.
    FocusWatcherChoice focus = chooseFocusWatcher(SessionEnvironment::ofThisProcess());
    platform.focusWatcher = std::move(focus.watcher);
    platform.noFocusWatcherReason = std::move(focus.reason);
    platform.mainQueue = std::make_shared<QtMainQueue>();
    return platform;
}

} // namespace brindlewave
