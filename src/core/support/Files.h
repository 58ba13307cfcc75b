#pragma once

#include "Expected.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace brindlewave::files {

// The error for a path that names something other than a regular file (a FIFO, a device, a
// folder): reading one could block forever or never end.
std::error_code notARegularFileError();

// Reads a whole regular file; a file larger than `maximumBytes` is an error (EFBIG), not a partial
// read, and anything else at the path is notARegularFileError() without being waited on.
Expected<std::string, std::error_code> readFile(const std::filesystem::path& path,
                                                std::size_t maximumBytes);

// Writes through a temporary file in the same folder, flushed to disk and renamed over the
// target, then flushes the folder: a reader sees the old document or the new one, never a part.
// A symbolic link at the target is replaced, not followed. The file gets `mode` whatever the
// umask. The temporary is locked while written, which tells removeStaleTemporaries() it is live.
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& path,
                                                  std::string_view bytes, mode_t mode = 0600);

// Removes the temporaries that writeFileAtomically() left for `path` when its writer was killed
// midway; one whose writer is still at work is kept. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& path);

// Moves a file aside to `<name><suffix>` (then `-2`, `-3` … when that name is taken) and returns
// where it went.
Expected<std::filesystem::path, std::error_code> moveAside(const std::filesystem::path& path,
                                                           const std::string& suffix);

// Creates `folder` (0700; its parent must exist) when it is missing and takes from others any
// access to it. Fails when it is not a folder owned by this user (another user's, a link, a file)
// or cannot be made private: what is kept there could be read or replaced by someone else.
[[nodiscard]] std::error_code makePrivateFolder(const std::filesystem::path& folder);

} // namespace brindlewave::files
