/*
 * Turns posted events and texts into kernel events and passes them to one uinput device under a
 * single lock. An ordinary event is encoded against the device's key state and then gathered or
 * written, depending on the calling thread. A text is looked up character by character in the
 * keyboard layout and written at a limited pace, with the lock released between characters.
 * Without a device, output is dropped.
 */
#include "UinputOutputSink.h"

#include "EvdevEventEncoder.h"
#include "KeyboardLayoutTyper.h"
#include "UinputOutputDevice.h"
#include "support/Text.h"

#include <algorithm>
#include <array>
#include <thread>

namespace brindlewave {

UinputOutputSink::UinputOutputSink()
    : UinputOutputSink(Options{}) {}

UinputOutputSink::UinputOutputSink(Options options)
    : options_(std::move(options)) {}

UinputOutputSink::~UinputOutputSink() {
    std::lock_guard guard(lock_);
    device_.reset();
}

// Needs lock_ held. The mutex is not recursive, so code that already holds it must use this and
// not isAvailable().
UinputOutputDevice* UinputOutputSink::deviceLocked() {
    if (!device_ && !deviceFailed_) {
        device_ = UinputOutputDevice::create(options_.uinputPath);
        // Tried once: a failing node does not come right by itself while we run.
        deviceFailed_ = device_ == nullptr;
    }
    return device_.get();
}

bool UinputOutputSink::isAvailable() {
    std::lock_guard guard(lock_);
    return deviceLocked() != nullptr;
}

void UinputOutputSink::write(std::span<const input_event> events) {
    std::lock_guard guard(lock_);
    if (UinputOutputDevice* device = deviceLocked()) {
        writeLocked(*device, events);
    }
}

void UinputOutputSink::writeLocked(UinputOutputDevice& device,
                                   std::span<const input_event> events) {
    // A default thread id matches no running thread, so outside a gathering period everything is
    // written directly.
    if (gatheringThread_ == std::this_thread::get_id()) {
        device.gather(events);
    } else {
        device.write(events);
    }
}

void UinputOutputSink::beginGathering() {
    std::lock_guard guard(lock_);
    gatheringThread_ = std::this_thread::get_id();
}

void UinputOutputSink::sendGathered() {
    std::lock_guard guard(lock_);
    // Without a device nothing can have been gathered, so none is made for this.
    if (device_) {
        device_->sendGathered();
    }
}

void UinputOutputSink::endGathering() {
    std::lock_guard guard(lock_);
    gatheringThread_ = {};
    if (device_) {
        device_->sendGathered();
    }
}

int UinputOutputSink::lightsFd() {
    std::lock_guard guard(lock_);
    UinputOutputDevice* device = deviceLocked();
    return device ? device->fd() : -1;
}

bool UinputOutputSink::readLights(EvdevLights& lights) {
    std::lock_guard guard(lock_);
    return device_ && device_->readLights(lights);
}

void UinputOutputSink::releaseAll() {
    std::lock_guard guard(lock_);
    if (device_) {
        device_->releaseAll();
    }
}

const KeyboardLayoutTyper* UinputOutputSink::typer() {
    // Outside lock_, so building the layout does not hold up input. A null result is kept as well:
    // later texts are skipped without another try.
    std::call_once(typerOnce_, [this] { typer_ = KeyboardLayoutTyper::createForSystemLayout(); });
    return typer_.get();
}

void UinputOutputSink::post(const PlatformEvent& event) {
    if (!event.unicodeString.empty()) {
        // The text is typed with the key down; its key up has nothing left to do.
        if (event.type == EventType::keyDown) {
            typeText(event.unicodeString);
        }
        return;
    }
    std::array<input_event, EvdevEventEncoder::maxEvents> encoded{};
    std::lock_guard guard(lock_);
    UinputOutputDevice* device = deviceLocked();
    if (device == nullptr) {
        return;
    }
    // Encoded under the same lock as the write, because it consults the key state that the write
    // updates.
    const std::size_t count = EvdevEventEncoder::encode(event, device->keys(), encoded);
    writeLocked(*device, std::span<const input_event>(encoded.data(), count));
}

void UinputOutputSink::typeText(std::u16string_view text) {
    const KeyboardLayoutTyper* layout = typer();
    if (layout == nullptr) {
        return;
    }
    text::forEachCodePoint(text, [&](char32_t codePoint) {
        const std::optional<LayoutKeyStroke> stroke = layout->strokeForCodePoint(codePoint);
        if (!stroke) {
            return;
        }
        const TypingPace& pace = options_.typingPace;
        // With 250 µs and 16 events, `ahead` is 4 ms. From idle, each 4-event character moves
        // typingDue_ on by 1 ms, so five can leave at once, bringing it to 5 ms; the sixth waits
        // until 1 ms has passed.
        const auto ahead = pace.eventInterval * static_cast<int64_t>(pace.burstEvents);
        for (;;) {
            // Locked per character, so input passing through is not held up by a long text.
            std::unique_lock guard(lock_);
            const auto now = std::chrono::steady_clock::now();
            if (now < typingDue_ - ahead) {
                const auto wake = typingDue_ - ahead;
                guard.unlock();
                std::this_thread::sleep_until(wake);
                // Checked afresh, since another text may have moved typingDue_ on while the lock
                // was free.
                continue;
            }
            UinputOutputDevice* device = deviceLocked();
            if (device == nullptr) {
                return;
            }
            std::array<input_event, EvdevEventEncoder::maxEvents> encoded{};
            const std::size_t count = EvdevEventEncoder::encodeStroke(
                stroke->evdevCode, stroke->modifierEvdevCodes, device->keys(), encoded);
            // Written directly even on the gathering thread, so that the pace governs when events
            // reach the device.
            device->write(std::span<const input_event>(encoded.data(), count));
            // Time asleep beyond the due time is not made up in a burst beyond `ahead`.
            typingDue_ =
                std::max(typingDue_, now) + pace.eventInterval * static_cast<int64_t>(count);
            return;
        }
    });
}

std::u16string UinputOutputSink::untypableCharacters(std::u16string_view text) {
    // The qualified name picks the namespace's function, which this member would otherwise hide.
    return brindlewave::untypableCharacters(typer(), text);
}

} // namespace brindlewave
