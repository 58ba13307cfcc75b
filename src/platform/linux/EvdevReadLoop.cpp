#include "EvdevReadLoop.h"

#include "EvdevGrabPolicy.h"
#include "UinputOutputSink.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace brindlewave {

std::unique_ptr<EvdevReadLoop> EvdevReadLoop::create(UinputOutputSink& output,
                                                     InputHandler& handler, Settings settings) {
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd < 0 || wakeFd < 0) {
        for (int fd : {epollFd, wakeFd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return nullptr;
    }
    // Without the watch the devices present now are still read; only hot-plug is lost.
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd >= 0) {
        inotify_add_watch(inotifyFd, settings.inputDirectory.c_str(),
                          IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM);
    }
    return std::unique_ptr<EvdevReadLoop>(
        new EvdevReadLoop(output, handler, std::move(settings), epollFd, inotifyFd, wakeFd));
}

EvdevReadLoop::EvdevReadLoop(UinputOutputSink& output, InputHandler& handler, Settings settings,
                             int epollFd, int inotifyFd, int wakeFd)
    : output_(output)
    , handler_(handler)
    , settings_(std::move(settings))
    , epollFd_(epollFd)
    , inotifyFd_(inotifyFd)
    , wakeFd_(wakeFd)
    , watchdog_(settings_.callbackTimeout, [this] { releaseThenUngrab(); }) {
    watch(wakeFd_, &wakeFd_);
    watch(inotifyFd_, &inotifyFd_);
}

EvdevReadLoop::~EvdevReadLoop() {
    if (inotifyFd_ >= 0) {
        ::close(inotifyFd_);
    }
    ::close(wakeFd_);
    ::close(epollFd_);
}

void EvdevReadLoop::watch(int fd, void* tag) const {
    if (fd < 0) {
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = tag;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);
}

void EvdevReadLoop::wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

void EvdevReadLoop::requestStop() {
    stopRequested_ = true;
    wake();
}

void EvdevReadLoop::requestResume() {
    if (suspended_.exchange(false)) {
        wake();
    }
}

void EvdevReadLoop::run() {
    lightsFd_ = output_.lightsFd();
    watch(lightsFd_, &lightsFd_);
    output_.beginGathering();
    while (!stopRequested_) {
        reconcile(!suspended_);
        epoll_event ready[16];
        const int count = epoll_wait(epollFd_, ready, 16, -1);
        for (int i = 0; i < count && !stopRequested_; ++i) {
            void* tag = ready[i].data.ptr;
            if (tag == &wakeFd_) {
                uint64_t value = 0;
                [[maybe_unused]] const ssize_t ignored = ::read(wakeFd_, &value, sizeof value);
            } else if (tag == &inotifyFd_) {
                readDirectoryChanges();
            } else if (tag == &lightsFd_) {
                readLights();
            } else {
                readDevice(static_cast<Device*>(tag));
            }
        }
        // Everything the batch passed and posted, in one write.
        output_.sendGathered();
        sweepRemoved();
    }
    output_.endGathering();
    if (lightsFd_ >= 0) {
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, lightsFd_, nullptr);
    }
    letGoOfAll();
    // Also what was posted while the devices were let go after a time-out.
    output_.releaseAll();
}

void EvdevReadLoop::reconcile(bool wanted) {
    if (!wanted) {
        letGoOfAll();
        return;
    }
    if (!devicesOpen_) {
        devicesOpen_ = true;
        for (const std::string& path : EvdevDevice::eventNodes(settings_.inputDirectory)) {
            openDevice(path);
        }
        return;
    }
    for (const auto& device : devices_) {
        if (!device->grabbed && !device->removed) {
            tryGrab(*device);
        }
    }
}

void EvdevReadLoop::openDevice(const std::string& path) {
    for (const auto& device : devices_) {
        if (device->device->path() == path && !device->removed) {
            return;
        }
    }
    std::unique_ptr<EvdevDevice> opened = EvdevDevice::open(path);
    if (!opened || !EvdevGrabPolicy::needs(opened->kind(), settings_.eventMask)) {
        return;
    }
    auto device = std::make_unique<Device>();
    device->device = std::move(opened);
    watch(device->device->fd(), device.get());
    Device& added = *device;
    {
        std::lock_guard guard(devicesLock_);
        devices_.push_back(std::move(device));
    }
    tryGrab(added);
}

void EvdevReadLoop::tryGrab(Device& device) {
    EvdevDevice& node = *device.device;
    // What arrived before the grab reached the system already.
    node.read(*this);
    if (!EvdevGrabPolicy::grabWhenIdle(node)) {
        return;
    }
    device.grabbed = true;
    if (node.kind() == EvdevDeviceKind::keyboard) {
        showLights(device);
        translator_.setCapsLock(node.capsLockLightOn());
    }
}

// The desktop sees only the output device and sets its lights there; the grabbed keyboards,
// whose lights the user looks at, show what it set.
void EvdevReadLoop::readLights() {
    if (!output_.readLights(lights_)) {
        return;
    }
    for (const auto& device : devices_) {
        if (device->grabbed && !device->removed &&
            device->device->kind() == EvdevDeviceKind::keyboard) {
            showLights(*device);
        }
    }
    if (lights_.known.test(LED_CAPSL)) {
        translator_.setCapsLock(lights_.on.test(LED_CAPSL));
    }
}

