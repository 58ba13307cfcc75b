#pragma once

#include "support/Expected.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// Where rules that could not be saved are kept when the application ends, so that the next start
// can point the user to them. The folders are tried in order; each is made private to the user
// before a copy goes in, since the rules may hold commands and addresses.
class RescueCopies {
public:
    // Brindlewave in $XDG_STATE_HOME (default ~/.local/state), then Brindlewave in the session's
    // runtime folder when there is one.
    static std::vector<std::filesystem::path> userFolders();

    explicit RescueCopies(std::vector<std::filesystem::path> folders);

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

    // Writes `document` to a new copy, never over an earlier one, and returns where it went; or
    // why no folder took it.
    Expected<std::filesystem::path, std::string> keep(std::string_view document) const;

    // The copies present, folder by folder, in name order (a name begins with the time of keeping).
    std::vector<std::filesystem::path> find() const;

private:
    std::vector<std::filesystem::path> folders_;
};

} // namespace brindlewave
