/*
 * Plays both ends of the kernel's input system for tests: devices are created and driven through
 * uinput, and event nodes are read back through libevdev. A VirtualDevice turns a description of
 * its keys and axes into a kernel device, and its node path is what an EventReader opens. The
 * reader never blocks in a read; it takes what is queued, then sleeps in poll until more comes or
 * a deadline passes. Events returned by next or gathered by nextReport also enter history_, which
 * everSaw searches. The free functions open a node by path for one question and close it again.
 */
#include "VirtualInput.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::vm {

using Clock = std::chrono::steady_clock;

// A null name would be undefined behaviour in std::string, so an unknown type prints as "?" and an
// unknown code as its number. A press of KEY_A reads "EV_KEY KEY_A 1".
std::string describe(const InputEvent& event) {
    const char* type = libevdev_event_type_get_name(event.type);
    const char* code = libevdev_event_code_get_name(event.type, event.code);
    return std::string(type ? type : "?") + " " +
           (code ? std::string(code) : std::to_string(event.code)) + " " +
           std::to_string(event.value);
}

// The kernel discards events whose code was not enabled on the device, so a test can send only the
// codes listed here; a new key must be added before it is used. The constructor takes over the
// prototype and frees it even when it throws.
VirtualDevice VirtualDevice::keyboard(const std::string& name) {
    libevdev* prototype = libevdev_new();
    for (unsigned code : {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                          KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                          KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z}) {
        libevdev_enable_event_code(prototype, EV_KEY, code, nullptr);
    }
    // The digit codes are consecutive with zero last: KEY_1 is 2 and KEY_0 is 11, which gives ten
    // keys.
    for (unsigned code = KEY_1; code <= KEY_0; ++code) {
        libevdev_enable_event_code(prototype, EV_KEY, code, nullptr);
    }
    // Only F1 to F10 are consecutive (59 to 68). F11 and F12 are 87 and 88, so they stand in the
    // list below.
    for (unsigned code = KEY_F1; code <= KEY_F10; ++code) {
        libevdev_enable_event_code(prototype, EV_KEY, code, nullptr);
    }
    for (unsigned code : {KEY_F11,        KEY_F12,       KEY_ESC,      KEY_ENTER,     KEY_SPACE,
                          KEY_TAB,        KEY_BACKSPACE, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT,
                          KEY_RIGHTSHIFT, KEY_LEFTALT,   KEY_RIGHTALT, KEY_LEFTMETA,  KEY_RIGHTMETA,
                          KEY_CAPSLOCK,   KEY_UP,        KEY_DOWN,     KEY_LEFT,      KEY_RIGHT}) {
        libevdev_enable_event_code(prototype, EV_KEY, code, nullptr);
    }
    // With lights enabled, a client can switch them by writing EV_LED events to the node, and
    // lightsOn can read the result.
    for (unsigned code : {LED_NUML, LED_CAPSL, LED_SCROLLL}) {
        libevdev_enable_event_code(prototype, EV_LED, code, nullptr);
    }
    return VirtualDevice(prototype, name);
}

VirtualDevice VirtualDevice::mouse(const std::string& name) {
    libevdev* prototype = libevdev_new();
    for (unsigned code :
         {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
        libevdev_enable_event_code(prototype, EV_REL, code, nullptr);
    }
    for (unsigned code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA}) {
        libevdev_enable_event_code(prototype, EV_KEY, code, nullptr);
    }
    return VirtualDevice(prototype, name);
}

