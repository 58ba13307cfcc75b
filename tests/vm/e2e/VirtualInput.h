#pragma once

#include <chrono>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <optional>
#include <string>
#include <vector>

struct libevdev;
struct libevdev_uinput;

namespace brindlewave::vm {

using namespace std::chrono_literals;

// One input event without its timestamp.
struct InputEvent {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

std::string describe(const InputEvent& event);

// A "physical" device made through uinput: what the backend finds under /dev/input and grabs.
class VirtualDevice {
public:
    // Every letter and digit, the modifiers, Escape, the F keys and the arrows; three lights.
    static VirtualDevice keyboard(const std::string& name);
    // Relative motion, both wheels with their high-resolution axes, five buttons.
    static VirtualDevice mouse(const std::string& name);

    VirtualDevice(VirtualDevice&& other) noexcept;
    VirtualDevice& operator=(VirtualDevice&&) = delete;
    // Unplugs the device.
    ~VirtualDevice();

    const std::string& node() const { return node_; }

    // Writes the events as one frame, SYN_REPORT included.
    void frame(const std::vector<InputEvent>& events);
    void press(uint16_t code) { frame({{EV_KEY, code, 1}}); }
    void release(uint16_t code) { frame({{EV_KEY, code, 0}}); }
    void type(uint16_t code) {
        press(code);
        release(code);
    }

private:
    VirtualDevice(libevdev* prototype, const std::string& name);

    libevdev* prototype_ = nullptr;
    libevdev_uinput* device_ = nullptr;
    std::string node_;
};

// Reads one event node without grabbing it: what a client of the system, such as the compositor,
// would be given. Keeps every event it has read.
class EventReader {
public:
    explicit EventReader(const std::string& node);
    EventReader(EventReader&& other) noexcept;
    EventReader& operator=(EventReader&&) = delete;
    ~EventReader();

    bool isOpen() const { return device_ != nullptr; }
    int fd() const { return fd_; }
    const std::string& node() const { return node_; }

    // The next event other than SYN and MSC, waiting up to `timeout`.
    std::optional<InputEvent> next(std::chrono::milliseconds timeout = 2s);
    // The events of the next report, SYN and MSC left out; none when nothing complete comes in
    // time or the kernel dropped events.
    std::optional<std::vector<InputEvent>> nextReport(std::chrono::milliseconds timeout = 2s);
    ::testing::AssertionResult expectNext(uint16_t type, uint16_t code, int32_t value,
                                          std::chrono::milliseconds timeout = 2s);
    ::testing::AssertionResult expectSequence(const std::vector<InputEvent>& events,
                                              std::chrono::milliseconds timeout = 2s);
    ::testing::AssertionResult expectNothingWithin(std::chrono::milliseconds period);
    // Reads and forgets what arrives until nothing has for `quiet`.
    void drain(std::chrono::milliseconds quiet = 100ms);

    // Everything read so far, SYN and MSC left out.
    const std::vector<InputEvent>& history() const { return history_; }
    bool everSaw(uint16_t type, uint16_t code) const;
    // The kernel's view of the keys and buttons down on the device now. What is queued for this
    // reader is read into the history first: the kernel drops queued key events when asked.
    std::vector<uint16_t> keysDown();

private:
    std::string node_;
    int fd_ = -1;
    libevdev* device_ = nullptr;
    std::vector<InputEvent> history_;
};

// The event node of the first device with this name that can be opened, waiting up to `timeout`
// for it to appear.
std::optional<std::string> findEventNode(const std::string& name,
                                         std::chrono::milliseconds timeout = 2s);

// The LED_* codes lit on the device now, in order.
std::vector<uint16_t> lightsOn(const std::string& node);

// Tries to take the device's grab, and gives it back at once: false when another client holds it.
bool canGrab(const std::string& node);

} // namespace brindlewave::vm
