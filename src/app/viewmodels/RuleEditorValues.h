#pragma once

#include "model/InputTrigger.h"
#include "model/MacroStep.h"

#include <QString>
#include <QVariantMap>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewave {

// The editor's six action kinds; typed text and key macros share `text`.
enum class RuleEditorKind { key, mouse, app, link, text, script };

namespace rule_editor {

inline constexpr std::array<RuleEditorKind, 6> allKinds = {
    RuleEditorKind::key,  RuleEditorKind::mouse, RuleEditorKind::app,
    RuleEditorKind::link, RuleEditorKind::text,  RuleEditorKind::script,
};

// The pill's title ("Key" …), which is also the kind's text in the view model.
std::string_view title(RuleEditorKind kind);
// The pill's symbol ("shortcut" …).
std::string_view symbol(RuleEditorKind kind);
std::optional<RuleEditorKind> kindFromTitle(std::string_view title);

// A macro step as QML sees it: id, keyCode, modifiers, delayAfterMs, display.
QVariantMap macroStepMap(const MacroStep& step);

// A local path from a chooser's result: a file URL, or a path as it is; empty stays empty.
QString localPath(const QString& pathOrURL);

} // namespace rule_editor

} // namespace brindlewave
