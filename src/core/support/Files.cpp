/*
 * Reads, replaces, moves and protects files through POSIX calls, reporting failures as error
 * codes. Writing and cleaning up work as a pair: the writer holds a lock on a hidden temporary
 * until it has been renamed, and the cleaner deletes only matching temporaries whose lock it can
 * take. Checks are made on open descriptors where possible, because a path may come to name
 * something else between two calls.
 */
#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brindlewave::files {
namespace {

// Call this directly after the failing call, before another one can overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Sole owner of a descriptor: it is closed on every way out of a scope unless release() hands it
// over. A negative value means there is nothing to close.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // A write may take only part of the data: if 4 of 10 bytes are accepted, the next round
        // offers the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

class FilesErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "brindlewave.files"; }
    std::string message(int) const override { return "not a regular file"; }
};

// Built by appending: GCC 12's -Wrestrict misfires on "." + string + "." at -O3.
std::string temporaryPrefix(const std::filesystem::path& path) {
    std::string prefix = ".";
    prefix += path.filename().string();
    prefix += '.';
    return prefix;
}

// mkostemp() fills its six X with letters and digits.
bool isTemporaryName(std::string_view name, std::string_view prefix) {
    constexpr std::size_t randomLength = 6;
    // For "notes.txt" the prefix is ".notes.txt.", so ".notes.txt.a1B2c3" matches, while
    // ".notes.txt.bak" has too short an ending.
    if (name.size() != prefix.size() + randomLength || !name.starts_with(prefix)) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

} // namespace

std::error_code notARegularFileError() {
    // An error_code keeps a pointer to its category, and categories compare by address, so there
    // must be a single instance that outlives the errors. The value 1 matters too, as an
    // error_code of 0 tests as success.
    static const FilesErrorCategory category;
    return {1, category};
}

Expected<std::string, std::error_code> readFile(const std::filesystem::path& path,
                                                std::size_t maximumBytes) {
    // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return lastError();
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return lastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return notARegularFileError();
    }
    std::string contents;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        if (got == 0) {
            return contents;
        }
        // Counts the bytes really read rather than the size from fstat, so a file that grows
        // during reading is bounded as well. A file of exactly `maximumBytes` is accepted.
        if (contents.size() + static_cast<std::size_t>(got) > maximumBytes) {
            return std::error_code(EFBIG, std::generic_category());
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                    mode_t mode) {
    // A bare file name has an empty parent and so uses the current folder. The temporary must
    // share the target's folder because rename() cannot cross file systems.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::string hiddenName = ".";
    hiddenName += path.filename().string();
    hiddenName += ".XXXXXX";
    std::string temporary = (folder / hiddenName).string();
    // mkostemp() writes the chosen letters into this buffer, so from here on `temporary` holds the
    // real name.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return lastError();
    }
    std::error_code error;
    // The kernel drops this lock when the descriptor is closed, including when the process dies,
    // so a leftover temporary is never still locked by its dead writer.
    if (::flock(file.get(), LOCK_EX) != 0) {
        error = lastError();
    }
    // mkostemp() creates the file as 0600; fchmod() sets the wanted bits without applying the
    // umask.
    if (!error && ::fchmod(file.get(), mode) != 0) {
        error = lastError();
    }
    if (!error) {
        error = writeAll(file.get(), bytes);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (!error && ::fsync(file.get()) != 0) {
        error = lastError();
    }
    // Renamed while still open, so the lock covers the temporary for as long as it has its name.
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = lastError();
    }
    // Released first, so that the destructor does not close the same number a second time.
    if (!error && ::close(file.release()) != 0) {
        error = lastError();
    }
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename is durable only once the folder itself is on disk.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
    return {};
}

std::size_t removeStaleTemporaries(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        return 0;
    }
    // closedir() closes the descriptor it was given, so the listing gets a duplicate and
    // `directory` stays usable for the calls below.
    DIR* listing = ::fdopendir(::dup(directory.get()));
    if (listing == nullptr) {
        return 0;
    }
    const std::string prefix = temporaryPrefix(path);
    // Names are gathered first, so that nothing is deleted while the folder is being listed.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporaryName(entry->d_name, prefix)) {
            candidates.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);

    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        // O_NOFOLLOW makes a symbolic link with a matching name fail to open, so it is left alone,
        // and O_NONBLOCK avoids waiting on a FIFO.
        FileDescriptor file(::openat(directory.get(), name.c_str(),
                                     O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat opened {};
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            continue;
        }
        // A live writer holds the lock until its rename; a killed one released it.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // The name must still be this file: a writer may have renamed it meanwhile.
        struct stat named {};
        if (::fstatat(directory.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            continue;
        }
        if (::unlinkat(directory.get(), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

Expected<std::filesystem::path, std::error_code> moveAside(const std::filesystem::path& path,
                                                           const std::string& suffix) {
    const std::string base = path.string() + suffix;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // With "a.json" and ".old" the names tried are "a.json.old", "a.json.old-2" and so on up
        // to "-999".
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // Never replace an earlier copy: such a name is skipped, not overwritten.
        int result =
            ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // The file system cannot refuse to replace; look first instead.
            struct stat existing {};
            if (::lstat(candidate.c_str(), &existing) == 0) {
                continue;
            }
            result = ::rename(path.c_str(), candidate.c_str());
        }
        if (result == 0) {
            return std::filesystem::path(candidate);
        }
        // Only a taken name leads to another attempt; other errors would recur under a new name.
        if (errno != EEXIST) {
            return lastError();
        }
    }
    return std::error_code(EEXIST, std::generic_category());
}

std::error_code makePrivateFolder(const std::filesystem::path& folder) {
    // A folder that already exists is accepted for now, and the checks below decide whether it can
    // be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return lastError();
    }
    // Checked through the opened folder, so that what is checked is what is changed.
    FileDescriptor directory(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        return lastError();
    }
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0) {
        return lastError();
    }
    // Ownership is tested before the mode is changed, because an owner could simply open the
    // folder up again.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        return std::error_code(EPERM, std::generic_category());
    }
    // The mask 077 picks out the group and other bits: 0755 leaves 055 and is reset to 0700, while
    // 0700 leaves 0 and is not touched.
    if ((status.st_mode & 077) != 0 && ::fchmod(directory.get(), 0700) != 0) {
        return lastError();
    }
    return {};
}

} // namespace brindlewave::files
