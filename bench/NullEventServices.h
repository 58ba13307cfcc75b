/*
 * Implements PlatformEventServices with no platform behind it. Events are built as plain
 * PlatformEvent values, posted ones are counted and dropped, and there are no taps or run loops,
 * so nothing arrives through this object. Creation and permission calls for events succeed at
 * once, which keeps a caller off its failure paths.
 */
#pragma once

#include "engine/PlatformEventServices.h"

#include <atomic>

namespace brindlewave {

// Creates events like a real backend and drops what is posted, so benchmarks measure the
// program's own work.
class NullEventServices final : public PlatformEventServices {
public:
    // The callback is not kept, so it is never called from here; a caller has to cope with the
    // null tap.
    std::shared_ptr<EventTap> tapCreate(uint64_t, TapCallback, void*) override { return nullptr; }
    void tapEnable(EventTap&, bool) override {}
    bool tapIsEnabled(EventTap&) override { return false; }
    void tapInvalidate(EventTap&) override {}
    std::shared_ptr<RunLoopSource> runLoopSourceCreate(EventTap&) override { return nullptr; }
    std::shared_ptr<RunLoop> runLoopGetCurrent() override { return nullptr; }
    void runLoopAddSource(RunLoop&, RunLoopSource&) override {}
    void runLoopRemoveSource(RunLoop&, RunLoopSource&) override {}
    // Returns at once, where a real run loop would block its thread until stopped.
    void runLoopRun() override {}
    void runLoopStop(RunLoop&) override {}
    std::shared_ptr<EventSource> eventSourceCreate() override {
        return std::make_shared<EventSource>();
    }
    // The source is ignored, so null will do, and the optional that comes back always holds an
    // event.
    std::optional<PlatformEvent> keyboardEventCreate(EventSource*, uint16_t keyCode,
                                                     bool keyDown) override {
        PlatformEvent event;
        event.type = keyDown ? EventType::keyDown : EventType::keyUp;
        event.setField(EventField::keyboardEventKeycode, keyCode);
        return event;
    }
    std::optional<PlatformEvent> mouseEventCreate(EventSource*, EventType type,
                                                  EventLocation location,
                                                  MouseButtonArgument button) override {
        PlatformEvent event;
        event.type = type;
        event.location = location;
        event.setField(EventField::mouseEventButtonNumber, static_cast<int64_t>(button));
        return event;
    }
    std::optional<PlatformEvent> eventCreate() override { return PlatformEvent{}; }
    // Relaxed order is enough for a tally that may be raised from several threads: no other data
    // is published through it.
    void post(const PlatformEvent&) override { posted.fetch_add(1, std::memory_order_relaxed); }
    std::u16string untypableCharacters(std::u16string_view) override { return {}; }
    // These four answer yes without asking the system or showing a prompt.
    bool isProcessTrusted() override { return true; }
    bool isProcessTrustedWithPrompt() override { return true; }
    bool preflightListenEventAccess() override { return true; }
    bool requestListenEventAccess() override { return true; }

    std::atomic<uint64_t> posted = 0;
};

} // namespace brindlewave
