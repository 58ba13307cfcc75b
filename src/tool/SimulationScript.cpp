#include "SimulationScript.h"

#include "model/JsonDocument.h"
#include "storage/PersistedConfiguration.h"
#include "support/Text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace brindlewave::tool::script {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Names and texts from the script go into messages quoted and escaped, whatever bytes they hold.
std::string quotedText(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

LineError failure(std::string message) {
    return LineError{std::move(message)};
}

std::optional<uint64_t> unsignedValue(const json& value, uint64_t max) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        return number <= max ? std::optional(number) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (number >= 0 && static_cast<uint64_t>(number) <= max) {
            return static_cast<uint64_t>(number);
        }
    }
    return std::nullopt;
}

std::optional<int64_t> signedValue(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return static_cast<int64_t>(number);
        }
    }
    return std::nullopt;
}

std::optional<bool> booleanValue(const json& value) {
    return value.is_boolean() ? std::optional(value.get<bool>()) : std::nullopt;
}

// Field numbers are written in plain decimal, as the platform names them.
std::optional<EventField> fieldNamed(std::string_view name) {
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size() ||
        std::to_string(number) != name) {
        return std::nullopt;
    }
    return PlatformEvent::fieldForNumber(number);
}

Expected<PlatformEvent, LineError> decodeEvent(const json& value) {
    if (!value.is_object()) {
        return failure("event must be an object");
    }
    PlatformEvent event;
    event.type = static_cast<EventType>(0);
    for (const auto& [name, member] : value.items()) {
        if (name == "type") {
            const auto type = unsignedValue(member, std::numeric_limits<uint32_t>::max());
            if (!type) {
                return failure("event type must be a whole number from 0 to 4294967295");
            }
            event.type = static_cast<EventType>(*type);
        } else if (name == "flags") {
            const auto flags = unsignedValue(member, std::numeric_limits<uint64_t>::max());
            if (!flags) {
                return failure("event flags must be a whole number from 0 to 2^64-1");
            }
            event.flags = *flags;
        } else if (name == "location") {
            if (!member.is_array() || member.size() != 2 || !member[0].is_number() ||
                !member[1].is_number()) {
                return failure("event location must be an array of two numbers [x, y]");
            }
            event.location = {member[0].get<double>(), member[1].get<double>()};
        } else if (name == "fields") {
            if (!member.is_object()) {
                return failure("event fields must be an object of field numbers");
            }
            for (const auto& [fieldName, fieldValue] : member.items()) {
                const auto field = fieldNamed(fieldName);
                if (!field) {
                    return failure("unknown event field " + quotedText(fieldName) +
                                   " (known: 1, 3, 8, 9, 11, 12, 42, 88)");
                }
                const auto number = signedValue(fieldValue);
                if (!number) {
                    return failure("event field " + fieldName +
                                   " must be a whole number within 64 bits");
                }
                event.setField(*field, *number);
            }
        } else if (name == "unicode") {
            if (!member.is_string()) {
                return failure("event unicode must be a string");
            }
            event.unicodeString = text::toUTF16(member.get_ref<const std::string&>());
        } else {
            return failure("unknown event member " + quotedText(name));
        }
    }
    return event;
}

template <typename T>
Expected<Step, LineError> choose(const json& value, std::string_view step,
                                 std::initializer_list<std::pair<std::string_view, T>> choices) {
    if (value.is_string()) {
        for (const auto& [name, choice] : choices) {
            if (value.get_ref<const std::string&>() == name) {
                return Step(choice);
            }
        }
    }
    std::string names;
    for (const auto& [name, choice] : choices) {
        names += names.empty() ? "" : " or ";
        names += quotedText(name);
    }
    return failure(std::string(step) + " takes " + names);
}

