#pragma once

#include "CaptureBox.h"
#include "support/ChangePublisher.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brindlewave {

// The engine as the application sees it: in this process (EventTapEngine, when the process may
// read and write the devices itself) or in the input service, reached through its socket.
class InputEngine {
public:
    virtual ~InputEngine() = default;

    // Published on the main thread, announced before each change.
    bool isTapActive() const { return isTapActive_; }
    const std::string& lastStatusMessage() const { return lastStatusMessage_; }
    ChangePublisher& objectWillChange() { return objectWillChange_; }

    // Main thread. Follows the rule snapshot, a capture and the input access; false when the
    // access is missing or the devices cannot be taken.
    virtual bool syncWithRules() = 0;
    // Any thread, any number of times: releases every held target and stops reading input.
    virtual void stop() = 0;

    // Main thread. The handler is called once, on a thread of the engine's, with the next input.
    virtual void startCapturingInput(CaptureBox::Handler handler) = 0;
    virtual void cancelCapturingInput() = 0;

    // Called after an emergency stop or an unrecovered time-out, possibly on another thread.
    // Set it before the first synchronisation.
    virtual void setOnPanicTriggered(std::function<void()> onPanicTriggered) = 0;

    // Main thread. The focused window's application by the name the desktop gives it (a Wayland
    // app_id, an X11 WM_CLASS, a desktop entry id), or none when nothing has focus. Until the
    // first report, and after forgetFocusedApplication, no focus is known: scoped rules rest.
    virtual void setFocusedApplication(std::optional<std::string_view> application) = 0;
    virtual void forgetFocusedApplication() = 0;

    // Returns once every rule fired so far has been handed to the reports.
    virtual void flushRemapLog() = 0;

    // What the running input reader was made with (0 without one); for tests and the tool.
    virtual uint64_t currentMask() const = 0;
    virtual bool hasTap() const = 0;

protected:
    explicit InputEngine(std::string initialStatus)
        : lastStatusMessage_(std::move(initialStatus)) {}

    // Main thread; announces before each field that changes.
    void setStatus(bool active, const std::string& message) {
        if (isTapActive_ != active) {
            objectWillChange_.announce();
            isTapActive_ = active;
        }
        if (lastStatusMessage_ != message) {
            objectWillChange_.announce();
            lastStatusMessage_ = message;
        }
    }

private:
    bool isTapActive_ = false;
    std::string lastStatusMessage_;
    ChangePublisher objectWillChange_;
};

} // namespace brindlewave
