#include "SimulationScript.h"
#include "ToolCommand.h"
#include "linux/EvdevDevice.h"
#include "linux/EvdevTranslator.h"
#include "linux/FocusWatchers.h"
#include "linux/LinuxInputAccess.h"
#include "model/InputTrigger.h"
#include "model/ModifierMask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace brindlewave::tool {

namespace {

// The watcher's thread and the device loop both print.
std::mutex outputLock;

void printLine(const nlohmann::ordered_json& line) {
    const std::lock_guard lock(outputLock);
    std::cout << line.dump() << std::endl;
}

// Prints the focused application as it changes, where a watcher works on this desktop.
std::shared_ptr<FocusWatcher> watchFocus() {
    FocusWatcherChoice choice = chooseFocusWatcher(SessionEnvironment::ofThisProcess());
    if (choice.watcher) {
        if (const auto failure = choice.watcher->start([](const FocusReport& report) {
                if (report.isKnown) {
                    printLine(
                        {{"focus", report.application ? nlohmann::ordered_json(*report.application)
                                                      : nlohmann::ordered_json(nullptr)}});
                } else {
                    printLine({{"focusUnknown", report.reason}});
                }
            })) {
            choice.reason = *failure;
            choice.watcher = nullptr;
        }
    }
    if (!choice.watcher) {
        const std::lock_guard lock(outputLock);
        std::cerr << "focus: " << choice.reason << std::endl;
    }
    return choice.watcher;
}

// Reads every keyboard and pointing device without grabbing it, and prints what the engine would
// see of each event.
class InputMonitor final : private EvdevDevice::FrameReader, private EvdevFrameSink {
public:
    explicit InputMonitor(std::string directory)
        : directory_(std::move(directory)) {}

    int run() {
        const int changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (changes >= 0) {
            inotify_add_watch(changes, directory_.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO);
        }
        openNew();
        for (;;) {
            std::vector<pollfd> watched;
            watched.push_back({changes, POLLIN, 0});
            for (const auto& device : devices_) {
                watched.push_back({device.device->fd(), POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), -1) < 0) {
                continue;
            }
            if ((watched[0].revents & POLLIN) != 0) {
                char buffer[4096];
                while (::read(changes, buffer, sizeof buffer) > 0) {
                }
                openNew();
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0) {
                    continue;
                }
                Device& device = devices_[i - 1];
                current_ = &device;
                if (device.device->read(*this) == EvdevDevice::ReadResult::gone) {
                    device.gone = true;
                }
            }
            std::erase_if(devices_, [](const Device& device) { return device.gone; });
        }
    }

private:
    struct Device {
        std::unique_ptr<EvdevDevice> device;
        EvdevWheelState wheel;
        bool gone = false;
    };

    void openNew() {
        for (const std::string& path : EvdevDevice::eventNodes(directory_)) {
            const bool known = std::any_of(devices_.begin(), devices_.end(), [&](const Device& d) {
                return d.device->path() == path;
            });
            if (known) {
                continue;
            }
            if (std::unique_ptr<EvdevDevice> device = EvdevDevice::open(path)) {
                devices_.push_back({std::move(device), {}, false});
            }
        }
    }

    void frame(EvdevDevice&, std::span<const input_event> events) override {
        translator_.translateFrame(events, current_->wheel, *this);
    }

    void untranslated(std::span<const input_event>) override {}

    void translated(const PlatformEvent& event, std::span<const input_event>) override {
        nlohmann::ordered_json line;
        line["device"] = current_->device->name();
        line["event"] = script::encodeEvent(event);
        const std::optional<TriggerInput> input = triggerInput(event);
        if (input) {
            line["trigger"] =
                InputTrigger(*input, ModifierMask::fromCGFlags(event.flags)).displayString();
        } else {
            line["trigger"] = nullptr;
        }
        printLine(line);
    }

    // The input a rule would be triggered by: presses only, not releases or repeats.
    std::optional<TriggerInput> triggerInput(const PlatformEvent& event) {
        const auto keyCode = static_cast<uint16_t>(event.field(EventField::keyboardEventKeycode));
        switch (event.type) {
        case EventType::keyDown:
            if (event.field(EventField::keyboardEventAutorepeat) != 0) {
                return std::nullopt;
            }
            return TriggerInput::key(keyCode);
        case EventType::flagsChanged: {
            const bool wasDown = modifiersDown_.contains(keyCode);
            if (wasDown) {
                modifiersDown_.erase(keyCode);
                return std::nullopt;
            }
            modifiersDown_.insert(keyCode);
            return TriggerInput::key(keyCode);
        }
        case EventType::leftMouseDown:
            return TriggerInput::mouseButton(0);
        case EventType::rightMouseDown:
            return TriggerInput::mouseButton(1);
        case EventType::otherMouseDown:
            return TriggerInput::mouseButton(
                static_cast<int32_t>(event.field(EventField::mouseEventButtonNumber)));
        case EventType::scrollWheel: {
            const int64_t vertical = event.field(EventField::scrollWheelEventDeltaAxis1);
            const int64_t horizontal = event.field(EventField::scrollWheelEventDeltaAxis2);
            if (vertical == 0 && horizontal == 0) {
                return std::nullopt;
            }
            if (std::llabs(vertical) < std::llabs(horizontal)) {
                return TriggerInput::scrollWheel(horizontal > 0 ? ScrollDirection::left
                                                                : ScrollDirection::right);
            }
            return TriggerInput::scrollWheel(vertical > 0 ? ScrollDirection::up
                                                          : ScrollDirection::down);
        }
        default:
            return std::nullopt;
        }
    }

    std::string directory_;
    std::vector<Device> devices_;
    Device* current_ = nullptr;
    EvdevTranslator translator_;
    std::set<uint16_t> modifiersDown_;
};

} // namespace

int runMonitor(std::span<const std::string_view> arguments) {
    const auto parsed = parseArguments(arguments, {symbolsFlag}, {});
    if (!parsed || !parsed->operands.empty()) {
        return usageError(monitorUsage);
    }
    applyKeyNameStyle(*parsed);
    if (!LinuxInputAccess::canReadInputDevices()) {
        // It reads the devices itself, as evtest does; the input service never hands out keys.
        return inputError("cannot read the input devices under /dev/input: run it as root or "
                          "as a member of the input group");
    }
    const std::shared_ptr<FocusWatcher> focus = watchFocus();
    InputMonitor monitor(LinuxInputAccess::defaultInputDirectory);
    return monitor.run();
}

} // namespace brindlewave::tool
