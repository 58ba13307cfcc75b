/*
 * Opens keyboard and pointer event nodes and reads them through libevdev as whole frames. open()
 * yields an object that owns both the descriptor and the libevdev handle. read() gathers events in
 * frame_ until a SYN_REPORT, then flushFrame() passes them to the reader. Grabs, key state and
 * lights go straight to the kernel through the same descriptor.
 */
#include "EvdevDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace brindlewave {

// Sorting the pairs orders nodes by number: 2 comes before 10, where sorting the paths as text
// would put "event10" first. A directory that cannot be opened gives an empty list.
std::vector<std::string> EvdevDevice::eventNodes(const std::string& directory) {
    std::vector<std::pair<int, std::string>> numbered;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const int number = EvdevGrabPolicy::eventNodeNumber(entry->d_name);
            if (number >= 0) {
                numbered.emplace_back(number, directory + "/" + entry->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> paths;
    paths.reserve(numbered.size());
    for (auto& [number, path] : numbered) {
        paths.push_back(std::move(path));
    }
    return paths;
}

// Only a refusal of write access leads to the read-only attempt; other errors give null.
// O_NONBLOCK is what lets read() return once the queue is empty instead of waiting.
std::unique_ptr<EvdevDevice> EvdevDevice::open(const std::string& path) {
    // Written to only to set the lock lights, which a node we may only read goes without.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        return nullptr;
    }
    libevdev* device = nullptr;
    // libevdev does not take over the descriptor, so each failure path from here on closes it
    // separately.
    if (libevdev_new_from_fd(fd, &device) != 0) {
        ::close(fd);
        return nullptr;
    }
    const EvdevDeviceKind kind = EvdevGrabPolicy::classify(device);
    if (kind != EvdevDeviceKind::keyboard && kind != EvdevDeviceKind::pointer) {
        libevdev_free(device);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<EvdevDevice>(new EvdevDevice(path, fd, device, kind));
}

EvdevDevice::EvdevDevice(std::string path, int fd, libevdev* device, EvdevDeviceKind kind)
    : path_(std::move(path))
    , fd_(fd)
    , device_(device)
    , kind_(kind) {}

EvdevDevice::~EvdevDevice() {
    libevdev_free(device_);
    // Closing also ends a grab.
    ::close(fd_);
}

std::string EvdevDevice::name() const {
    const char* name = libevdev_get_name(device_);
    return name ? name : "";
}

// Fails when another open descriptor already holds the grab.
bool EvdevDevice::grab() {
    return ioctl(fd_, EVIOCGRAB, 1) == 0;
}

void EvdevDevice::ungrab() {
    ioctl(fd_, EVIOCGRAB, 0);
}

bool EvdevDevice::anyKeyDown() const {
    // Rounds up to whole words: 768 key codes in 64-bit words need (768 + 63) / 64 = 12.
    unsigned long bits[(KEY_CNT + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] =
        {};
    // Asks the kernel for the present state, which may be ahead of the events read so far. Mouse
    // buttons count as keys too, and a failed query as none down.
    if (ioctl(fd_, EVIOCGKEY(sizeof bits), bits) < 0) {
        return false;
    }
    return std::any_of(std::begin(bits), std::end(bits),
                       [](unsigned long word) { return word != 0; });
}

bool EvdevDevice::capsLockLightOn() const {
    unsigned long bits[1] = {};
    if (ioctl(fd_, EVIOCGLED(sizeof bits), bits) < 0) {
        return false;
    }
    return (bits[0] >> LED_CAPSL) & 1u;
}

void EvdevDevice::setLights(const EvdevLights& lights) {
    // One place more than there are lights, for the closing SYN_REPORT. With two known lights that
    // the device has, one on and one off, three events are written; lights not known are left as
    // they are.
    input_event events[EvdevLights::count + 1] = {};
    std::size_t length = 0;
    for (uint16_t code = 0; code < EvdevLights::count; ++code) {
        if (lights.known.test(code) && libevdev_has_event_code(device_, EV_LED, code)) {
            events[length].type = EV_LED;
            events[length].code = code;
            events[length].value = lights.on.test(code) ? 1 : 0;
            ++length;
        }
    }
    if (length == 0) {
        return;
    }
    events[length].type = EV_SYN;
    events[length].code = SYN_REPORT;
    ++length;
    // A read-only node refuses this; the keyboard then keeps its own lights.
    [[maybe_unused]] const ssize_t ignored = ::write(fd_, events, length * sizeof(input_event));
}

void EvdevDevice::flushFrame(FrameReader& reader) {
    if (frameLength_ > 0) {
        // The span points into frame_, which the next events overwrite, so a reader must copy what
        // it wants to keep.
        reader.frame(*this, std::span<const input_event>(frame_, frameLength_));
        frameLength_ = 0;
    }
}

EvdevDevice::ReadResult EvdevDevice::read(FrameReader& reader) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event{};
        const int status = libevdev_next_event(device_, flags, &event);
        if (status == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                // The recovered state is complete.
                flushFrame(reader);
                flags = LIBEVDEV_READ_FLAG_NORMAL;
                continue;
            }
            // A frame still without its SYN_REPORT stays in frame_, and the next read() goes on
            // filling it.
            return ReadResult::drained;
        }
        if (status < 0) {
            // Any other error, such as ENODEV after unplugging, drops the unfinished frame rather
            // than delivering half of it.
            frameLength_ = 0;
            return ReadResult::gone;
        }
        if (status == LIBEVDEV_READ_STATUS_SYNC && flags == LIBEVDEV_READ_FLAG_NORMAL) {
            // SYN_DROPPED: the partial frame before it is void; the sync events replace it.
            frameLength_ = 0;
            flags = LIBEVDEV_READ_FLAG_SYNC;
            continue;
        }
        if (event.type == EV_SYN) {
            if (event.code == SYN_REPORT) {
                flushFrame(reader);
            }
            continue;
        }
        if (frameLength_ == frameCapacity) {
            // A frame this long is not one device's real report; hand it out in parts.
            flushFrame(reader);
        }
        frame_[frameLength_++] = event;
    }
}

} // namespace brindlewave
