#pragma once

#include <optional>
#include <string>

// Kept apart from Qt: GIO's headers use `signals` as a name, which Qt defines as a keyword.
namespace brindlewave::rule_editor {

// The display name of a desktop entry (its localised Name); none for any other file or an entry
// that cannot be read.
std::optional<std::string> desktopEntryDisplayName(const std::string& path);

} // namespace brindlewave::rule_editor
