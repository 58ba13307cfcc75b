/*
 * Runs event taps on kernel input devices: a run loop grabs the devices a tap needs, shows their
 * events to its callback and writes what passes to a virtual output device. A caller creates a
 * tap, wraps it in a source, adds that to its thread's loop, enables the tap and runs the loop,
 * which blocks until stopped. Other threads steer it by changing shared state first and waking the
 * loop second. A watchdog thread ungrabs the devices when a callback overruns its time. Posted
 * events and typed text go to the same output, guarded by outputLock_.
 */
#include "EvdevEventServices.h"

#include "EvdevDevice.h"
#include "EvdevEventEncoder.h"
#include "EvdevTranslator.h"
#include "KeyboardLayoutTyper.h"
#include "LinuxInputAccess.h"
#include "UinputOutputDevice.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlewave {

namespace {

// Buttons and scrolling, the events for which a pointer has to be grabbed.
constexpr uint64_t pointerTypesMask =
    eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp) |
    eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::rightMouseUp) |
    eventMaskBit(EventType::otherMouseDown) | eventMaskBit(EventType::otherMouseUp) |
    eventMaskBit(EventType::scrollWheel);

constexpr std::array<uint16_t, 8> modifierEvdevCodes = {
    KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL,
    KEY_LEFTALT,   KEY_RIGHTALT,   KEY_LEFTMETA, KEY_RIGHTMETA,
};

// Plain nanoseconds, so that a call's start fits an atomic. The watchdog turns the number back
// into a steady_clock time, so both have to use that clock.
int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

input_event kernelEvent(uint16_t type, uint16_t code, int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// The code points of UTF-16 text; a lone surrogate stands for itself and types nothing.
template <typename Visit> void forEachCodePoint(std::u16string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
            // i skips the low half.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        visit(unit);
    }
}

} // namespace

// A thread's loop: a wake-up descriptor and the state other threads may change. It holds one tap
// at a time, and lock guards both the tap and the stop request.
class EvdevEventServices::Loop final
    : public RunLoop,
      public std::enable_shared_from_this<EvdevEventServices::Loop> {
public:
    Loop()
        : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Loop() override { ::close(wakeFd); }

    // Wakes add up in the eventfd's counter and one read clears them, so several in a row count as
    // one. The write fails when the counter is full, and then the descriptor is readable anyway.
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFd, &one, sizeof one);
    }

    const int wakeFd;
    std::mutex lock;
    std::shared_ptr<Tap> tap;
    // A stop that comes before the run ends the next run at once.
    bool stopRequested = false;
};

class EvdevEventServices::Tap final : public EventTap,
                                      public std::enable_shared_from_this<EvdevEventServices::Tap> {
public:
    Tap(uint64_t mask, TapCallback callback, void* userInfo)
        : mask(mask)
        , callback(callback)
        , userInfo(userInfo) {}

    // The strong reference keeps the loop, and so its descriptor, alive through the wake. With no
    // loop attached there is nothing to wake; runLoopAddSource() does its own.
    void wakeLoop() {
        std::shared_ptr<Loop> attached;
        {
            std::lock_guard guard(loopLock);
            attached = loop.lock();
        }
        if (attached) {
            attached->wake();
        }
    }

    const uint64_t mask;
    const TapCallback callback;
    void* const userInfo;
    // A tap starts disabled, and the run loop opens no devices for it until tapEnable() turns it
    // on.
    std::atomic<bool> enabled{false};
    std::atomic<bool> invalidated{false};
    // Set around every callback; invalidation waits for it to fall.
    std::atomic<bool> calling{false};

    std::mutex loopLock;
    // Weak, since the loop holds the tap strongly and two strong references would keep both alive.
    std::weak_ptr<Loop> loop;
};

class EvdevEventServices::Source final : public RunLoopSource {
public:
    explicit Source(std::shared_ptr<Tap> tap)
        : tap(std::move(tap)) {}
    const std::shared_ptr<Tap> tap;
};

namespace {

// Per thread, so tapInvalidate() can tell a call from inside the tap's own callback from one made
// by another thread.
thread_local const void* tapInCallback = nullptr;

} // namespace

