#pragma once

#include "EvdevGrabPolicy.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <linux/input.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct libevdev;

namespace brindlewave {

// The name of the program's own output device, which is never read or grabbed.
inline constexpr const char* outputDeviceName = "Brindlewave virtual input";

// The lock lights the desktop has set on the output device, by LED_* code. Only lights it has
// set are mirrored: the others keep what the keyboard shows.
struct EvdevLights {
    static constexpr uint16_t count = LED_KANA + 1;
    std::bitset<count> known;
    std::bitset<count> on;

    // False when the light was known to be so already, or is not one of ours.
    bool set(uint16_t code, bool value) {
        if (code >= count || (known.test(code) && on.test(code) == value)) {
            return false;
        }
        known.set(code);
        on.set(code, value);
        return true;
    }
};

// One kernel input device node, opened for reading. Grabbing is done with the raw ioctl, so the
// source's watchdog may ungrab from its own thread while the reader is busy.
class EvdevDevice {
public:
    // Receives each complete frame read, without its SYN_REPORT.
    class FrameReader {
    public:
        virtual ~FrameReader() = default;
        virtual void frame(EvdevDevice& device, std::span<const input_event> events) = 0;
    };

    enum class ReadResult { drained, gone };

    // None for nodes that cannot be opened or are neither a keyboard nor a relative pointing
    // device (touchpads, touchscreens, tablets, joysticks, power buttons), and for our own device.
    static std::unique_ptr<EvdevDevice> open(const std::string& path);
    // The event nodes of a folder, sorted by number.
    static std::vector<std::string> eventNodes(const std::string& directory);
    ~EvdevDevice();

    EvdevDevice(const EvdevDevice&) = delete;
    EvdevDevice& operator=(const EvdevDevice&) = delete;

    const std::string& path() const { return path_; }
    std::string name() const;
    int fd() const { return fd_; }
    // A keyboard or a pointer.
    EvdevDeviceKind kind() const { return kind_; }

    // True on success; false when another client holds the grab or the device is gone.
    [[nodiscard]] bool grab();
    void ungrab();
    // Asks the kernel, not the buffered state: a key or button of this device is down now.
    bool anyKeyDown() const;
    bool capsLockLightOn() const;
    // Sets the device's lights that `lights` knows and the device has. The node is opened for
    // writing where it may be; otherwise the lights stay as they are.
    void setLights(const EvdevLights& lights);

    // Reads what is available and hands out whole frames; after a SYN_DROPPED the kernel's state
    // is recovered through libevdev's sync mode and handed out as a frame of its own.
    ReadResult read(FrameReader& reader);

private:
    EvdevDevice(std::string path, int fd, libevdev* device, EvdevDeviceKind kind);
    void flushFrame(FrameReader& reader);

    static constexpr std::size_t frameCapacity = 64;

    std::string path_;
    int fd_ = -1;
    libevdev* device_ = nullptr;
    EvdevDeviceKind kind_ = EvdevDeviceKind::other;
    input_event frame_[frameCapacity];
    std::size_t frameLength_ = 0;
};

} // namespace brindlewave
