#pragma once

#include "EvdevDevice.h"
#include "EvdevEventEncoder.h"

#include <array>
#include <cstddef>
#include <linux/input.h>
#include <memory>
#include <span>
#include <string>

struct libevdev_uinput;

namespace brindlewave {

// The program's one virtual input device: every key, the mouse buttons, relative motion, the
// wheels and the lock lights, which the desktop sets here while the keyboards are grabbed. It knows
// which of its keys and buttons are down, so nothing it pressed stays held. Not thread-safe: its
// owner serialises the calls.
class UinputOutputDevice {
public:
    // None when the uinput node cannot be opened or the device cannot be made.
    static std::unique_ptr<UinputOutputDevice> create(const std::string& uinputPath);
    // Releases what is still down before the device goes.
    ~UinputOutputDevice();

    UinputOutputDevice(const UinputOutputDevice&) = delete;
    UinputOutputDevice& operator=(const UinputOutputDevice&) = delete;

    // Writes the events as they are (the caller ends frames with SYN_REPORT), in one write,
    // after what was gathered.
    void write(std::span<const input_event> events);
    // Takes whole frames in to be written with the next write or sendGathered(): uinput takes
    // many events in one write(2), and on an emulated CPU each call costs about as much as the
    // forwarding itself. The key state follows at once, so later encodings see it.
    void gather(std::span<const input_event> events);
    // Writes what was gathered, in one write.
    void sendGathered();
    const EvdevKeyState& keys() const { return keys_; }
    EvdevKeyState& keys() { return keys_; }
    // Every key and button down goes up, in one frame.
    void releaseAll();
    // Readable when the desktop has set a lock light on the device.
    int fd() const;
    // Takes in what the desktop has set on the device's lights since the last call; true when
    // a light changed.
    bool readLights(EvdevLights& lights);
    // The /dev/input node of the device, where the kernel names one.
    std::string devnode() const;

private:
    explicit UinputOutputDevice(libevdev_uinput* device);
    void track(std::span<const input_event> events);
    void send(std::span<const input_event> events);

    // A read batch's passes and posts of a few keys, with room to spare.
    static constexpr std::size_t gatherCapacity = 256;

    libevdev_uinput* device_ = nullptr;
    EvdevKeyState keys_;
    std::array<input_event, gatherCapacity> gathered_{};
    std::size_t gatheredLength_ = 0;
};

} // namespace brindlewave