// One run of a run loop: the devices its tap needs, read on this thread, and the watchdog that
// ungrabs them when a callback stalls.
class EvdevTapRun final : private EvdevDevice::FrameReader, private EvdevFrameSink {
public:
    using Tap = EvdevEventServices::Tap;

    EvdevTapRun(EvdevEventServices& services, EvdevEventServices::Loop& loop,
                const EvdevEventServices::Options& options)
        : services_(services)
        , loop_(loop)
        , options_(options) {}

    // Each round looks up the wanted tap afresh, opens or closes devices to suit, then sleeps
    // until a descriptor is readable. Other threads change the state before they wake the loop,
    // and it is read again after the wake is drained, so a change is not missed between rounds.
    void run() {
        epollFd_ = epoll_create1(EPOLL_CLOEXEC);
        inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd_ >= 0) {
            // Watched before the folder is first listed, so a node created in between is still
            // reported. openDevice() ignores one that is open already.
            inotify_add_watch(inotifyFd_, options_.inputDirectory.c_str(),
                              IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO);
        }
        // The tags are addresses, of the loop, the inotify member or a Device, and tell the ready
        // entries apart below.
        watch(loop_.wakeFd, &loop_);
        watch(inotifyFd_, &inotifyFd_);
        watchdog_ = std::thread([this] { watchdogMain(); });
        for (;;) {
            std::shared_ptr<Tap> wanted;
            {
                std::lock_guard guard(loop_.lock);
                if (loop_.stopRequested) {
                    // Cleared here, so one stop ends one run and the loop can be run again.
                    loop_.stopRequested = false;
                    break;
                }
                // A disabled or invalidated tap counts as none, so reconcile() lets its devices
                // go.
                if (loop_.tap && loop_.tap->enabled && !loop_.tap->invalidated) {
                    wanted = loop_.tap;
                }
            }
            reconcile(wanted);
            epoll_event ready[16];
            const int count = epoll_wait(epollFd_, ready, 16, -1);
            // An interrupted wait returns -1: the body is skipped and the round starts over.
            for (int i = 0; i < count; ++i) {
                void* tag = ready[i].data.ptr;
                if (tag == &loop_) {
                    uint64_t value = 0;
                    [[maybe_unused]] const ssize_t ignored =
                        ::read(loop_.wakeFd, &value, sizeof value);
                } else if (tag == &inotifyFd_) {
                    readDirectoryChanges();
                } else {
                    readDevice(static_cast<Device*>(tag));
                }
            }
            sweepRemoved();
        }
        reconcile(nullptr);
        {
            // Set under the watchdog's lock. Otherwise it could test ending_, miss the
            // notification and sleep out its timeout while join() waits.
            std::lock_guard guard(watchdogLock_);
            ending_ = true;
        }
        watchdogWake_.notify_all();
        watchdog_.join();
        if (inotifyFd_ >= 0) {
            ::close(inotifyFd_);
        }
        ::close(epollFd_);
    }

