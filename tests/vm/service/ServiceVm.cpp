/*
 * Runs the input service as a real process and checks it from the outside, through its process
 * status, its log and the input devices it makes. A global environment first verifies the machine,
 * writes the configuration and sets device permissions; after that each test builds its own
 * virtual keyboard. Starting goes in a fixed order: service, then application, then the output
 * device, which is looked up only once the application reports an active status. Device nodes that
 * appear after the global set-up must be given to the input group one by one.
 */
#include "ServiceVm.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewave::vm {
namespace {

// Set by the vm.service test to where the VM holds the service's executable.
constexpr const char* programVariable = "BRINDLEWAVE_INPUTD";

std::string program() {
    const char* path = std::getenv(programVariable);
    // Constructing std::string from a null pointer is undefined, so an unset variable becomes an
    // empty string, which SetUp rejects.
    return path ? path : "";
}

// The VM as a system with udev and an administrator's configuration would leave it.
class ServiceVmEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // Guards a host: the set-up below changes device permissions.
        ASSERT_FALSE(program().empty())
            << programVariable << " is not set: this suite runs inside the test VM (ctest -R "
            << "vm.service)";
        ASSERT_EQ(::geteuid(), 0u);
        ASSERT_EQ(::access(program().c_str(), X_OK), 0) << program();
        ASSERT_NE(::getpwnam(serviceUserName), nullptr) << "no user " << serviceUserName;
        ASSERT_NE(::getgrnam("input"), nullptr) << "no group input";

        std::filesystem::create_directories("/run/brindlewave");
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before chmod runs.
        std::ofstream(serviceConfigPath) << "# The one user of the VM who may use the service.\n"
                                         << "allowed-users = alice\n";
        ::chmod(serviceConfigPath, 0644);
        giveToInputGroup("/dev/uinput");
        for (const std::string& node : eventNodes()) {
            giveToInputGroup(node);
        }
    }
};

// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the object, so it must not be deleted here.
[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ServiceVmEnvironment);

} // namespace

Account serviceAccount() {
    const passwd* entry = ::getpwnam(serviceUserName);
    // The fallback is uid 0, which is root, so callers rely on SetUp having found the user.
    return entry ? Account{entry->pw_uid, entry->pw_gid} : Account{};
}

gid_t inputGroup() {
    const group* entry = ::getgrnam("input");
    return entry ? entry->gr_gid : 0;
}

void giveToInputGroup(const std::string& node) {
    EXPECT_EQ(::chown(node.c_str(), 0, inputGroup()), 0) << node;
    EXPECT_EQ(::chmod(node.c_str(), 0660), 0) << node;
}

std::vector<std::string> eventNodes() {
    std::vector<std::string> nodes;
    std::error_code error;
    // With the error code overload, an unreadable directory gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
        if (entry.path().filename().string().starts_with("event")) {
            nodes.push_back(entry.path().string());
        }
    }
    // The order is by text, not number: event10 comes before event2.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

ServiceVmTest::ServiceVmTest()
    : keyboard(VirtualDevice::keyboard("VM test keyboard"))
    , keyboardDirect(keyboard.node()) {
    giveToInputGroup(keyboard.node());
}

void ServiceVmTest::TearDown() {
    if (HasFailure()) {
        if (app) {
            std::cerr << "The application said:" << app->transcript() << "\n";
        }
        if (service) {
            std::cerr << "The service logged:\n" << service->log() << "\n";
        }
    }
    app.reset();
    output.reset();
    service.reset();
}

void ServiceVmTest::startService() {
    service.emplace(program(), serviceSocketPath, serviceConfigPath, serviceUserName);
    const Account account = serviceAccount();
    ASSERT_TRUE(service->waitUntilRunningAs(account.uid)) << service->log();
    const std::string gid = std::to_string(account.gid);
    // Linux lists four ids here: real, effective, saved and filesystem. All must match, or the
    // process could switch back to its former group.
    EXPECT_EQ(service->statusField("Gid"), (std::vector<std::string>{gid, gid, gid, gid}));
    const std::vector<std::string> groups = service->statusField("Groups");
    EXPECT_NE(std::find(groups.begin(), groups.end(), std::to_string(inputGroup())), groups.end());
    EXPECT_EQ(service->statusField("CapEff"), std::vector<std::string>{"0000000000000000"});
}

std::unique_ptr<ApplicationProcess>
ServiceVmTest::startApplication(uid_t uid, std::vector<MappingRule> rules) {
    return std::make_unique<ApplicationProcess>(uid, serviceSocketPath, std::move(rules));
}

void ServiceVmTest::start(std::vector<MappingRule> rules) {
    // A fatal assertion only returns from the function it is in, so without this wrapper start
    // would carry on after a failed startService.
    ASSERT_NO_FATAL_FAILURE(startService());
    app = startApplication(allowedUid, std::move(rules));
    ASSERT_TRUE(app->await("status 1 Active")) << app->transcript();
    const std::optional<std::string> node = findEventNode(outputDeviceName);
    ASSERT_TRUE(node) << "the service made no output device";
    giveToInputGroup(*node);
    output.emplace(*node);
    ASSERT_TRUE(output->isOpen());
    output->drain(50ms);
    ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));
}

} // namespace brindlewave::vm
