#pragma once

#include "EvdevDevice.h"
#include "EvdevTranslator.h"
#include "InputWatchdog.h"
#include "engine/InputSource.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <linux/input.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brindlewave {

class UinputOutputSink;

// One run of the input source, on the source's thread: epoll over the devices it holds, the
// input folder watched for hot-plug, and a wake descriptor for requests from other threads. What
// the handler passes is re-emitted through the output together with what it posts, in order and
// in frames, one write per batch of reads.
class EvdevReadLoop final : private EvdevDevice::FrameReader, private EvdevFrameSink {
public:
    struct Settings {
        uint64_t eventMask = 0;
        std::string inputDirectory;
        std::chrono::milliseconds callbackTimeout{1000};
    };

    // None when the loop's own descriptors cannot be made.
    static std::unique_ptr<EvdevReadLoop> create(UinputOutputSink& output, InputHandler& handler,
                                                 Settings settings);
    ~EvdevReadLoop() override;

    EvdevReadLoop(const EvdevReadLoop&) = delete;
    EvdevReadLoop& operator=(const EvdevReadLoop&) = delete;

    // Reads until stopped; when it returns, the output holds nothing and every device is closed.
    void run();
    // Any thread, the handler's too: the handler is not called again after the current call.
    void requestStop();
    bool isStopRequested() const { return stopRequested_.load(); }
    // Any thread: after a time-out, take the devices again.
    void requestResume();
    uint64_t eventMask() const { return settings_.eventMask; }

private:
    struct Device {
        std::unique_ptr<EvdevDevice> device;
        EvdevWheelState wheel;
        // Written by the watchdog too.
        std::atomic<bool> grabbed{false};
        bool removed = false;
    };

    static constexpr std::size_t batchCapacity = 128;

    EvdevReadLoop(UinputOutputSink& output, InputHandler& handler, Settings settings, int epollFd,
                  int inotifyFd, int wakeFd);

    void watch(int fd, void* tag) const;
    void wake() const;
    // Opens and grabs what the read needs, or lets everything go.
    void reconcile(bool wanted);
    void openDevice(const std::string& path);
    void tryGrab(Device& device);
    void removeDevice(Device* gone);
    void sweepRemoved();
    void letGoOfAll();
    void releaseThenUngrab();
    void readDirectoryChanges();
    void readDevice(Device* device);
    void readLights();
    void showLights(Device& device);

    void frame(EvdevDevice& device, std::span<const input_event> events) override;
    void translated(const PlatformEvent& event, std::span<const input_event> raw) override;
    void untranslated(std::span<const input_event> raw) override;
    void append(std::span<const input_event> raw);
    void flushBatch();
    TapDecision call(const PlatformEvent& event);

    UinputOutputSink& output_;
    InputHandler& handler_;
    const Settings settings_;
    const int epollFd_;
    // Their addresses tag them in epoll, beside the devices.
    int inotifyFd_;
    int wakeFd_;
    // The output device's, watched for the lock lights the desktop sets on it.
    int lightsFd_ = -1;
    EvdevLights lights_;

    std::atomic<bool> stopRequested_{false};
    // Set after a time-out until resumed: the devices are let go.
    std::atomic<bool> suspended_{false};
    bool devicesOpen_ = false;

    // The watchdog reads the list to ungrab; only this thread changes it.
    std::mutex devicesLock_;
    std::vector<std::unique_ptr<Device>> devices_;
    Device* current_ = nullptr;
    EvdevTranslator translator_;
    input_event batch_[batchCapacity];
    std::size_t batchLength_ = 0;

    // Last: its thread calls back into the members above until it is joined.
    InputWatchdog watchdog_;
};

} // namespace brindlewave