// In the managed mode libevdev opens the uinput file itself and closes it when the device is
// destroyed, so no descriptor is kept here.
VirtualDevice::VirtualDevice(libevdev* prototype, const std::string& name)
    : prototype_(prototype) {
    libevdev_set_name(prototype_, name.c_str());
    libevdev_set_id_bustype(prototype_, BUS_USB);
    const int error =
        libevdev_uinput_create_from_device(prototype_, LIBEVDEV_UINPUT_OPEN_MANAGED, &device_);
    if (error != 0) {
        // A constructor that throws gets no destructor call, so the prototype has to be freed
        // here.
        libevdev_free(prototype_);
        throw std::runtime_error("cannot create the uinput device " + name + ": " +
                                 std::to_string(error));
    }
    const char* node = libevdev_uinput_get_devnode(device_);
    node_ = node ? node : "";
    // devtmpfs makes the node a moment after the device exists.
    const auto deadline = Clock::now() + 2s;
    // The wait is bounded and its end is no error: if the node is still absent after two seconds,
    // construction succeeds and a reader of it reports isOpen() as false. An empty path skips the
    // wait.
    while (!node_.empty() && !std::filesystem::exists(node_) && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
}

// The source is left with null pointers, so its destructor does nothing and the kernel device is
// unplugged once, by the final owner.
VirtualDevice::VirtualDevice(VirtualDevice&& other) noexcept
    : prototype_(std::exchange(other.prototype_, nullptr))
    , device_(std::exchange(other.device_, nullptr))
    , node_(std::move(other.node_)) {}

VirtualDevice::~VirtualDevice() {
    if (device_ != nullptr) {
        libevdev_uinput_destroy(device_);
    }
    if (prototype_ != nullptr) {
        libevdev_free(prototype_);
    }
}

// SYN_REPORT ends the report and is what wakes waiting readers. The kernel passes on a press or
// release only if it changes the key's state, so pressing a key twice without a release shows
// readers one press.
void VirtualDevice::frame(const std::vector<InputEvent>& events) {
    for (const InputEvent& event : events) {
        libevdev_uinput_write_event(device_, event.type, event.code, event.value);
    }
    libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
}

// Failure is not thrown: device_ stays null, isOpen() is false and the read methods return
// nothing. The descriptor may still be open then, and the destructor closes it.
EventReader::EventReader(const std::string& node)
    : node_(node) {
    fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0 && libevdev_new_from_fd(fd_, &device_) != 0) {
        device_ = nullptr;
    }
}

EventReader::EventReader(EventReader&& other) noexcept
    : node_(std::move(other.node_))
    , fd_(std::exchange(other.fd_, -1))
    , device_(std::exchange(other.device_, nullptr))
    , history_(std::move(other.history_)) {}

