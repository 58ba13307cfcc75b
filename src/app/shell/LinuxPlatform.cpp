#include "LinuxPlatform.h"

#include "InputServiceClient.h"
#include "ServiceInputEngine.h"
#include "ServicePostingEvents.h"
#include "linux/EvdevEventServices.h"
#include "linux/LinuxPermissionProbe.h"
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
        platform.events = std::make_shared<EvdevEventServices>();
    } else {
        platform.events = std::make_shared<ServicePostingEvents>(client);
        platform.makeEngine = ServiceInputEngine::factory(client);
    }
    platform.permissionProbe = std::move(probe);
    platform.desktop = desktop;
    platform.mainQueue = std::make_shared<QtMainQueue>();
    return platform;
}

} // namespace brindlewave
