#pragma once

#include "engine/PlatformEvent.h"
#include "model/InputTrigger.h"
#include "support/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace brindlewave::protocol {

// What the application and the input service say to each other. Every frame is a 6-byte header
// (body length as a little-endian u32, message type as a little-endian u16) and a body whose
// layout the type fixes; every field is bounded, so a peer can never make the other buffer much.
inline constexpr uint32_t version = 3;
inline constexpr std::size_t frameHeaderBytes = 6;
inline constexpr std::size_t maximumRulesDocumentBytes = 1024 * 1024;
inline constexpr std::size_t maximumTextBytes = 1024;
// The synthesizer types in chunks of 16 units; a little room beyond that costs nothing.
inline constexpr std::size_t maximumPostedTextUnits = 256;

// Client to service.
struct Hello {
    uint32_t version = protocol::version;
    friend bool operator==(const Hello&, const Hello&) = default;
};
// The rules document in the store's JSON form, and the engine's master switch.
struct SetRules {
    std::string document;
    bool isEngineEnabled = true;
    friend bool operator==(const SetRules&, const SetRules&) = default;
};
struct StartCapture {
    friend bool operator==(const StartCapture&, const StartCapture&) = default;
};
struct CancelCapture {
    friend bool operator==(const CancelCapture&, const CancelCapture&) = default;
};
// The focused window's application for rules scoped to applications: unknown (no watcher),
// nothing focused (empty name), or its name as the desktop gives it.
struct SetFocus {
    bool isKnown = false;
    std::string application;
    friend bool operator==(const SetFocus&, const SetFocus&) = default;
};
// One of the application's own events (typing, macros, quick-action keys) to post.
struct Post {
    PlatformEvent event;
    friend bool operator==(const Post&, const Post&) = default;
};
struct Goodbye {
    friend bool operator==(const Goodbye&, const Goodbye&) = default;
};

using ClientMessage =
    std::variant<Hello, SetRules, StartCapture, CancelCapture, Post, Goodbye, SetFocus>;

// Service to client.
struct Welcome {
    uint32_t version = protocol::version;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};
enum class RefusalReason : uint8_t {
    notAllowed = 1,
    sessionEnded = 2,
    unsupportedVersion = 3,
    protocolError = 4,
};
struct Refused {
    RefusalReason reason = RefusalReason::notAllowed;
    std::string text;
    friend bool operator==(const Refused&, const Refused&) = default;
};
// Another connection of the allowed user took over.
struct Replaced {
    friend bool operator==(const Replaced&, const Replaced&) = default;
};
struct QuickActionFired {
    Uuid ruleID;
    friend bool operator==(const QuickActionFired&, const QuickActionFired&) = default;
};
struct RemapPerformed {
    Uuid ruleID;
    friend bool operator==(const RemapPerformed&, const RemapPerformed&) = default;
};
// The one input a capture asked for; it was swallowed.
struct Captured {
    InputTrigger trigger;
    friend bool operator==(const Captured&, const Captured&) = default;
};
struct Status {
    bool isActive = false;
    std::string message;
    uint64_t mask = 0;
    friend bool operator==(const Status&, const Status&) = default;
};
// The engine stopped itself: the emergency chord, or a stall it could not recover from.
struct EmergencyStop {
    friend bool operator==(const EmergencyStop&, const EmergencyStop&) = default;
};
// Reports the service could not keep while it fell behind; they are missing from those sent.
struct ReportsDropped {
    uint64_t count = 0;
    friend bool operator==(const ReportsDropped&, const ReportsDropped&) = default;
};

using ServiceMessage = std::variant<Welcome, Refused, Replaced, QuickActionFired, RemapPerformed,
                                    Captured, Status, EmergencyStop, ReportsDropped>;

} // namespace brindlewave::protocol
