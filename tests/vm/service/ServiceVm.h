#pragma once

#include "ApplicationProcess.h"
#include "ServiceProcess.h"
#include "VirtualInput.h"
#include "VmEngine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindlewave::vm {

inline constexpr const char* serviceSocketPath = "/run/brindlewave/input.socket";
inline constexpr const char* serviceConfigPath = "/run/brindlewave/inputd.conf";
inline constexpr const char* serviceUserName = "brindlewave-input";
// The VM's users (tests/vm/service/etc): the configuration allows only the first.
inline constexpr uid_t allowedUid = 1000;
inline constexpr uid_t otherUid = 1001;

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};
Account serviceAccount();
gid_t inputGroup();

// root:input 0660, as udev's rules leave every input node and /dev/uinput.
void giveToInputGroup(const std::string& node);
// Every /dev/input/event* node.
std::vector<std::string> eventNodes();

// The service started by root with a configuration that allows user 1000, a physical keyboard
// with a reader that sees what reaches the system directly, and clients of the application run
// by other users.
class ServiceVmTest : public ::testing::Test {
protected:
    ServiceVmTest();
    void TearDown() override;

    // Starts the service and checks it became its own user, in the input group.
    void startService();
    std::unique_ptr<ApplicationProcess> startApplication(uid_t uid, std::vector<MappingRule> rules);
    // The service, an application of the allowed user with `rules`, and the service's output
    // device open once the keyboard is grabbed.
    void start(std::vector<MappingRule> rules);

    VirtualDevice keyboard;
    EventReader keyboardDirect;
    std::optional<ServiceProcess> service;
    std::unique_ptr<ApplicationProcess> app;
    std::optional<EventReader> output;
};

} // namespace brindlewave::vm