Expected<Step, LineError> decodeStep(const std::string& name, const json& value) {
    if (name == "event") {
        auto event = decodeEvent(value);
        if (!event) {
            return event.error();
        }
        return Step(InjectEvent{std::move(event.value())});
    }
    if (name == "wait") {
        const auto milliseconds = unsignedValue(value, static_cast<uint64_t>(longestWait.count()));
        if (!milliseconds) {
            return failure("wait takes a whole number of milliseconds from 0 to " +
                           std::to_string(longestWait.count()));
        }
        return Step(Wait{std::chrono::milliseconds(*milliseconds)});
    }
    if (name == "capture") {
        return choose<Capture>(
            value, name,
            {{"start", {Capture::Command::start}}, {"cancel", {Capture::Command::cancel}}});
    }
    if (name == "accessibility" || name == "inputMonitoring") {
        const auto granted = booleanValue(value);
        if (!granted) {
            return failure(name + " takes true or false");
        }
        return Step(SetPermission{name == "accessibility"
                                      ? SetPermission::Permission::accessibility
                                      : SetPermission::Permission::inputMonitoring,
                                  *granted});
    }
    if (name == "engine") {
        const auto enabled = booleanValue(value);
        if (!enabled) {
            return failure("engine takes true or false");
        }
        return Step(SetEngineEnabled{*enabled});
    }
    if (name == "disable") {
        return choose<TimeOut>(value, name, {{"timeout", {}}});
    }
    if (name == "stop") {
        if (value != json(true)) {
            return failure("stop takes true");
        }
        return Step(StopEngine{});
    }
    if (name == "quit") {
        if (value != json(true)) {
            return failure("quit takes true");
        }
        return Step(Quit{});
    }
    if (name == "focus") {
        if (value.is_null()) {
            return Step(SetFocus{});
        }
        if (!value.is_string() ||
            text::trimmingWhitespaceAndNewlines(value.get<std::string>()).empty()) {
            return failure("focus takes an application's name or null");
        }
        return Step(SetFocus{value.get<std::string>()});
    }
    if (name == "rules") {
        std::string document = value.dump(-1, ' ', false, json::error_handler_t::replace);
        const auto decoded = PersistedConfiguration::decode(document);
        if (!decoded) {
            return failure("rules: " + decoded.error().description());
        }
        return Step(ReplaceRules{std::move(document)});
    }
    return failure("unknown step " + quotedText(name));
}

// Whole coordinates print as integers, as a script would write them.
ordered_json coordinate(double value) {
    if (std::nearbyint(value) == value && std::fabs(value) < 9.0e15) {
        return static_cast<int64_t>(value);
    }
    return value;
}

} // namespace

bool isBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

Expected<Step, LineError> decodeLine(std::string_view line) {
    if (jsonNestingExceeds(line, maximumNestingDepth)) {
        return failure("nested deeper than " + std::to_string(maximumNestingDepth) + " levels");
    }
    json value;
    try {
        value = json::parse(line);
    } catch (const json::parse_error& error) {
        return failure("invalid JSON at column " + std::to_string(error.byte));
    } catch (const json::exception&) {
        // Numbers beyond what a double holds.
        return failure("invalid JSON: number out of range");
    }
    if (!value.is_object() || value.size() != 1) {
        return failure("a step is an object with exactly one member");
    }
    const auto member = value.begin();
    return decodeStep(member.key(), member.value());
}

nlohmann::ordered_json encodeEvent(const PlatformEvent& event) {
    ordered_json fields = ordered_json::object();
    for (const EventField field : PlatformEvent::allFields) {
        if (event.hasField(field)) {
            fields[std::to_string(static_cast<uint32_t>(field))] = event.field(field);
        }
    }
    ordered_json encoded;
    encoded["type"] = static_cast<uint32_t>(event.type);
    encoded["flags"] = event.flags;
    encoded["location"] = {coordinate(event.location.x), coordinate(event.location.y)};
    encoded["fields"] = std::move(fields);
    if (!event.unicodeString.empty()) {
        encoded["unicode"] = text::toUTF8(event.unicodeString);
    }
    return encoded;
}

std::string encodeLine(const Step& step) {
    const ordered_json encoded = std::visit(
        [](const auto& value) -> ordered_json {
            using Kind = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Kind, InjectEvent>) {
                return {{"event", encodeEvent(value.event)}};
            } else if constexpr (std::is_same_v<Kind, Wait>) {
                return {{"wait", value.duration.count()}};
            } else if constexpr (std::is_same_v<Kind, Capture>) {
                return {{"capture", value.command == Capture::Command::start ? "start" : "cancel"}};
            } else if constexpr (std::is_same_v<Kind, SetPermission>) {
                return {{value.permission == SetPermission::Permission::accessibility
                             ? "accessibility"
                             : "inputMonitoring",
                         value.isGranted}};
            } else if constexpr (std::is_same_v<Kind, SetEngineEnabled>) {
                return {{"engine", value.isEnabled}};
            } else if constexpr (std::is_same_v<Kind, TimeOut>) {
                return {{"disable", "timeout"}};
            } else if constexpr (std::is_same_v<Kind, StopEngine>) {
                return {{"stop", true}};
            } else if constexpr (std::is_same_v<Kind, Quit>) {
                return {{"quit", true}};
            } else if constexpr (std::is_same_v<Kind, SetFocus>) {
                return {{"focus", value.application ? ordered_json(*value.application)
                                                    : ordered_json(nullptr)}};
            } else {
                return {{"rules", ordered_json::parse(value.document)}};
            }
        },
        step);
    return encoded.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

} // namespace brindlewave::tool::script
