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

namespace {

bool hasLetterKeys(const libevdev* device) {
    for (unsigned code : {KEY_A, KEY_E, KEY_Q, KEY_Z, KEY_SPACE}) {
        if (!libevdev_has_event_code(device, EV_KEY, code)) {
            return false;
        }
    }
    return true;
}

bool isRelativePointer(const libevdev* device) {
    if (libevdev_has_event_type(device, EV_ABS)) {
        return false;
    }
    const bool moves = libevdev_has_event_code(device, EV_REL, REL_X) &&
                       libevdev_has_event_code(device, EV_REL, REL_Y);
    const bool scrolls = libevdev_has_event_code(device, EV_REL, REL_WHEEL) ||
                         libevdev_has_event_code(device, EV_REL, REL_HWHEEL);
    return (moves || scrolls) && libevdev_has_event_code(device, EV_KEY, BTN_LEFT);
}

int eventNodeNumber(const char* name) {
    if (std::strncmp(name, "event", 5) != 0 || name[5] == '\0') {
        return -1;
    }
    char* end = nullptr;
    const long number = std::strtol(name + 5, &end, 10);
    return *end == '\0' && number >= 0 ? static_cast<int>(number) : -1;
}

} // namespace

std::vector<std::string> EvdevDevice::eventNodes(const std::string& directory) {
    std::vector<std::pair<int, std::string>> numbered;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const int number = eventNodeNumber(entry->d_name);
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

std::unique_ptr<EvdevDevice> EvdevDevice::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) != 0) {
        ::close(fd);
        return nullptr;
    }
    const char* name = libevdev_get_name(device);
    const bool isOurs = name != nullptr && std::strcmp(name, outputDeviceName) == 0;
    const bool keyboard = hasLetterKeys(device);
    const bool pointer = isRelativePointer(device);
    if (isOurs || !(keyboard || pointer)) {
        libevdev_free(device);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<EvdevDevice> result(new EvdevDevice(path, fd, device));
    result->isKeyboard_ = keyboard;
    result->isPointer_ = pointer;
    return result;
}

EvdevDevice::EvdevDevice(std::string path, int fd, libevdev* device)
    : path_(std::move(path))
    , fd_(fd)
    , device_(device) {}

EvdevDevice::~EvdevDevice() {
    libevdev_free(device_);
    // Closing also ends a grab.
    ::close(fd_);
}

std::string EvdevDevice::name() const {
    const char* name = libevdev_get_name(device_);
    return name ? name : "";
}

bool EvdevDevice::grab() {
    return ioctl(fd_, EVIOCGRAB, 1) == 0;
}

void EvdevDevice::ungrab() {
    ioctl(fd_, EVIOCGRAB, 0);
}

bool EvdevDevice::anyKeyDown() const {
    unsigned long bits[(KEY_CNT + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] =
        {};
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

void EvdevDevice::flushFrame(FrameReader& reader) {
    if (frameLength_ > 0) {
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
            return ReadResult::drained;
        }
        if (status < 0) {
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
