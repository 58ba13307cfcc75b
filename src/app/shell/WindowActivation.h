#pragma once

#include <QString>
#include <cstdint>

class QWindow;

namespace brindlewave {

// Brings a window forward and gives it the keyboard, on X11 (and Xwayland) as a task bar does:
// window managers refuse a program that asks for itself, so the request says it comes from the
// desktop, with the time of the user's launch where the launcher passed one. Elsewhere Qt's own
// request is all there is.
struct WindowActivation {
    // The X server time in a startup notification id ("..._TIME<time>"), or 0.
    static uint32_t timeOfStartupId(const QString& startupId);

    static void activate(QWindow& window, uint32_t userTime = 0);
};

} // namespace brindlewave