private:
    // Kept behind a unique_ptr, since epoll holds its address as a tag and that must not move when
    // the list grows.
    struct Device {
        std::unique_ptr<EvdevDevice> device;
        EvdevWheelState wheel;
        // Written by the watchdog too.
        std::atomic<bool> grabbed{false};
        bool removed = false;
    };

    static constexpr std::size_t batchCapacity = 128;

    // A descriptor that could not be opened is skipped, so without inotify the run goes on with
    // the devices it listed.
    void watch(int fd, void* tag) const {
        if (fd < 0) {
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = tag;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);
    }

    // Opens and grabs what the wanted tap needs, or lets everything go.
    void reconcile(const std::shared_ptr<Tap>& wanted) {
        // The same tap keeps its devices; a change of tap, or to none, closes them before others
        // are opened.
        if (wanted != tap_) {
            closeAll();
            tap_ = wanted;
            // Without an output nothing that passes could reach the system: never grab then.
            if (tap_ && services_.hasOutputDevice()) {
                for (const std::string& path : EvdevDevice::eventNodes(options_.inputDirectory)) {
                    openDevice(path);
                }
            }
        }
        if (tap_) {
            // Tried again in each round, which picks up devices that had a key down earlier, and
            // those the watchdog let go if the tap is enabled again.
            for (const auto& device : devices_) {
                if (!device->grabbed) {
                    tryGrab(*device);
                }
            }
        }
    }

    // A keyboard is taken whatever the mask says, a pointer only for buttons or scrolling, so a
    // tap for keys alone leaves a plain mouse with the system.
    bool needs(const EvdevDevice& device) const {
        return device.isKeyboard() || (device.isPointer() && (tap_->mask & pointerTypesMask) != 0);
    }

    void openDevice(const std::string& path) {
        // A device marked removed does not count, so a node that returns under the same path can
        // be opened before the sweep.
        for (const auto& device : devices_) {
            if (device->device->path() == path && !device->removed) {
                return;
            }
        }
        std::unique_ptr<EvdevDevice> opened = EvdevDevice::open(path);
        if (!opened || !needs(*opened)) {
            return;
        }
        auto device = std::make_unique<Device>();
        device->device = std::move(opened);
        watch(device->device->fd(), device.get());
        Device& added = *device;
        {
            // The watchdog walks this list, so changing it needs the lock. This thread is the only
            // one to change it and may read it without.
            std::lock_guard guard(devicesLock_);
            devices_.push_back(std::move(device));
        }
        tryGrab(added);
    }

    // Only while none of its keys is down: a key pressed before the grab would otherwise have its
    // release come to us, and stay down for the system.
    void tryGrab(Device& device) {
        // The read below runs with current_ null, so frame() drops what it drains.
        EvdevDevice& node = *device.device;
        // What arrived before the grab reached the system already.
        node.read(*this);
        if (node.anyKeyDown() || !node.grab()) {
            return;
        }
        // A key may have gone down between the first check and the grab. After the ungrab its
        // release makes the node readable, and the grab is tried again.
        if (node.anyKeyDown()) {
            node.ungrab();
            return;
        }
        if (node.isKeyboard()) {
            translator_.setCapsLock(node.capsLockLightOn());
        }
        device.grabbed = true;
    }

    // Only marked here: the ready list being handled may still name the device. The sweep after
    // the batch frees it.
    void removeDevice(Device* gone) {
        // A directory change and a failing read can both report the same unplugging.
        if (gone->removed) {
            return;
        }
        gone->removed = true;
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, gone->device->fd(), nullptr);
        std::lock_guard guard(devicesLock_);
        // The exchange lets just one of this thread and the watchdog do the ungrab.
        if (gone->grabbed.exchange(false)) {
            gone->device->ungrab();
        }
    }

    void sweepRemoved() {
        std::lock_guard guard(devicesLock_);
        std::erase_if(devices_, [](const auto& device) { return device->removed; });
    }

    void closeAll() {
        if (devices_.empty()) {
            return;
        }
        std::vector<std::unique_ptr<Device>> closing;
        {
            // After the swap the watchdog finds an empty list, and the devices are destroyed
            // without holding the lock.
            std::lock_guard guard(devicesLock_);
            closing.swap(devices_);
        }
        for (const auto& device : closing) {
            // Done while the descriptors are still open, as epoll cannot remove a closed one.
            // closeAll() is reached only through reconcile(), between batches, so no ready entry
            // still names these devices.
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, device->device->fd(), nullptr);
        }
        closing.clear();
        translator_.releaseModifiers();
        // Releases from the closed devices no longer pass through here, so keys still down on the
        // output are let go now.
        services_.releaseAllOutput();
    }

    void readDirectoryChanges() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
            if (length <= 0) {
                return;
            }
            // Records vary in length: a header plus its padded name. The offset moves past a
            // record before it can be skipped.
            for (ssize_t offset = 0; offset < length;) {
                const auto* change = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
                // A change to the folder itself carries no name. event5 is taken; mouse0 and js0
                // are not.
                if (change->len == 0 || std::strncmp(change->name, "event", 5) != 0) {
                    continue;
                }
                const std::string path = options_.inputDirectory + "/" + change->name;
                if ((change->mask & IN_DELETE) != 0) {
                    for (const auto& device : devices_) {
                        if (device->device->path() == path && !device->removed) {
                            removeDevice(device.get());
                            break;
                        }
                    }
                } else if (tap_) {
                    // Access rights often come after the node, with an attribute change.
                    openDevice(path);
                }
            }
        }
    }

    void readDevice(Device* device) {
        // A directory change earlier in the same batch may have removed it.
        if (device->removed) {
            return;
        }
        // Tells frame() whose events these are and which wheel state to use.
        current_ = device;
        const EvdevDevice::ReadResult result = device->device->read(*this);
        current_ = nullptr;
        if (result == EvdevDevice::ReadResult::gone) {
            removeDevice(device);
        } else if (tap_ && !device->grabbed) {
            tryGrab(*device);
        }
    }

    void frame(EvdevDevice&, std::span<const input_event> events) override {
        // Events of a device we do not hold went to the system already.
        if (current_ == nullptr || !current_->grabbed) {
            return;
        }
        translator_.translateFrame(events, current_->wheel, *this);
        flushBatch();
    }

    void translated(const PlatformEvent& event, std::span<const input_event> raw) override {
        const bool wanted = (tap_->mask & eventMaskBit(event.type)) != 0;
        // A swallowed event's raw records are not appended, which is what keeps it from the
        // system. The flag is read for each event, so after a disable in mid-frame the rest passes
        // without a call.
        if (wanted && tap_->enabled && call(event) == TapDecision::swallow) {
            return;
        }
        append(raw);
    }

    void untranslated(std::span<const input_event> raw) override { append(raw); }

    void append(std::span<const input_event> raw) {
        // One slot is kept for the closing SYN_REPORT. With 120 records waiting, 7 more and the
        // report fill the 128; 8 more would make 129, so the batch goes out first.
        if (batchLength_ + raw.size() + 1 > batchCapacity) {
            flushBatch();
        }
        for (const input_event& event : raw) {
            if (batchLength_ + 1 < batchCapacity) {
                batch_[batchLength_++] = event;
            }
        }
    }

    void flushBatch() {
        // A frame that was swallowed whole sends no empty report.
        if (batchLength_ == 0) {
            return;
        }
        batch_[batchLength_++] = kernelEvent(EV_SYN, SYN_REPORT, 0);
        services_.writeOutput(std::span<const input_event>(batch_, batchLength_));
        batchLength_ = 0;
    }

    // The callback runs while callSequence_ is odd, which is how the watchdog knows of it. What
    // the callback posts is written at once, and so comes out before the event itself, which is
    // appended after this returns.
    TapDecision call(const PlatformEvent& event) {
        Tap& tap = *tap_;
        // Raised before invalidated is read, while tapInvalidate() sets invalidated before it
        // reads calling. So at least one side sees the other: the callback is skipped or the
        // invalidation waits.
        tap.calling = true;
        if (tap.invalidated) {
            tap.calling = false;
            return TapDecision::pass;
        }
        // What passed before this event goes out before anything the callback posts.
        flushBatch();
        tapInCallback = &tap;
        // Stored before the count turns odd, so the watchdog cannot pair a new call with an old
        // start time.
        callStartedNanos_ = monotonicNanos();
        const uint64_t sequence = callSequence_.fetch_add(1) + 1;
        TapDecision decision = tap.callback(tap.userInfo, event);
        uint64_t expected = sequence;
        // The first call makes the count 1 and its end makes it 2. If the watchdog has set
        // timedOutBit meanwhile the exchange fails, and that is how the timeout is noticed here.
        if (!callSequence_.compare_exchange_strong(expected, sequence + 1)) {
            // The watchdog let the devices go: the event passes, as the system would have let it.
            callSequence_ = sequence + 1;
            decision = TapDecision::pass;
            // Disabled before the notice goes out, so the callback may answer by enabling the tap
            // again. The count is even by now, so the notice is not timed.
            tap.enabled = false;
            translator_.releaseModifiers();
            PlatformEvent notice;
            notice.type = EventType::tapDisabledByTimeout;
            tap.callback(tap.userInfo, notice);
        }
        tapInCallback = nullptr;
        tap.calling = false;
        return decision;
    }

    // Wakes once a second while idle, and at the deadline of a running call.
    void watchdogMain() {
        std::unique_lock guard(watchdogLock_);
        while (!ending_) {
            uint64_t sequence = callSequence_.load();
            // Nothing notifies the watchdog when a call starts. With a timeout of 1000 ms and a
            // call begun 400 ms into the sleep, it wakes at 1000, finds 600 ms gone and sleeps
            // until 1400, the call's deadline.
            auto wakeAt = std::chrono::steady_clock::now() + options_.callbackTimeout;
            if (sequence % 2 == 1 && (sequence & timedOutBit) == 0) {
                const auto started = std::chrono::steady_clock::time_point(
                    std::chrono::nanoseconds(callStartedNanos_.load()));
                const auto deadline = started + options_.callbackTimeout;
                if (std::chrono::steady_clock::now() < deadline) {
                    wakeAt = deadline;
                } else if (callSequence_.compare_exchange_strong(sequence,
                                                                 sequence | timedOutBit)) {
                    // Reached only if the same call was still running when it was marked; one that
                    // has just returned changes the count, and its devices stay grabbed.
                    ungrabAll();
                }
            }
            watchdogWake_.wait_until(guard, wakeAt, [this] { return ending_; });
        }
    }

    // Input flows straight to the system again, and nothing we pressed stays down.
    void ungrabAll() {
        {
            // Let go before releaseAllOutput() takes outputLock_, so the two locks are not held
            // together.
            std::lock_guard guard(devicesLock_);
            for (const auto& device : devices_) {
                if (device->grabbed.exchange(false)) {
                    device->device->ungrab();
                }
            }
        }
        services_.releaseAllOutput();
    }

    EvdevEventServices& services_;
    EvdevEventServices::Loop& loop_;
    const EvdevEventServices::Options& options_;
    int epollFd_ = -1;
    int inotifyFd_ = -1;

    // The tap whose devices are open; written by this thread only, while no call runs.
    std::shared_ptr<Tap> tap_;
    std::mutex devicesLock_;
    std::vector<std::unique_ptr<Device>> devices_;
    Device* current_ = nullptr;
    EvdevTranslator translator_;
    input_event batch_[batchCapacity];
    std::size_t batchLength_ = 0;

    // The top bit, far above the count, so the count stays odd with the mark set.
    static constexpr uint64_t timedOutBit = uint64_t{1} << 63;
    std::atomic<int64_t> callStartedNanos_{0};
    // Odd while a callback runs; the watchdog marks a call it gave up on with timedOutBit.
    std::atomic<uint64_t> callSequence_{0};
    std::mutex watchdogLock_;
    std::condition_variable watchdogWake_;
    bool ending_ = false;
    std::thread watchdog_;
};