void EvdevReadLoop::showLights(Device& device) {
    device.device->setLights(lights_);
}

// Only marked here: the ready list being handled may still name the device. The sweep after the
// batch frees it.
void EvdevReadLoop::removeDevice(Device* gone) {
    if (gone->removed) {
        return;
    }
    gone->removed = true;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, gone->device->fd(), nullptr);
    if (gone->grabbed.exchange(false)) {
        gone->device->ungrab();
    }
}

void EvdevReadLoop::sweepRemoved() {
    std::lock_guard guard(devicesLock_);
    std::erase_if(devices_, [](const auto& device) { return device->removed; });
}

// The output first: closing a device gives it back to the system, which must not find our keys
// still down then.
void EvdevReadLoop::letGoOfAll() {
    if (!devicesOpen_) {
        return;
    }
    devicesOpen_ = false;
    output_.releaseAll();
    translator_.releaseModifiers();
    std::vector<std::unique_ptr<Device>> closing;
    {
        std::lock_guard guard(devicesLock_);
        closing.swap(devices_);
    }
    for (const auto& device : closing) {
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, device->device->fd(), nullptr);
    }
}

// On the watchdog's thread while a handler call stalls: input flows straight to the system
// again, and nothing we pressed stays down there.
void EvdevReadLoop::releaseThenUngrab() {
    output_.releaseAll();
    std::lock_guard guard(devicesLock_);
    for (const auto& device : devices_) {
        if (device->grabbed.exchange(false)) {
            device->device->ungrab();
        }
    }
}

void EvdevReadLoop::readDirectoryChanges() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
        if (length <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* change = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
            if (change->len == 0) {
                continue;
            }
            const std::string_view name(change->name);
            const std::string path = settings_.inputDirectory + "/" + std::string(name);
            switch (EvdevGrabPolicy::nodeChange(change->mask, name)) {
            case EvdevNodeChange::removed:
                for (const auto& device : devices_) {
                    if (device->device->path() == path && !device->removed) {
                        removeDevice(device.get());
                        break;
                    }
                }
                break;
            case EvdevNodeChange::appeared:
                if (devicesOpen_) {
                    openDevice(path);
                }
                break;
            case EvdevNodeChange::ignore:
                break;
            }
        }
    }
}

void EvdevReadLoop::readDevice(Device* device) {
    if (device->removed) {
        return;
    }
    current_ = device;
    const EvdevDevice::ReadResult result = device->device->read(*this);
    current_ = nullptr;
    if (result == EvdevDevice::ReadResult::gone) {
        removeDevice(device);
    } else if (devicesOpen_ && !suspended_ && !device->grabbed) {
        tryGrab(*device);
    }
}

void EvdevReadLoop::frame(EvdevDevice&, std::span<const input_event> events) {
    // Events of a device we do not hold went to the system already.
    if (current_ == nullptr || !current_->grabbed) {
        return;
    }
    translator_.translateFrame(events, current_->wheel, *this);
    flushBatch();
}

void EvdevReadLoop::translated(const PlatformEvent& event, std::span<const input_event> raw) {
    const bool wanted = (settings_.eventMask & eventMaskBit(event.type)) != 0;
    if (wanted && call(event) == TapDecision::swallow) {
        return;
    }
    append(raw);
}

void EvdevReadLoop::untranslated(std::span<const input_event> raw) {
    append(raw);
}

void EvdevReadLoop::append(std::span<const input_event> raw) {
    // Once the watchdog let the device go, the system reads it directly: what we still hold of
    // it would come twice, or press a key whose release the system alone sees.
    if (!current_->grabbed) {
        return;
    }
    if (batchLength_ + raw.size() + 1 > batchCapacity) {
        flushBatch();
    }
    for (const input_event& event : raw) {
        // A grabbed keyboard echoes the lights we set on it; the output's are the desktop's.
        if (event.type == EV_LED) {
            continue;
        }
        if (batchLength_ + 1 < batchCapacity) {
            batch_[batchLength_++] = event;
        }
    }
}

void EvdevReadLoop::flushBatch() {
    if (batchLength_ == 0) {
        return;
    }
    input_event report{};
    report.type = EV_SYN;
    report.code = SYN_REPORT;
    batch_[batchLength_++] = report;
    output_.write(std::span<const input_event>(batch_, batchLength_));
    batchLength_ = 0;
}

TapDecision EvdevReadLoop::call(const PlatformEvent& event) {
    // After a stop from the handler, or once the watchdog let the device go, the handler is not
    // asked again.
    if (stopRequested_ || !current_->grabbed) {
        return TapDecision::pass;
    }
    // What passed before this event goes out before anything the handler posts.
    flushBatch();
    watchdog_.callStarted();
    const TapDecision decision = handler_.handleInput(event);
    if (watchdog_.callEnded()) {
        return decision;
    }
    // The watchdog let the devices go: the event is the system's now, as the rest of the device.
    translator_.releaseModifiers();
    suspended_ = true;
    if (!stopRequested_) {
        PlatformEvent notice;
        notice.type = EventType::tapDisabledByTimeout;
        handler_.handleInput(notice);
    }
    return TapDecision::pass;
}

} // namespace brindlewave
