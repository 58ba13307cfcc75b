#pragma once

#include "LinuxInputAccess.h"
#include "engine/InputSource.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brindlewave {

class EvdevReadLoop;
class UinputOutputSink;

// The system's input on Linux, under Wayland and X11 alike, at the kernel's level: grabs the
// keyboards (and the mice when the mask has button or scroll types) under the input folder,
// follows hot-plug, reads them on its own thread and re-emits what passes through the output
// sink. The sink's own device is never grabbed, so posted events do not come back. A watchdog
// lets every device go when a handler call runs too long.
class EvdevInputSource final : public InputSource {
public:
    struct Options {
        std::string inputDirectory = LinuxInputAccess::defaultInputDirectory;
        // A handler call running longer than this has the devices let go at once.
        std::chrono::milliseconds callbackTimeout{1000};
    };

    EvdevInputSource(std::shared_ptr<UinputOutputSink> output, Options options);
    explicit EvdevInputSource(std::shared_ptr<UinputOutputSink> output);
    ~EvdevInputSource() override;

    EvdevInputSource(const EvdevInputSource&) = delete;
    EvdevInputSource& operator=(const EvdevInputSource&) = delete;

    bool start(uint64_t eventMask, InputHandler& handler) override;
    void resume() override;
    void stop() override;
    bool isRunning() const override;
    uint64_t eventMask() const override;

private:
    // True on the source's own thread, where a stop cannot wait for the run to end.
    bool isOwnThread() const;
    // Ends the run and joins its thread; the lifecycle lock is held.
    void endRunLocked();

    const std::shared_ptr<UinputOutputSink> output_;
    const Options options_;
    // Serialises start and stop from other threads; held while a run's thread is joined, so the
    // source's own thread never takes it.
    std::mutex lifecycleLock_;
    // Guards loop_, which the handler's thread reads to stop or resume.
    mutable std::mutex loopLock_;
    std::unique_ptr<EvdevReadLoop> loop_;
    std::thread thread_;
};

} // namespace brindlewave
