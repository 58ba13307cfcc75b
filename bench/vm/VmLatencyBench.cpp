// Latency of the Linux backend on a real kernel, run as root inside the test VM: from a key
// written into a "physical" uinput keyboard to its event read from the output device, for
// Brindlewave (the whole core deciding, in the application's process and in the input service)
// and for a minimal forwarder that copies the grabbed device to a plain uinput device, measured
// in the same run. Emulation inflates every figure; the ratio is what carries over.
#include "ServiceInputEngine.h"
#include "ServiceOutputSink.h"
#include "app/AppEnvironment.h"
#include "linux/EvdevInputSource.h"
#include "linux/UinputOutputSink.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "support/DrainedMainQueue.h"
#include "support/Uuid.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brindlewave::AppEnvironment;

constexpr int warmUpEvents = 200;
constexpr int measuredEvents = 4000;

// A uinput keyboard with the keys the measurement uses.
class Keyboard {
public:
    explicit Keyboard(const char* name) {
        libevdev* prototype = libevdev_new();
        libevdev_set_name(prototype, name);
        libevdev_set_id_bustype(prototype, BUS_USB);
        for (unsigned code = KEY_ESC; code <= KEY_F12; ++code) {
            libevdev_enable_event_code(prototype, EV_KEY, code, nullptr);
        }
        const int error =
            libevdev_uinput_create_from_device(prototype, LIBEVDEV_UINPUT_OPEN_MANAGED, &device_);
        libevdev_free(prototype);
        if (error != 0) {
            throw std::runtime_error(std::string("cannot create ") + name);
        }
        const auto deadline = Clock::now() + 2s;
        while (!std::filesystem::exists(node()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    ~Keyboard() { libevdev_uinput_destroy(device_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    std::string node() const {
        const char* node = libevdev_uinput_get_devnode(device_);
        return node ? node : "";
    }
    int fd() const { return libevdev_uinput_get_fd(device_); }
    void key(unsigned code, int value) {
        libevdev_uinput_write_event(device_, EV_KEY, code, value);
        libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
    }

private:
    libevdev_uinput* device_ = nullptr;
};

int openNode(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + node);
    }
    return fd;
}

std::optional<std::string> findNode(const std::string& name) {
    const auto deadline = Clock::now() + 3s;
    do {
        for (const auto& entry : std::filesystem::directory_iterator("/dev/input")) {
            if (!entry.path().filename().string().starts_with("event")) {
                continue;
            }
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            char text[256] = {};
            const bool matches =
                ::ioctl(fd, EVIOCGNAME(sizeof text - 1), text) >= 0 && name == text;
            ::close(fd);
            if (matches) {
                return entry.path().string();
            }
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// Blocks until the key event arrives on `fd`; false after a second without it.
bool awaitKey(int fd, unsigned code, int value) {
    input_event events[64];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            return false;
        }
        const ssize_t length = ::read(fd, events, sizeof events);
        if (length <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < length / static_cast<ssize_t>(sizeof(input_event)); ++i) {
            if (events[i].type == EV_KEY && events[i].code == code && events[i].value == value) {
                return true;
            }
        }
    }
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
};

// Alternates presses and releases (the input core drops a repeated value) and times each from
// the write to its arrival. `between` runs after each event, untimed.
template <typename Between>
Figures measure(Keyboard& physical, unsigned inCode, int outputFd, unsigned outCode,
                Between between) {
    std::vector<double> samples;
    samples.reserve(measuredEvents);
    for (int i = 0; i < warmUpEvents + measuredEvents; ++i) {
        const int value = i % 2 == 0 ? 1 : 0;
        const auto start = Clock::now();
        physical.key(inCode, value);
        if (!awaitKey(outputFd, outCode, value)) {
            throw std::runtime_error("event " + std::to_string(i) + " never came out");
        }
        const auto elapsed = Clock::now() - start;
        if (i >= warmUpEvents) {
            samples.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        }
        between();
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[std::min(samples.size() - 1,
                                static_cast<std::size_t>(share * samples.size()))];
    };
    return {at(0.50), at(0.99)};
}

// Copies what the grabbed device gives to the plain uinput device until `stop` is readable.
void forward(int input, int output, int stop) {
    input_event events[64];
    for (;;) {
        pollfd ready[2] = {{input, POLLIN, 0}, {stop, POLLIN, 0}};
        ::poll(ready, 2, -1);
        if (ready[1].revents != 0) {
            return;
        }
        const ssize_t length = ::read(input, events, sizeof events);
        if (length > 0 && ::write(output, events, length) != length) {
            return;
        }
    }
}

// Reads the grabbed device and writes what it read to a plain uinput device, nothing else: on a
// thread of this process, or in a process of its own, as a service is, so that every event
// crosses between processes twice, which emulation makes dear.
Figures measureForwarder(bool inOwnProcess) {
    Keyboard physical("Bench physical keyboard");
    Keyboard forwarded("Bench forwarded keyboard");
    const int input = openNode(physical.node());
    if (::ioctl(input, EVIOCGRAB, 1) != 0) {
        throw std::runtime_error("cannot grab the physical keyboard");
    }
    const int output = openNode(forwarded.node());
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    std::optional<std::thread> thread;
    pid_t process = -1;
    if (inOwnProcess) {
        process = ::fork();
        if (process == 0) {
            forward(input, forwarded.fd(), stop);
            ::_exit(0);
        }
        // The grab belongs to the open file, which the child shares.
    } else {
        thread.emplace([&] { forward(input, forwarded.fd(), stop); });
    }
    const Figures figures = measure(physical, KEY_A, output, KEY_A, [] {});
    const uint64_t one = 1;
    std::ignore = ::write(stop, &one, sizeof one);
    if (thread) {
        thread->join();
    } else {
        ::waitpid(process, nullptr, 0);
    }
    ::close(stop);
    ::close(output);
    ::close(input);
    return figures;
}

class NoDesktop final : public brindlewave::DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return true; }
    bool fileExists(const std::string&) override { return false; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::string iconNameForFile(const std::string&) override { return {}; }
};

struct BrindlewaveFigures {
    Figures passThrough;
    Figures remap;
};

// The core composed on the real backend as the application does, with one rule, A to B: C
// passes through the decision, A is remapped.
BrindlewaveFigures measureBrindlewave() {
    using namespace brindlewave;
    Keyboard physical("Bench physical keyboard");
    char folderPattern[] = "/tmp/vm-bench-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    const std::filesystem::path folder = folderPattern;
    std::ofstream(folder / "rules.json")
        << R"({"version": 1, "isEngineEnabled": true, "rules": []})";

    auto output = std::make_shared<UinputOutputSink>();
    auto mainQueue = std::make_shared<DrainedMainQueue>();
    AppEnvironment::Platform platform;
    platform.input = std::make_shared<EvdevInputSource>(output);
    platform.output = output;
    platform.permissionProbe = std::make_shared<SimulatedPermissionProbe>(true, true);
    platform.desktop = std::make_shared<NoDesktop>();
    platform.mainQueue = mainQueue;
    platform.rulesFile = folder / "rules.json";
    auto environment = AppEnvironment::create(std::move(platform));
    environment->ruleStore().addRule(MappingRule{Uuid::random(),
                                                 "",
                                                 true,
                                                 InputTrigger(TriggerInput::key(0), {}),
                                                 {MappingAction::RemapKey{11, {}}},
                                                 false,
                                                 Date{}});
    // The engine takes the rule on a later main-loop turn; until then it stands by.
    const auto isActive = [&] { return environment->engine().lastStatusMessage() == "Active"; };
    const auto deadline = Clock::now() + 3s;
    while (mainQueue->drain(), !isActive() && Clock::now() < deadline) {
        mainQueue->waitForWork(20ms);
    }
    if (!isActive()) {
        throw std::runtime_error("the engine did not start: " +
                                 environment->engine().lastStatusMessage());
    }
    // The output device is made on first use.
    if (!output->isAvailable()) {
        throw std::runtime_error("the output device cannot be made");
    }
    const std::optional<std::string> node = findNode("Brindlewave virtual input");
    if (!node) {
        throw std::runtime_error("no output device");
    }
    const int outputFd = openNode(*node);
    // Until the grab is in place the key reaches the system directly, not the output.
    const auto grabDeadline = Clock::now() + 3s;
    bool grabbed = false;
    while (!grabbed && Clock::now() < grabDeadline) {
        physical.key(KEY_F12, 1);
        physical.key(KEY_F12, 0);
        grabbed = awaitKey(outputFd, KEY_F12, 0);
    }
    if (!grabbed) {
        throw std::runtime_error("the physical keyboard was never grabbed");
    }

    const auto pump = [&] {
        environment->engine().flushRemapLog();
        mainQueue->drain();
    };
    BrindlewaveFigures figures;
    figures.passThrough = measure(physical, KEY_C, outputFd, KEY_C, pump);
    figures.remap = measure(physical, KEY_A, outputFd, KEY_B, pump);

    ::close(outputFd);
    environment->engine().stop();
    mainQueue->drain();
    environment->ruleStore().waitForPendingWrites();
    environment.reset();
    mainQueue->drain();
    output.reset();
    std::filesystem::remove_all(folder);
    return figures;
}

// Counts what the service reports, as the application's reports would take them.
class CountingReports final : public brindlewave::EngineReports {
public:
    void quickActionFired(std::shared_ptr<const brindlewave::MappingRule>) override { ++count; }
    void remapPerformed(std::shared_ptr<const brindlewave::MappingRule>) override { ++count; }
    void flush() override {}
    std::atomic<uint64_t> count{0};
};

// brindlewave-inputd listening on a socket of its own, serving root: the benchmark is its client.
class ServiceDaemon {
public:
    ServiceDaemon(const std::string& program, const std::filesystem::path& folder)
        : socketPath_((folder / "input.socket").string()) {
        const std::string configPath = (folder / "inputd.conf").string();
        std::ofstream(configPath) << "allowed-users = 0\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), program.c_str(), "--listen", socketPath_.c_str(), "--config",
                    configPath.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            throw std::runtime_error("cannot start " + program);
        }
    }
    ~ServiceDaemon() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ServiceDaemon(const ServiceDaemon&) = delete;
    ServiceDaemon& operator=(const ServiceDaemon&) = delete;

    const std::string& socketPath() const { return socketPath_; }

private:
    std::string socketPath_;
    pid_t pid_ = -1;
};

// The same rule, decided by the input service in its own process, with the application's client
// connected and holding the rules as the application does.
BrindlewaveFigures measureThroughService(const std::string& program) {
    using namespace brindlewave;
    Keyboard physical("Bench physical keyboard");
    char folderPattern[] = "/tmp/vm-bench-service-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    const std::filesystem::path folder = folderPattern;
    BrindlewaveFigures figures;
    {
        ServiceDaemon daemon(program, folder);
        auto client = std::make_shared<InputServiceClient>(daemon.socketPath());
        auto posting = std::make_shared<ServiceOutputSink>(client);
        auto reports = std::make_shared<CountingReports>();
        auto mainQueue = std::make_shared<DrainedMainQueue>();
        const MappingRule aToB{Uuid::random(),
                               "",
                               true,
                               InputTrigger(TriggerInput::key(0), {}),
                               {MappingAction::RemapKey{11, {}}},
                               false,
                               Date{}};
        auto snapshotBox =
            std::make_shared<RuleSnapshotBox>(RuleSnapshot::build({aToB}, true).snapshot);
        auto engine = ServiceInputEngine::create(client, snapshotBox, reports, mainQueue);
        // The service binds its socket a moment after it starts.
        const auto isActive = [&] { return engine->lastStatusMessage() == "Active"; };
        const auto deadline = Clock::now() + 5s;
        while (mainQueue->drain(), !isActive() && Clock::now() < deadline) {
            if (!client->isConnected()) {
                engine->syncWithRules();
            }
            mainQueue->waitForWork(20ms);
        }
        if (!isActive()) {
            throw std::runtime_error("the service did not start: " + engine->lastStatusMessage());
        }
        // The service makes its output device on the first post; a release of a key that is up
        // shows nothing.
        PlatformEvent release;
        release.type = EventType::keyUp;
        release.setField(EventField::keyboardEventKeycode, 8);
        posting->post(release);
        const std::optional<std::string> node = findNode("Brindlewave virtual input");
        if (!node) {
            throw std::runtime_error("the service made no output device");
        }
        const int output = openNode(*node);
        const auto grabDeadline = Clock::now() + 3s;
        bool grabbed = false;
        while (!grabbed && Clock::now() < grabDeadline) {
            physical.key(KEY_F12, 1);
            physical.key(KEY_F12, 0);
            grabbed = awaitKey(output, KEY_F12, 0);
        }
        if (!grabbed) {
            throw std::runtime_error("the service never grabbed the physical keyboard");
        }
        const auto pump = [&] { mainQueue->drain(); };
        figures.passThrough = measure(physical, KEY_C, output, KEY_C, pump);
        figures.remap = measure(physical, KEY_A, output, KEY_B, pump);
        ::close(output);
        engine->stop();
        mainQueue->drain();
    }
    std::filesystem::remove_all(folder);
    return figures;
}

void printResult(const char* name, const Figures& figures, const Figures& floor,
                 const char* floorName) {
    std::printf("RESULT %s: p50 %.1f us, p99 %.1f us; %s p50 %.1f us, p99 %.1f us; p50 ratio "
                "%.2f\n",
                name, figures.p50, figures.p99, floorName, floor.p50, floor.p99,
                figures.p50 / floor.p50);
}

} // namespace

int main() {
    try {
        // Set where the VM holds the input service's executable; without it, only the
        // application's own process is measured.
        const char* serviceProgram = std::getenv("BRINDLEWAVE_INPUTD");
        const Figures forwarder = measureForwarder(false);
        const Figures processForwarder = measureForwarder(true);
        const BrindlewaveFigures brindlewave = measureBrindlewave();
        std::optional<BrindlewaveFigures> service;
        if (serviceProgram != nullptr) {
            service = measureThroughService(serviceProgram);
        }
        std::printf("Key latency in the VM, microseconds, %d events each (presses and releases "
                    "alternating)\n",
                    measuredEvents);
        std::printf("%-36s %10s %10s\n", "", "p50", "p99");
        std::printf("%-36s %10.1f %10.1f\n", "minimal forwarder", forwarder.p50, forwarder.p99);
        std::printf("%-36s %10.1f %10.1f\n", "minimal forwarder, own process", processForwarder.p50,
                    processForwarder.p99);
        std::printf("%-36s %10.1f %10.1f\n", "Brindlewave, pass-through",
                    brindlewave.passThrough.p50, brindlewave.passThrough.p99);
        std::printf("%-36s %10.1f %10.1f\n", "Brindlewave, remapped key", brindlewave.remap.p50,
                    brindlewave.remap.p99);
        if (service) {
            std::printf("%-36s %10.1f %10.1f\n", "input service, pass-through",
                        service->passThrough.p50, service->passThrough.p99);
            std::printf("%-36s %10.1f %10.1f\n", "input service, remapped key", service->remap.p50,
                        service->remap.p99);
        }
        std::printf("Target: p50 at most 1.3 times the minimal forwarder's.\n");
        printResult("in-process pass-through", brindlewave.passThrough, forwarder,
                    "minimal forwarder");
        printResult("in-process remapped key", brindlewave.remap, forwarder, "minimal forwarder");
        if (service) {
            printResult("input service pass-through", service->passThrough, forwarder,
                        "minimal forwarder");
            printResult("input service remapped key", service->remap, forwarder,
                        "minimal forwarder");
            printResult("input service pass-through", service->passThrough, processForwarder,
                        "minimal forwarder in its own process");
            printResult("input service remapped key", service->remap, processForwarder,
                        "minimal forwarder in its own process");
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vm_latency_bench: %s\n", error.what());
        return 1;
    }
}