// libevdev does not own the descriptor it was given, so both are released here.
EventReader::~EventReader() {
    if (device_ != nullptr) {
        libevdev_free(device_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The deadline is fixed once, so skipped events do not lengthen the wait. It is checked only when
// the queue is empty, which lets a zero timeout still return an event that is already queued.
std::optional<InputEvent> EventReader::next(std::chrono::milliseconds timeout) {
    if (device_ == nullptr) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        input_event event{};
        int status = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (status == LIBEVDEV_READ_STATUS_SYNC) {
            // The reader fell behind; what the kernel dropped cannot be checked.
            ADD_FAILURE() << "events were dropped on " << node_;
            // Reading in sync mode until it ends brings libevdev back in step with the device. The
            // events it makes up for this are discarded and do not enter the history.
            while (status == LIBEVDEV_READ_STATUS_SYNC) {
                status = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_SYNC, &event);
            }
            continue;
        }
        if (status == LIBEVDEV_READ_STATUS_SUCCESS) {
            if (event.type == EV_SYN || event.type == EV_MSC) {
                continue;
            }
            const InputEvent read{event.type, event.code, event.value};
            history_.push_back(read);
            return read;
        }
        if (status != -EAGAIN) {
            return std::nullopt;
        }
        // Rounding up keeps a remainder such as 0.4 ms from becoming zero, which would give up
        // before the deadline; it becomes a poll of 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
}

// Reading starts wherever the last call stopped. After next() has returned a lone key press, its
// SYN_REPORT is still queued, so this returns an empty report, which differs from nullopt. Events
// of a report that does not complete in time are not returned, but stay in the history.
std::optional<std::vector<InputEvent>> EventReader::nextReport(std::chrono::milliseconds timeout) {
    std::vector<InputEvent> report;
    const auto deadline = Clock::now() + timeout;
    while (device_ != nullptr) {
        input_event event{};
        const int status = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (status == LIBEVDEV_READ_STATUS_SUCCESS) {
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                return report;
            }
            if (event.type != EV_SYN && event.type != EV_MSC) {
                report.push_back({event.type, event.code, event.value});
                history_.push_back(report.back());
            }
            continue;
        }
        // The sync status is not -EAGAIN either, so dropped events end here, without the test
        // failure that next() records.
        if (status != -EAGAIN) {
            // Dropped or gone: the reports can no longer be told apart.
            return std::nullopt;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    return std::nullopt;
}

// Bit n of the mask stands for LED code n: with only Caps Lock lit the mask is 2 and the result is
// {LED_CAPSL}, which is 1. A node that cannot be opened or asked gives an empty list, the same as
// no lights.
std::vector<uint16_t> lightsOn(const std::string& node) {
    std::vector<uint16_t> on;
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned long bits[1] = {};
    if (fd >= 0 && ioctl(fd, EVIOCGLED(sizeof bits), bits) >= 0) {
        for (uint16_t code = 0; code < 8 * sizeof bits[0]; ++code) {
            if ((bits[0] >> code) & 1u) {
                on.push_back(code);
            }
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return on;
}

::testing::AssertionResult EventReader::expectNext(uint16_t type, uint16_t code, int32_t value,
                                                   std::chrono::milliseconds timeout) {
    const InputEvent expected{type, code, value};
    const std::optional<InputEvent> read = next(timeout);
    if (!read) {
        return ::testing::AssertionFailure()
               << node_ << ": expected " << describe(expected) << ", got nothing";
    }
    // The event is consumed even when it does not match, so a later check starts with the one
    // after it.
    if (*read != expected) {
        return ::testing::AssertionFailure()
               << node_ << ": expected " << describe(expected) << ", got " << describe(*read);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EventReader::expectSequence(const std::vector<InputEvent>& events,
                                                       std::chrono::milliseconds timeout) {
    // The timeout applies to each event, not to the sequence: three events at 300 ms may take 900
    // ms. The first mismatch stops the reading and leaves the rest queued.
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto result = expectNext(events[i].type, events[i].code, events[i].value, timeout);
        if (!result) {
            return result << " (event " << i + 1 << " of " << events.size() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EventReader::expectNothingWithin(std::chrono::milliseconds period) {
    if (const std::optional<InputEvent> read = next(period)) {
        return ::testing::AssertionFailure()
               << node_ << ": expected nothing, got " << describe(*read);
    }
    return ::testing::AssertionSuccess();
}

// Each event restarts the quiet period, so a steady stream keeps this running. Drained events
// remain in history_, and everSaw still finds them.
void EventReader::drain(std::chrono::milliseconds quiet) {
    while (next(quiet)) {
    }
}

// Matches whatever the value, so a release counts as well as a press. Events still queued are not
// seen until something reads them.
bool EventReader::everSaw(uint16_t type, uint16_t code) const {
    return std::any_of(history_.begin(), history_.end(), [&](const InputEvent& event) {
        return event.type == type && event.code == code;
    });
}

std::vector<uint16_t> EventReader::keysDown() {
    while (next(std::chrono::milliseconds(0))) {
    }
    std::vector<uint16_t> down;
    // KEY_MAX is 767, so the map takes 96 bytes. KEY_A, code 30, is bit 6 of byte 3.
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (::ioctl(fd_, EVIOCGKEY(sizeof bits), bits) < 0) {
        return down;
    }
    for (uint16_t code = 0; code <= KEY_MAX; ++code) {
        if (bits[code / 8] & (1u << (code % 8))) {
            down.push_back(code);
        }
    }
    return down;
}

std::optional<std::string> findEventNode(const std::string& name,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::vector<std::string> nodes;
        std::error_code error;
        // With an error code, a directory that cannot be opened counts as empty and is tried again
        // until the deadline.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
            if (entry.path().filename().string().starts_with("event")) {
                nodes.push_back(entry.path().string());
            }
        }
        // Directory order is unspecified, so sorting makes the choice among equal names
        // repeatable. It is text order: event10 comes before event2.
        std::sort(nodes.begin(), nodes.end());
        for (const std::string& node : nodes) {
            const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            libevdev* device = nullptr;
            // The name may be read only after libevdev has accepted the node, so the order of the
            // two conditions matters.
            const bool matches =
                libevdev_new_from_fd(fd, &device) == 0 && name == libevdev_get_name(device);
            if (device != nullptr) {
                libevdev_free(device);
            }
            ::close(fd);
            if (matches) {
                return node;
            }
        }
        // Checked after a full scan, so even a zero timeout looks once.
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// A grab belongs to one open descriptor, so the request fails while another holds it. A node that
// cannot be opened also gives false.
bool canGrab(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool grabbed = ::ioctl(fd, EVIOCGRAB, 1) == 0;
    if (grabbed) {
        ::ioctl(fd, EVIOCGRAB, 0);
    }
    ::close(fd);
    return grabbed;
}

} // namespace brindlewave::vm
