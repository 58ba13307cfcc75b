#pragma once

#include "engine/FocusWatcher.h"

#include <memory>
#include <string>

namespace brindlewave {

// The focused application on sway and other wlroots compositors: the app_id of the toplevel the
// compositor marks activated, through the foreign toplevel management protocol that task bars
// use. Its own connection, read on its own thread.
class WlrootsFocusWatcher final : public FocusWatcher {
public:
    // `display` as in WAYLAND_DISPLAY: a socket's name in XDG_RUNTIME_DIR or an absolute path.
    explicit WlrootsFocusWatcher(std::string display);
    ~WlrootsFocusWatcher() override;

    WlrootsFocusWatcher(const WlrootsFocusWatcher&) = delete;
    WlrootsFocusWatcher& operator=(const WlrootsFocusWatcher&) = delete;

    std::optional<std::string> start(Listener listener) override;
    void stop() override;

private:
    struct Session;

    std::string display_;
    std::unique_ptr<Session> session_;
};

} // namespace brindlewave
