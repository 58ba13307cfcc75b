#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewave::files {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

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
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

Expected<std::string, std::error_code> readFile(const std::filesystem::path& path,
                                                std::size_t maximumBytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return lastError();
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
        if (contents.size() + static_cast<std::size_t>(got) > maximumBytes) {
            return std::error_code(EFBIG, std::generic_category());
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                    mode_t mode) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::string hiddenName = ".";
    hiddenName += path.filename().string();
    hiddenName += ".XXXXXX";
    std::string temporary = (folder / hiddenName).string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return lastError();
    }
    std::error_code error;
    if (::fchmod(file.get(), mode) != 0) {
        error = lastError();
    }
    if (!error) {
        error = writeAll(file.get(), bytes);
    }
    if (!error && ::fsync(file.get()) != 0) {
        error = lastError();
    }
    if (!error && ::close(file.release()) != 0) {
        error = lastError();
    }
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) {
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

Expected<std::filesystem::path, std::error_code> moveAside(const std::filesystem::path& path,
                                                           const std::string& suffix) {
    const std::string base = path.string() + suffix;
    for (int attempt = 1; attempt < 1000; ++attempt) {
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
        if (errno != EEXIST) {
            return lastError();
        }
    }
    return std::error_code(EEXIST, std::generic_category());
}

} // namespace brindlewave::files
