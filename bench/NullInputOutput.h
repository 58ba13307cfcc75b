#pragma once

#include "engine/InputSource.h"
#include "engine/OutputSink.h"

#include <atomic>

namespace brindlewave::bench {

// Input that never comes: benchmarks hand events to the handler themselves.
class NullInputSource final : public InputSource {
public:
    bool start(uint64_t eventMask, InputHandler&) override {
        mask_ = eventMask;
        return true;
    }
    void resume() override {}
    void stop() override { mask_ = 0; }
    bool isRunning() const override { return mask_ != 0; }
    uint64_t eventMask() const override { return mask_; }

private:
    std::atomic<uint64_t> mask_ = 0;
};

// Counts and drops what is posted, so benchmarks measure the program's own work.
class NullOutputSink final : public OutputSink {
public:
    void post(const PlatformEvent&) override { posted.fetch_add(1, std::memory_order_relaxed); }
    void releaseAll() override {}
    std::u16string untypableCharacters(std::u16string_view) override { return {}; }

    std::atomic<uint64_t> posted = 0;
};

} // namespace brindlewave::bench
