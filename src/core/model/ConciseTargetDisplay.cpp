/*
 * Shortens an action to a label for its target, with an optional symbol and, for an app launch,
 * the app's path. conciseTargetDisplay() visits the action's variant with TargetDisplay, which has
 * one overload for each kind of action. Web addresses are told from files by webHost(), which
 * finds a host only in the former.
 */
#include "MappingAction.h"
#include "SymbolName.h"
#include "support/Paths.h"
#include "support/Text.h"

#include <uriparser/Uri.h>

namespace brindlewave {
namespace {

constexpr std::size_t shellCharacterLimit = 24;
constexpr std::size_t typedTextCharacterLimit = 22;
constexpr std::size_t macroStepsShown = 3;

// The host of an absolute URI that has one, such as "https://www.example.com/a".
std::optional<std::string> webHost(const std::string& target) {
    if (target.empty()) {
        return std::nullopt;
    }
    UriUriA uri;
    const char* errorPos = nullptr;
    // When parsing fails the library has already released what it allocated, so this early return
    // needs no free call.
    if (uriParseSingleUriExA(&uri, target.data(), target.data() + target.size(), &errorPos) !=
        URI_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::string> host;
    // Both a scheme and a host are required: "mailto:someone" has no host and "/tmp/notes.txt" has
    // no scheme, so neither counts as a web address.
    const bool isAbsolute = uri.scheme.first != nullptr && uri.scheme.afterLast != uri.scheme.first;
    if (isAbsolute && uri.hostText.first != nullptr &&
        uri.hostText.afterLast > uri.hostText.first) {
        // The parser's ranges point into its input, so the host is copied into a string of its
        // own.
        host.emplace(uri.hostText.first, uri.hostText.afterLast);
    }
    uriFreeUriMembersA(&uri);
    return host;
}

// Holds the action by reference, so it must not outlive the visit it is made for.
struct TargetDisplay {
    const MappingAction& action;
    KeyNameStyle style;

    ConciseTargetDisplay operator()(const MappingAction::RemapKey&) const {
        return {action.summary(style), std::nullopt, std::nullopt};
    }

    ConciseTargetDisplay operator()(const MappingAction::RemapMouseButton&) const {
        return {action.summary(style), std::string(symbol::mouse), std::nullopt};
    }

    ConciseTargetDisplay operator()(const MappingAction::LaunchApp& launch) const {
        return {launch.appName.empty() ? std::string("Open App") : launch.appName,
                std::string(symbol::app), launch.appPath};
    }

    ConciseTargetDisplay operator()(const MappingAction::RunShellCommand& shell) const {
        // Trimming comes first so that leading blank lines are not taken for the command: "\n\nls
        // -l\npwd" is shown as "ls -l".
        const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(shell.command);
        // Trimmed text starts with a non-break, so its first line is empty only when it is.
        const std::string text =
            trimmed.empty() ? std::string("Script")
                            : text::truncated(text::firstLine(trimmed), shellCharacterLimit);
        return {text, std::string(symbol::terminal), std::nullopt};
    }

    ConciseTargetDisplay operator()(const MappingAction::OpenURLOrFile& open) const {
        if (std::optional<std::string> host = webHost(open.target)) {
            return {text::replacingOccurrences(*host, "www.", ""), std::string(symbol::web),
                    std::nullopt};
        }
        const std::string_view component = paths::lastPathComponent(open.target);
        // A target with no last component is shown whole rather than as an empty label.
        return {std::string(component.empty() ? std::string_view(open.target) : component),
                std::string(symbol::folder), std::nullopt};
    }

    ConciseTargetDisplay operator()(const MappingAction::TypeText& type) const {
        // Line breaks become spaces before the cut, so the label stays on one line.
        const std::string flat = text::replacingOccurrences(type.text, "\n", " ");
        return {"“" + text::truncated(flat, typedTextCharacterLimit) + "”",
                std::string(symbol::text), std::nullopt};
    }

    ConciseTargetDisplay operator()(const MappingAction::KeyMacro& macro) const {
        std::string text;
        // Five steps show the first three and then " +2"; exactly three show no suffix, and an
        // empty macro gives an empty text.
        const std::size_t shown = std::min(macro.steps.size(), macroStepsShown);
        for (std::size_t i = 0; i < shown; ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += macro.steps[i].displayString(style);
        }
        if (macro.steps.size() > macroStepsShown) {
            text += " +" + std::to_string(macro.steps.size() - macroStepsShown);
        }
        return {text, std::string(symbol::macro), std::nullopt};
    }
};

} // namespace

ConciseTargetDisplay MappingAction::conciseTargetDisplay(KeyNameStyle style) const {
    return std::visit(TargetDisplay{*this, style}, value);
}

} // namespace brindlewave
