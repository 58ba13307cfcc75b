#pragma once

#include "EvdevEventEncoder.h"

#include <linux/input.h>
#include <memory>
#include <span>
#include <string>

struct libevdev_uinput;

namespace brindlewave {

// The program's one virtual input device: every key, the mouse buttons, relative motion and the
// wheels. It knows which of its keys and buttons are down, so nothing it pressed stays held.
// Not thread-safe: its owner serialises the calls.
class UinputOutputDevice {
public:
    // None when the uinput node cannot be opened or the device cannot be made.
    static std::unique_ptr<UinputOutputDevice> create(const std::string& uinputPath);
    // Releases what is still down before the device goes.
    ~UinputOutputDevice();

    UinputOutputDevice(const UinputOutputDevice&) = delete;
    UinputOutputDevice& operator=(const UinputOutputDevice&) = delete;

    // Writes the events as they are (the caller ends frames with SYN_REPORT), in one write.
    void write(std::span<const input_event> events);
    const EvdevKeyState& keys() const { return keys_; }
    EvdevKeyState& keys() { return keys_; }
    // Every key and button down goes up, in one frame.
    void releaseAll();
    // The /dev/input node of the device, where the kernel names one.
    std::string devnode() const;

private:
    explicit UinputOutputDevice(libevdev_uinput* device);

    libevdev_uinput* device_ = nullptr;
    EvdevKeyState keys_;
};

} // namespace brindlewave
