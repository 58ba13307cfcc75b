#pragma once

#include "model/WindowKeyCodes.h"

namespace brindlewave {

// X11 and Wayland windows see xkb key codes: the kernel's KEY_* code plus 8.
class XkbWindowKeyCodes final : public WindowKeyCodes {
public:
    std::optional<uint16_t> keyCodeForScanCode(int nativeScanCode) const override;
};

} // namespace brindlewave
