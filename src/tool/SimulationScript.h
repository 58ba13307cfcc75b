#pragma once

#include "engine/PlatformEvent.h"
#include "support/Expected.h"

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The steps of a `simulate` script, one JSON object with one member per line. Decoding is a pure
// function of the line, so that it can be fuzzed apart from the engine it drives.
namespace brindlewave::tool::script {

struct InjectEvent {
    PlatformEvent event;
    friend bool operator==(const InjectEvent&, const InjectEvent&) = default;
};

struct Wait {
    std::chrono::milliseconds duration{0};
    friend bool operator==(const Wait&, const Wait&) = default;
};

struct Capture {
    enum class Command { start, cancel };
    Command command = Command::start;
    friend bool operator==(const Capture&, const Capture&) = default;
};

struct SetPermission {
    enum class Permission { accessibility, inputMonitoring };
    Permission permission = Permission::accessibility;
    bool isGranted = false;
    friend bool operator==(const SetPermission&, const SetPermission&) = default;
};

struct SetEngineEnabled {
    bool isEnabled = false;
    friend bool operator==(const SetEngineEnabled&, const SetEngineEnabled&) = default;
};

// The input lets go as after a handler call that ran too long.
struct TimeOut {
    friend bool operator==(const TimeOut&, const TimeOut&) = default;
};

struct StopEngine {
    friend bool operator==(const StopEngine&, const StopEngine&) = default;
};

struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};

// The document's text, already known to decode.
struct ReplaceRules {
    std::string document;
    friend bool operator==(const ReplaceRules&, const ReplaceRules&) = default;
};

// The focused window's application, as a focus watcher reports it; none when nothing has focus.
struct SetFocus {
    std::optional<std::string> application;
    friend bool operator==(const SetFocus&, const SetFocus&) = default;
};

using Step = std::variant<InjectEvent, Wait, Capture, SetPermission, SetEngineEnabled, TimeOut,
                          StopEngine, Quit, ReplaceRules, SetFocus>;

struct LineError {
    std::string message;
};

inline constexpr std::chrono::milliseconds longestWait{24 * 60 * 60 * 1000};
// Deep enough for any rules document inside a step; deeper lines are refused before parsing.
inline constexpr std::size_t maximumNestingDepth = 66;

// Lines of white space only carry no step; the player skips them.
bool isBlankLine(std::string_view line);

Expected<Step, LineError> decodeLine(std::string_view line);

// The event as steps and deliveries show it: type, flags and location always, the fields that
// are set, and the text when there is one.
nlohmann::ordered_json encodeEvent(const PlatformEvent& event);

// One line that decodes to the same step.
std::string encodeLine(const Step& step);

} // namespace brindlewave::tool::script