EvdevEventServices::EvdevEventServices()
    : EvdevEventServices(Options{}) {}

EvdevEventServices::EvdevEventServices(Options options)
    : options_(std::move(options)) {}

EvdevEventServices::~EvdevEventServices() {
    std::lock_guard guard(outputLock_);
    output_.reset();
}

// The cast is unchecked: the tap has to be one that tapCreate() made.
EvdevEventServices::Tap& EvdevEventServices::asTap(EventTap& tap) {
    return static_cast<Tap&>(tap);
}

// Null without a callback or without access to the devices, so callers have to test the result.
std::shared_ptr<EventTap> EvdevEventServices::tapCreate(uint64_t eventMask, TapCallback callback,
                                                        void* userInfo) {
    if (callback == nullptr || !isProcessTrusted()) {
        return nullptr;
    }
    return std::make_shared<Tap>(eventMask, callback, userInfo);
}

void EvdevEventServices::tapEnable(EventTap& tap, bool enable) {
    Tap& ours = asTap(tap);
    // The flag is set before the wake, because the loop reads it in its next round. Devices are
    // opened or closed there, on the loop's thread, not by this call.
    ours.enabled = enable;
    ours.wakeLoop();
}

bool EvdevEventServices::tapIsEnabled(EventTap& tap) {
    return asTap(tap).enabled;
}

