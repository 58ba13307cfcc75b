/*
 * Turns a MappingAction into its one-line summary and into a hash value. Both entry points visit
 * the action's variant with one handler per alternative, so adding an alternative without a
 * handler here fails to compile. The summary hands the longer cases to small helpers, which pass
 * the key name style on only where keys or modifiers are named. The hash feeds the same fields
 * that equality compares, so equal actions hash alike.
 */
#include "MappingAction.h"

#include "KeyCodeCatalog.h"
#include "support/Hashing.h"
#include "support/Text.h"

namespace brindlewave {
namespace {

// Merges several lambdas into one callable. The using declaration brings every call operator into
// one overload set, from which std::visit picks by the alternative's type.
template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
// Lets Overloaded{...} take its template arguments from the lambdas, whose types cannot be written
// out.
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Applied after newlines are replaced, so the mark and space standing for a newline use up part of
// this limit.
constexpr std::size_t typedTextCharacterLimit = 28;
constexpr std::size_t macroStepsShown = 4;

// The key name and the modifiers get the same style, so the two halves of the text match.
std::string remapKeySummary(const MappingAction::RemapKey& remap, KeyNameStyle style) {
    return remap.modifiers.withKeyName(KeyCodeCatalog::displayNameForKeyCode(remap.keyCode, style),
                                       style);
}

// The button name takes no style; only the modifiers and the separator before the button follow
// it.
std::string remapMouseButtonSummary(const MappingAction::RemapMouseButton& remap,
                                    KeyNameStyle style) {
    return remap.modifiers.withPointerInputName(
        KeyCodeCatalog::displayNameForMouseButton(remap.buttonNumber), style);
}

std::string shellSummary(const MappingAction::RunShellCommand& shell) {
    // Trimming comes first, so blank lines ahead of the command do not count as its first line:
    // "\n\necho hi\nls" gives "$ echo hi".
    const std::string_view line =
        text::firstLine(text::trimmingWhitespaceAndNewlines(shell.command));
    if (line.empty()) {
        return "Run Shell Script";
    }
    std::string summary = "$ ";
    summary += line;
    return summary;
}

std::string typeTextSummary(const MappingAction::TypeText& type) {
    // Newlines are replaced before the cut, so the label stays on one line: "a\nb" is shown as "a⏎
    // b".
    const std::string shown = text::replacingOccurrences(type.text, "\n", "⏎ ");
    return "Type “" + text::truncated(shown, typedTextCharacterLimit) + "”";
}

std::string macroSummary(const MappingAction::KeyMacro& macro, KeyNameStyle style) {
    if (macro.steps.empty()) {
        return "Empty Macro";
    }
    std::string summary;
    // Caps the loop at the steps that exist, so a macro of two steps is never read past its end.
    const std::size_t shown = std::min(macro.steps.size(), macroStepsShown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            summary += " → ";
        }
        summary += macro.steps[i].displayString(style);
    }
    // The guard keeps the unsigned subtraction from wrapping. Six steps show four and then "
    // (+2)"; exactly four show no count.
    if (macro.steps.size() > macroStepsShown) {
        summary += " (+" + std::to_string(macro.steps.size() - macroStepsShown) + ")";
    }
    return summary;
}

} // namespace

// Different actions can share a summary, since details such as a launch path or a command's
// overlap setting are left out. Compare actions with equality, not with this text.
std::string MappingAction::summary(KeyNameStyle style) const {
    return std::visit(Overloaded{
                          [style](const RemapKey& remap) { return remapKeySummary(remap, style); },
                          [style](const RemapMouseButton& remap) {
                              return remapMouseButtonSummary(remap, style);
                          },
                          [](const LaunchApp& launch) {
                              // Only the name decides: a launch with a path but an empty name
                              // still reads "Launch App".
                              return launch.appName.empty() ? std::string("Launch App")
                                                            : "Launch " + launch.appName;
                          },
                          [](const RunShellCommand& shell) { return shellSummary(shell); },
                          [](const OpenURLOrFile& open) {
                              return open.target.empty() ? std::string("Open URL/File")
                                                         : "Open " + open.target;
                          },
                          [](const TypeText& type) { return typeTextSummary(type); },
                          [style](const KeyMacro& macro) { return macroSummary(macro, style); },
                      },
                      value);
}

} // namespace brindlewave

size_t std::hash<brindlewave::MappingAction>::operator()(
    const brindlewave::MappingAction& action) const noexcept {
    using namespace brindlewave;
    Hasher hasher;
    // The case index goes in first, so a key remap and a button remap holding the same number and
    // modifiers feed different sequences.
    hasher.combine(action.value.index());
    std::visit(Overloaded{
                   [&](const MappingAction::RemapKey& remap) {
                       // The whole raw mask is fed, including bits beyond the four named
                       // modifiers, because equality compares those too.
                       hasher.combine(remap.keyCode).combine(remap.modifiers.rawValue);
                   },
                   [&](const MappingAction::RemapMouseButton& remap) {
                       hasher.combine(remap.buttonNumber).combine(remap.modifiers.rawValue);
                   },
                   [&](const MappingAction::LaunchApp& launch) {
                       hasher.combine(launch.appPath).combine(launch.appName);
                   },
                   [&](const MappingAction::RunShellCommand& shell) {
                       hasher.combine(shell.command).combine(shell.allowsOverlap);
                   },
                   [&](const MappingAction::OpenURLOrFile& open) { hasher.combine(open.target); },
                   [&](const MappingAction::TypeText& type) { hasher.combine(type.text); },
                   [&](const MappingAction::KeyMacro& macro) {
                       // The count precedes the steps, so the length of the list is part of the
                       // hash as well as its contents and order.
                       hasher.combine(macro.steps.size());
                       for (const MacroStep& step : macro.steps) {
                           hasher.combine(step);
                       }
                   },
               },
               action.value);
    return hasher.finalize();
}
