#pragma once

#include <cstdint>
#include <optional>

namespace brindlewave {

// How the window system numbers keys: the platform turns the native scan code of a key event a
// window received into the catalog's key code, so the recorder can record from the window.
class WindowKeyCodes {
public:
    virtual ~WindowKeyCodes() = default;
    // None for a scan code with no key.
    virtual std::optional<uint16_t> keyCodeForScanCode(int nativeScanCode) const = 0;
};

} // namespace brindlewave