void EvdevEventServices::tapInvalidate(EventTap& tap) {
    Tap& ours = asTap(tap);
    ours.invalidated = true;
    ours.wakeLoop();
    // calling falls only after the callback returns, so waiting for it from inside the callback
    // would never end.
    if (tapInCallback == &ours) {
        return;
    }
    while (ours.calling) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::shared_ptr<RunLoopSource> EvdevEventServices::runLoopSourceCreate(EventTap& tap) {
    return std::make_shared<Source>(asTap(tap).shared_from_this());
}

std::shared_ptr<RunLoop> EvdevEventServices::runLoopGetCurrent() {
    // One loop per thread, made on first use. Stopping it from another thread takes a pointer
    // handed over by this one.
    thread_local std::shared_ptr<Loop> current;
    if (!current) {
        current = std::make_shared<Loop>();
    }
    return current;
}

void EvdevEventServices::runLoopAddSource(RunLoop& runLoop, RunLoopSource& source) {
    auto& loop = static_cast<Loop&>(runLoop);
    const std::shared_ptr<Tap>& tap = static_cast<Source&>(source).tap;
    {
        std::lock_guard guard(tap->loopLock);
        tap->loop = loop.shared_from_this();
    }
    {
        std::lock_guard guard(loop.lock);
        // Replaces a tap added earlier, as the loop serves one at a time.
        loop.tap = tap;
    }
    loop.wake();
}

void EvdevEventServices::runLoopRemoveSource(RunLoop& runLoop, RunLoopSource& source) {
    auto& loop = static_cast<Loop&>(runLoop);
    {
        std::lock_guard guard(loop.lock);
        // Another tap may have taken its place since, and that one stays.
        if (loop.tap == static_cast<Source&>(source).tap) {
            loop.tap.reset();
        }
    }
    loop.wake();
}

void EvdevEventServices::runLoopRun() {
    const std::shared_ptr<RunLoop> loop = runLoopGetCurrent();
    EvdevTapRun(*this, static_cast<Loop&>(*loop), options_).run();
}

void EvdevEventServices::runLoopStop(RunLoop& runLoop) {
    auto& loop = static_cast<Loop&>(runLoop);
    {
        std::lock_guard guard(loop.lock);
        loop.stopRequested = true;
    }
    loop.wake();
}

std::shared_ptr<EventSource> EvdevEventServices::eventSourceCreate() {
    return std::make_shared<EventSource>();
}

// The source is not used and the flags keep their default; post() moves modifiers according to
// whatever flags the event has by then.
std::optional<PlatformEvent> EvdevEventServices::keyboardEventCreate(EventSource*, uint16_t keyCode,
                                                                     bool keyDown) {
    PlatformEvent event;
    event.type = keyDown ? EventType::keyDown : EventType::keyUp;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    return event;
}

std::optional<PlatformEvent> EvdevEventServices::mouseEventCreate(EventSource*, EventType type,
                                                                  EventLocation location,
                                                                  MouseButtonArgument button) {
    PlatformEvent event;
    event.type = type;
    event.location = location;
    // The encoder reads this number for the other buttons; for left and right the event type
    // decides.
    event.setField(EventField::mouseEventButtonNumber, static_cast<int64_t>(button));
    return event;
}

std::optional<PlatformEvent> EvdevEventServices::eventCreate() {
    return PlatformEvent{};
}

// Call with outputLock_ held. The device is created on first need; later calls return the same
// one, or null if that failed.
UinputOutputDevice* EvdevEventServices::outputDeviceLocked() {
    if (!output_ && !outputFailed_) {
        output_ = UinputOutputDevice::create(options_.uinputPath);
        // Tried once: a failing node does not come right by itself while we run.
        outputFailed_ = output_ == nullptr;
    }
    return output_.get();
}

bool EvdevEventServices::hasOutputDevice() {
    std::lock_guard guard(outputLock_);
    return outputDeviceLocked() != nullptr;
}

void EvdevEventServices::writeOutput(std::span<const input_event> events) {
    std::lock_guard guard(outputLock_);
    if (UinputOutputDevice* output = outputDeviceLocked()) {
        output->write(events);
    }
}

void EvdevEventServices::releaseAllOutput() {
    std::lock_guard guard(outputLock_);
    // Looks at output_ directly, since outputDeviceLocked() could create a device with nothing on
    // it to release.
    if (output_) {
        output_->releaseAll();
    }
}

const KeyboardLayoutTyper* EvdevEventServices::typer() {
    // Loaded once, whichever thread asks first, and a null result is kept as well.
    std::call_once(typerOnce_, [this] { typer_ = KeyboardLayoutTyper::createForSystemLayout(); });
    return typer_.get();
}

void EvdevEventServices::post(const PlatformEvent& event) {
    if (!event.unicodeString.empty()) {
        // The text is typed with the key down; its key up has nothing left to do.
        if (event.type == EventType::keyDown) {
            typeText(event.unicodeString);
        }
        return;
    }
    std::array<input_event, EvdevEventEncoder::maxEvents> encoded{};
    // Held over both encode() and write(): the encoding is worked out from the key state and
    // changes it, so another writer in between would work from a state not yet sent.
    std::lock_guard guard(outputLock_);
    UinputOutputDevice* output = outputDeviceLocked();
    if (output == nullptr) {
        return;
    }
    const std::size_t count = EvdevEventEncoder::encode(event, output->keys(), encoded);
    output->write(std::span<const input_event>(encoded.data(), count));
}

// Goes one code point at a time. One without a stroke in the layout is left out and the rest are
// still typed.
void EvdevEventServices::typeText(std::u16string_view text) {
    const KeyboardLayoutTyper* layout = typer();
    if (layout == nullptr) {
        return;
    }
    std::vector<input_event> events;
    forEachCodePoint(text, [&](char32_t codePoint) {
        const std::optional<LayoutKeyStroke> stroke = layout->strokeForCodePoint(codePoint);
        if (!stroke) {
            return;
        }
        // Taken for one character at a time, so its reports stay together while passed input may
        // go out between characters.
        std::lock_guard guard(outputLock_);
        UinputOutputDevice* output = outputDeviceLocked();
        if (output == nullptr) {
            return;
        }
        events.clear();
        const auto sync = [&] { events.push_back(kernelEvent(EV_SYN, SYN_REPORT, 0)); };
        // The user's held modifiers would change what the key types: lift them around it.
        std::vector<uint16_t> lifted;
        for (uint16_t code : modifierEvdevCodes) {
            if (output->keys().test(code)) {
                lifted.push_back(code);
                events.push_back(kernelEvent(EV_KEY, code, 0));
            }
        }
        if (!lifted.empty()) {
            sync();
        }
        for (uint16_t code : stroke->modifierEvdevCodes) {
            events.push_back(kernelEvent(EV_KEY, code, 1));
        }
        events.push_back(kernelEvent(EV_KEY, stroke->evdevCode, 1));
        sync();
        events.push_back(kernelEvent(EV_KEY, stroke->evdevCode, 0));
        for (uint16_t code : stroke->modifierEvdevCodes) {
            events.push_back(kernelEvent(EV_KEY, code, 0));
        }
        sync();
        // Pressed again after the character, so a user still holding Shift finds it down for the
        // next key.
        for (uint16_t code : lifted) {
            events.push_back(kernelEvent(EV_KEY, code, 1));
        }
        if (!lifted.empty()) {
            sync();
        }
        output->write(events);
    });
}

std::u16string EvdevEventServices::untypableCharacters(std::u16string_view text) {
    if (const KeyboardLayoutTyper* layout = typer()) {
        return layout->untypableCharacters(text);
    }
    // Without a keymap nothing can be typed.
    std::u16string all;
    forEachCodePoint(text, [&](char32_t codePoint) {
        std::u16string unit;
        if (codePoint >= 0x10000) {
            // The reverse of forEachCodePoint(): 0x1F600 less 0x10000 is 0xF600, which splits into
            // D83D and DE00.
            unit.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            unit.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        } else {
            unit.push_back(static_cast<char16_t>(codePoint));
        }
        // Each character is listed once, in order of first appearance: "aba" gives "ab".
        if (all.find(unit) == std::u16string::npos) {
            all += unit;
        }
    });
    return all;
}

// A tap needs both: the input devices to read, and an output for what passes.
bool EvdevEventServices::isProcessTrusted() {
    return LinuxInputAccess::canWriteUinput(options_.uinputPath) &&
           LinuxInputAccess::canReadInputDevices(options_.inputDirectory);
}

// The system's prompt is the permission manager's business here: the probe starts the helper.
bool EvdevEventServices::isProcessTrustedWithPrompt() {
    return isProcessTrusted();
}

// Listening asks for less than isProcessTrusted(): reading the devices is enough.
bool EvdevEventServices::preflightListenEventAccess() {
    return LinuxInputAccess::canReadInputDevices(options_.inputDirectory);
}

bool EvdevEventServices::requestListenEventAccess() {
    return preflightListenEventAccess();
}

} // namespace brindlewave
