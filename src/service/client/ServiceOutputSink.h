#pragma once

#include "InputServiceClient.h"
#include "engine/OutputSink.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace brindlewave {

class KeyboardLayoutTyper;

// The application's output when the input service holds the devices: posted events go to the
// service, which posts them on its output device; typing is checked against this system's
// keyboard layout.
class ServiceOutputSink final : public OutputSink {
public:
    explicit ServiceOutputSink(std::shared_ptr<InputServiceClient> client);
    ~ServiceOutputSink() override;

    ServiceOutputSink(const ServiceOutputSink&) = delete;
    ServiceOutputSink& operator=(const ServiceOutputSink&) = delete;

    // Dropped while not connected.
    void post(const PlatformEvent& event) override;
    // Posts the release of every key and button this application pressed and has not released.
    void releaseAll() override;
    std::u16string untypableCharacters(std::u16string_view text) override;

private:
    void track(const PlatformEvent& event);

    const std::shared_ptr<InputServiceClient> client_;
    std::mutex lock_;
    // Catalog key codes, and mouse buttons by their up type and number.
    std::set<int64_t> keysDown_;
    std::set<std::pair<EventType, int64_t>> buttonsDown_;
    std::once_flag typerOnce_;
    std::unique_ptr<KeyboardLayoutTyper> typer_;
};

} // namespace brindlewave
