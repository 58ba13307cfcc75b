#pragma once

#include "LinuxInputAccess.h"
#include "engine/InputSource.h"

#include <chrono>
#include <memory>
#include <string>

namespace brindlewave {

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
};

} // namespace brindlewave
