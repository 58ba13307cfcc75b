/*
 * Turns the rule editor's action kinds, macro steps and chooser results into plain values for QML.
 * A kind's title doubles as its text form: kindFromTitle runs the title switch over allKinds until
 * one matches, so titles must stay distinct and a new kind must be added to both.
 */
#include "RuleEditorValues.h"

#include "QtText.h"
#include "model/SymbolName.h"

#include <QUrl>

namespace brindlewave::rule_editor {
std::string_view title(RuleEditorKind kind) {
    switch (kind) {
    case RuleEditorKind::key:
        return "Key";
    case RuleEditorKind::mouse:
        return "Mouse";
    case RuleEditorKind::app:
        return "App";
    case RuleEditorKind::link:
        return "Link";
    case RuleEditorKind::text:
        return "Text";
    case RuleEditorKind::script:
        return "Script";
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // about a kind left out.
    return "Key";
}

std::string_view symbol(RuleEditorKind kind) {
    switch (kind) {
    case RuleEditorKind::key:
        return symbol::shortcut;
    case RuleEditorKind::mouse:
        return symbol::mouse;
    case RuleEditorKind::app:
        return symbol::app;
    case RuleEditorKind::link:
        return symbol::web;
    case RuleEditorKind::text:
        return symbol::text;
    case RuleEditorKind::script:
        return symbol::terminal;
    }
    return symbol::shortcut;
}

// The match is exact: "Key" gives key, while "key" or an empty text gives nullopt.
std::optional<RuleEditorKind> kindFromTitle(std::string_view text) {
    for (const auto kind : allKinds) {
        if (title(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

QVariantMap macroStepMap(const MacroStep& step) {
    return {
        {"id", qString(step.id.uuidString())},
        {"keyCode", static_cast<int>(step.keyCode)},
        {"modifiers", QVariant::fromValue<qint64>(static_cast<qint64>(step.modifiers.rawValue))},
        {"delayAfterMs", QVariant::fromValue<qint64>(step.delayAfterMs)},
        {"display", qString(step.displayString())},
    };
}

QString localPath(const QString& pathOrURL) {
    if (pathOrURL.startsWith("file:")) {
        return QUrl(pathOrURL).toLocalFile();
    }
    return pathOrURL;
}

} // namespace brindlewave::rule_editor
