/*
 * Saves a document under a fresh timestamped name in the first folder that accepts it, and later
 * lists such files again. keep() walks the folders in order and collects a reason for each one
 * that fails; find() recognises copies purely by the prefix and suffix that writeNewCopy() puts in
 * their names. Changing either constant would hide copies already on disk.
 */
#include "RescueCopies.h"

#include "support/Date.h"
#include "support/Files.h"
#include "support/Paths.h"

#include <algorithm>

namespace brindlewave {
namespace {

constexpr std::string_view namePrefix = "unsaved-rules-";
constexpr std::string_view nameSuffix = ".json";

std::error_code writeNewCopy(const std::filesystem::path& folder, std::string_view document,
                             std::filesystem::path& written) {
    // Taken once, so retries differ only in their number: the plain name first, then -2, -3 and so
    // on up to -999.
    const std::string stamp = Date::now().compactUTCStamp();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name(namePrefix);
        name += stamp;
        if (attempt > 1) {
            // Appended piece by piece: GCC 12's optimised build misreads "-" + string as
            // overlapping.
            name += '-';
            name += std::to_string(attempt);
        }
        name += nameSuffix;
        const std::filesystem::path candidate = folder / name;
        std::error_code notThere;
        // symlink_status does not follow links, so a dangling link also counts as a taken name. If
        // the status cannot be read, the name passes as free and the write below reports the real
        // error.
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, notThere))) {
            continue;
        }
        written = candidate;
        return files::writeFileAtomically(candidate, document, 0600);
    }
    return std::make_error_code(std::errc::file_exists);
}

} // namespace

std::vector<std::filesystem::path> RescueCopies::userFolders() {
    std::vector<std::filesystem::path> folders{paths::stateHome() / "Brindlewave"};
    // The runtime folder is emptied at logout, but it is the user's alone and usually a tmpfs:
    // it still takes the copy when the disk holding the home folder is full or read-only.
    if (const auto runtime = paths::runtimeFolder(); !runtime.empty()) {
        folders.push_back(runtime / "Brindlewave");
    }
    return folders;
}

RescueCopies::RescueCopies(std::vector<std::filesystem::path> folders)
    : folders_(std::move(folders)) {}

Expected<std::filesystem::path, std::string> RescueCopies::keep(std::string_view document) const {
    std::string reasons;
    for (const auto& folder : folders_) {
        std::error_code error;
        // Only the parents are created here; the folder itself is left to makePrivateFolder, which
        // sets it up as private.
        std::filesystem::create_directories(folder.parent_path(), error);
        if (!error) {
            // From here on, an error from one step skips the steps after it, so the reason below
            // names the first thing that went wrong.
            error = files::makePrivateFolder(folder);
        }
        std::filesystem::path written;
        if (!error) {
            error = writeNewCopy(folder, document, written);
        }
        if (!error) {
            return written;
        }
        // Reasons read "folder: message", joined by "; ". They are dropped if a later folder takes
        // the copy.
        reasons += (reasons.empty() ? "" : "; ") + folder.string() + ": " + error.message();
    }
    return reasons.empty() ? std::string("no folder to keep them in") : reasons;
}

std::vector<std::filesystem::path> RescueCopies::find() const {
    std::vector<std::filesystem::path> found;
    for (const auto& folder : folders_) {
        std::vector<std::filesystem::path> inFolder;
        std::error_code error;
        // A folder that is missing or cannot be read sets the error and ends only its own loop;
        // the remaining folders are still searched.
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.starts_with(namePrefix) && name.ends_with(nameSuffix) &&
                entry->is_regular_file(error)) {
                inFolder.push_back(entry->path());
            }
        }
        // Sorted per folder because directory order is unspecified; sorting the combined list
        // instead would lose the order of the folders.
        std::sort(inFolder.begin(), inFolder.end());
        found.insert(found.end(), inFolder.begin(), inFolder.end());
    }
    return found;
}

} // namespace brindlewave
