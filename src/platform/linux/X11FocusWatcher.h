#pragma once

#include "engine/FocusWatcher.h"

#include <memory>
#include <string>

namespace brindlewave {

// The focused application on an X11 desktop, from the window manager's _NET_ACTIVE_WINDOW. The
// window is named by _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE, else the class part of
// WM_CLASS; names that are not UTF-8 are passed over. Its own connection, read on its own thread,
// which wakes only for property changes on the root and on the active window.
class X11FocusWatcher final : public FocusWatcher {
public:
    // `display` as in DISPLAY (":0", "host:1.0").
    explicit X11FocusWatcher(std::string display);
    ~X11FocusWatcher() override;

    X11FocusWatcher(const X11FocusWatcher&) = delete;
    X11FocusWatcher& operator=(const X11FocusWatcher&) = delete;

    std::optional<std::string> start(Listener listener) override;
    void stop() override;

private:
    struct Session;

    std::string display_;
    std::unique_ptr<Session> session_;
};

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

} // namespace brindlewave
