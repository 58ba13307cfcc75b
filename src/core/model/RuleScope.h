#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// Where a rule applies: everywhere, only in the listed applications, or everywhere except them.
// Applications are named by desktop entry id (org.gnome.Terminal), as the editor shows them.
struct RuleScope {
    enum class Kind : uint8_t { everywhere, only, except };

    Kind kind = Kind::everywhere;
    std::vector<std::string> applications;

    static RuleScope everywhere() { return {}; }
    static RuleScope only(std::vector<std::string> applications) {
        return {Kind::only, std::move(applications)};
    }
    static RuleScope except(std::vector<std::string> applications) {
        return {Kind::except, std::move(applications)};
    }

    bool isEverywhere() const { return kind == Kind::everywhere; }
    // "only in org.gnome.Terminal, firefox" / "except in firefox"; empty everywhere.
    std::string summary() const;
    // For rows and the log: "in Terminal", "in Terminal +2", "not in firefox"; empty everywhere.
    std::string compactSummary() const;

    friend bool operator==(const RuleScope&, const RuleScope&) = default;
};

// An application id as a short name: "org.gnome.Terminal.desktop" gives "Terminal".
std::string shortApplicationName(std::string_view id);

// The form every name of an application is compared in: a desktop entry id, a Wayland app_id and
// an X11 WM_CLASS of one application agree on it. Lower case, without ".desktop", the last part
// of a reverse-DNS id ("org.gnome.Terminal" and "terminal.desktop" both give "terminal").
std::string applicationKey(std::string_view name);

// A key as a small number, the same for the life of the process, so the event path compares
// numbers. Locks and may allocate: never on the event path.
using ApplicationIndex = uint32_t;
ApplicationIndex internApplication(std::string_view name);

// The focused application as the rules see it. Unknown while no watcher reports (scoped rules
// rest then); known with no application when nothing, or a window without a name, has focus.
class ApplicationFocus {
public:
    static constexpr ApplicationFocus unknown() { return ApplicationFocus(unknownRaw); }
    static constexpr ApplicationFocus none() { return ApplicationFocus(noneRaw); }
    static constexpr ApplicationFocus of(ApplicationIndex index) {
        return ApplicationFocus(static_cast<int64_t>(index));
    }

    constexpr bool isKnown() const { return raw_ != unknownRaw; }
    constexpr std::optional<ApplicationIndex> application() const {
        return raw_ >= 0 ? std::optional(static_cast<ApplicationIndex>(raw_)) : std::nullopt;
    }

    // For an atomic that carries it between threads.
    constexpr int64_t raw() const { return raw_; }
    static constexpr ApplicationFocus fromRaw(int64_t raw) { return ApplicationFocus(raw); }

    friend constexpr bool operator==(ApplicationFocus, ApplicationFocus) = default;

private:
    static constexpr int64_t unknownRaw = -1;
    static constexpr int64_t noneRaw = -2;
    explicit constexpr ApplicationFocus(int64_t raw)
        : raw_(raw) {}
    int64_t raw_;
};

} // namespace brindlewave
