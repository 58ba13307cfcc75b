/*
 * Asks GIO for the name under which a .desktop file is to be shown, and gives none when the file
 * cannot be loaded.
 */
#include "RuleEditorDesktopEntry.h"

#include <gio/gdesktopappinfo.h>
#include <memory>

namespace brindlewave::rule_editor {
namespace {

// Gives back the reference that the GIO constructor handed over.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

} // namespace

std::optional<std::string> desktopEntryDisplayName(const std::string& path) {
    if (path.ends_with(".desktop")) {
        const std::unique_ptr<GDesktopAppInfo, ObjectUnref> info(
            g_desktop_app_info_new_from_filename(path.c_str()));
        if (info) {
            const char* name = g_app_info_get_display_name(G_APP_INFO(info.get()));
            if (name != nullptr && *name != '\0') {
                // The text belongs to info, so it is copied into the result before info is
                // released.
                return name;
            }
        }
    }
    return std::nullopt;
}

} // namespace brindlewave::rule_editor
