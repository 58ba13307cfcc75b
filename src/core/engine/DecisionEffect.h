#pragma once

#include "PlatformEvent.h"
#include "model/InputTrigger.h"
#include "model/MappingRule.h"
#include "model/ModifierMask.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace brindlewave {

// Something an event makes the engine do besides passing or swallowing it. The decision only
// names it, so it can be judged without a synthesizer, a recorder or a tap; the runner does it.
// The cases carry no default member values: the variant must be default-constructible while
// this struct is still being defined, which such initialisers prevent in GCC.
struct DecisionEffect {
    // The synthesizer's calls, as values.
    struct PostKey {
        uint16_t keyCode;
        ModifierMask modifiers;
        bool isDown;
        bool isRepeat;
        friend bool operator==(const PostKey&, const PostKey&) = default;
    };
    struct PostKeyTap {
        uint16_t keyCode;
        ModifierMask modifiers;
        friend bool operator==(const PostKeyTap&, const PostKeyTap&) = default;
    };
    // Without a location the button goes to the pointer's current place.
    struct PostMouseButton {
        int32_t buttonNumber;
        ModifierMask modifiers;
        bool isDown;
        std::optional<EventLocation> at;
        friend bool operator==(const PostMouseButton&, const PostMouseButton&) = default;
    };
    struct PostMouseClick {
        int32_t buttonNumber;
        ModifierMask modifiers;
        std::optional<EventLocation> at;
        friend bool operator==(const PostMouseClick&, const PostMouseClick&) = default;
    };

    // For the reports. The rule lives in the table of the snapshot that was decided on.
    struct RemapPerformed {
        const MappingRule* rule;
        friend bool operator==(const RemapPerformed&, const RemapPerformed&) = default;
    };
    struct QuickActionFired {
        const MappingRule* rule;
        friend bool operator==(const QuickActionFired&, const QuickActionFired&) = default;
    };

    // Hands the trigger to the recorder's handler, which runs on the calling thread.
    struct CompleteCapture {
        InputTrigger trigger;
        friend bool operator==(const CompleteCapture&, const CompleteCapture&) = default;
    };
    struct ReenableTap {
        friend bool operator==(const ReenableTap&, const ReenableTap&) = default;
    };
    // Stops the engine, which releases every held target, then tells the owner.
    struct Panic {
        friend bool operator==(const Panic&, const Panic&) = default;
    };

    std::variant<PostKey, PostKeyTap, PostMouseButton, PostMouseClick, RemapPerformed,
                 QuickActionFired, CompleteCapture, ReenableTap, Panic>
        value;

    friend bool operator==(const DecisionEffect&, const DecisionEffect&) = default;
};

} // namespace brindlewave
