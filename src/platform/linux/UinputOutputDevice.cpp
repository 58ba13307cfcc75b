/*
 * Builds a virtual input device on a uinput node and feeds it kernel events. Events are either
 * written at once or gathered in a fixed buffer; both routes record the key state first and end in
 * the same send loop. What was gathered goes out before later events, so the kernel receives them
 * in call order. The recorded state is what lets held keys be released before the device is
 * destroyed. Lock lights travel the other way, read from the same descriptor.
 */
#include "UinputOutputDevice.h"

#include "EvdevDevice.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>
#include <vector>

namespace brindlewave {

std::unique_ptr<UinputOutputDevice> UinputOutputDevice::create(const std::string& uinputPath) {
    // Read too: the desktop's lock lights come back through it. Its writes never block.
    const int fd = ::open(uinputPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    libevdev* description = libevdev_new();
    libevdev_set_name(description, outputDeviceName);
    libevdev_set_id_bustype(description, BUS_VIRTUAL);
    libevdev_set_id_vendor(description, 0x4252);
    libevdev_set_id_product(description, 0x5756);
    libevdev_enable_event_type(description, EV_KEY);
    // Every keyboard key and the mouse buttons; the joystick and digitiser ranges would make
    // desktops take the device for something else.
    for (unsigned code = KEY_ESC; code < BTN_MISC; ++code) {
        libevdev_enable_event_code(description, EV_KEY, code, nullptr);
    }
    for (unsigned code = BTN_LEFT; code <= BTN_TASK; ++code) {
        libevdev_enable_event_code(description, EV_KEY, code, nullptr);
    }
    for (unsigned code = KEY_OK; code < BTN_TRIGGER_HAPPY; ++code) {
        libevdev_enable_event_code(description, EV_KEY, code, nullptr);
    }
    libevdev_enable_event_type(description, EV_REL);
    for (unsigned code :
         {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
        libevdev_enable_event_code(description, EV_REL, code, nullptr);
    }
    libevdev_enable_event_type(description, EV_LED);
    for (unsigned code : {LED_NUML, LED_CAPSL, LED_SCROLLL, LED_COMPOSE, LED_KANA}) {
        libevdev_enable_event_code(description, EV_LED, code, nullptr);
    }
    libevdev_enable_event_type(description, EV_MSC);
    libevdev_enable_event_code(description, EV_MSC, MSC_SCAN, nullptr);
    libevdev_uinput* device = nullptr;
    // The descriptor is passed in, so libevdev leaves it to the caller: it is closed here on
    // failure and by the destructor after success. The description is only a template and can be
    // freed once this returns.
    const int status = libevdev_uinput_create_from_device(description, fd, &device);
    libevdev_free(description);
    if (status != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<UinputOutputDevice>(new UinputOutputDevice(device));
}

UinputOutputDevice::UinputOutputDevice(libevdev_uinput* device)
    : device_(device) {}

UinputOutputDevice::~UinputOutputDevice() {
    releaseAll();
    // Fetched before the destroy, which frees the object that holds it, and closed after, because
    // removing the device still needs it open.
    const int fd = libevdev_uinput_get_fd(device_);
    libevdev_uinput_destroy(device_);
    ::close(fd);
}

void UinputOutputDevice::track(std::span<const input_event> events) {
    for (const input_event& event : events) {
        // Any nonzero value counts as down, so an autorepeat (2) keeps the key held. Codes from
        // KEY_CNT up are left out of the state.
        if (event.type == EV_KEY && event.code < KEY_CNT) {
            keys_.set(event.code, event.value != 0);
        }
    }
}

void UinputOutputDevice::write(std::span<const input_event> events) {
    sendGathered();
    track(events);
    send(events);
}

void UinputOutputDevice::gather(std::span<const input_event> events) {
    // With 250 events held, 10 more would make 260, over 256, so the 250 go out first and the 10
    // start a new batch. A span larger than the whole buffer is sent directly, with nothing left
    // waiting ahead of it.
    if (gatheredLength_ + events.size() > gatherCapacity) {
        sendGathered();
    }
    track(events);
    if (events.size() > gatherCapacity) {
        send(events);
        return;
    }
    std::copy(events.begin(), events.end(), gathered_.begin() + gatheredLength_);
    gatheredLength_ += events.size();
}

void UinputOutputDevice::sendGathered() {
    if (gatheredLength_ == 0) {
        return;
    }
    const std::size_t length = gatheredLength_;
    gatheredLength_ = 0;
    send(std::span<const input_event>(gathered_.data(), length));
}

void UinputOutputDevice::send(std::span<const input_event> events) {
    const auto* bytes = reinterpret_cast<const char*>(events.data());
    std::size_t remaining = events.size_bytes();
    // A short write continues from the first unwritten byte and an interrupted one is repeated;
    // any other error ends the send.
    while (remaining > 0) {
        const ssize_t written = ::write(libevdev_uinput_get_fd(device_), bytes, remaining);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += written;
        remaining -= static_cast<std::size_t>(written);
    }
}

void UinputOutputDevice::releaseAll() {
    if (keys_.none()) {
        sendGathered();
        return;
    }
    std::vector<input_event> events;
    for (std::size_t code = 0; code < keys_.size(); ++code) {
        if (keys_.test(code)) {
            events.push_back(input_event{{}, EV_KEY, static_cast<uint16_t>(code), 0});
        }
    }
    events.push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
    // Through write(), so gathered presses reach the kernel before these releases and track()
    // clears their bits.
    write(events);
}

int UinputOutputDevice::fd() const {
    return libevdev_uinput_get_fd(device_);
}

bool UinputOutputDevice::readLights(EvdevLights& lights) {
    bool changed = false;
    input_event events[16];
    for (;;) {
        const ssize_t length = ::read(fd(), events, sizeof events);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        // The descriptor is non-blocking, so an empty queue ends the loop here instead of waiting.
        if (length <= 0) {
            return changed;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(input_event); ++i) {
            if (events[i].type == EV_LED) {
                // set() stands left of || so that it runs for each light event, even after an
                // earlier one reported a change.
                changed = lights.set(events[i].code, events[i].value != 0) || changed;
            }
        }
    }
}

std::string UinputOutputDevice::devnode() const {
    const char* node = libevdev_uinput_get_devnode(device_);
    return node ? node : "";
}

} // namespace brindlewave
