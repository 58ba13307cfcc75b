#include "linux/AccessRule.h"

#include "support/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brindlewave {

namespace {

namespace fs = std::filesystem;

std::string describe(const fs::path& path, const char* what, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Creates the missing folders of `directory` one by one with mode 0755, whatever the umask:
// libinput reads its quirks as the desktop user, so a folder closed to others would hide them.
AccessRule::Result makeDirectories(const fs::path& directory) {
    std::vector<fs::path> missing;
    for (fs::path folder = directory; !folder.empty(); folder = folder.parent_path()) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                return {describe(folder, "not a folder:", ENOTDIR)};
            }
            break;
        }
        if (errno != ENOENT) {
            return {describe(folder, "cannot inspect", errno)};
        }
        missing.push_back(folder);
        if (folder == folder.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0) {
            if (errno == EEXIST) {
                continue; // made meanwhile by someone else, whose mode it keeps
            }
            return {describe(*it, "cannot create", errno)};
        }
        if (::chmod(it->c_str(), 0755) != 0) {
            return {describe(*it, "cannot set the mode of", errno)};
        }
    }
    return {};
}

// Readers see the old file or the new one, never half of it, and a symlink at the target is
// replaced rather than followed.
AccessRule::Result writeAtomically(const fs::path& target, std::string_view contents) {
    if (auto made = makeDirectories(target.parent_path()); !made) {
        return made;
    }
    if (const std::error_code error = files::writeFileAtomically(target, contents, 0644)) {
        return {describe(target, "cannot write", error.value())};
    }
    return {};
}

} // namespace

AccessRule::Result AccessRule::install(const std::filesystem::path& root) {
    for (const File& file : files) {
        if (auto written = writeAtomically(root / file.path, file.contents); !written) {
            return written;
        }
    }
    return {};
}

AccessRule::Result AccessRule::remove(const std::filesystem::path& root) {
    // Every file is tried, so one stuck file does not keep the others in place.
    Result result;
    for (const File& file : files) {
        const fs::path target = root / file.path;
        if (::unlink(target.c_str()) != 0 && errno != ENOENT && result) {
            result.error = describe(target, "cannot delete", errno);
        }
    }
    return result;
}

} // namespace brindlewave
