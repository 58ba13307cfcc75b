/*
 * Finds out what this process may do with input nodes by opening them with the wanted access and
 * closing them at once, so a missing node and a denied one give the same answer. Nothing is kept
 * between calls; an answer holds only for the moment it was asked.
 */
#include "linux/LinuxInputAccess.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace brindlewave {

namespace {

bool opens(const std::string& path, int accessMode) {
    // Non-blocking, so a node nobody reads (or a FIFO left in a test folder) cannot hang us.
    const int fd = ::open(path.c_str(), accessMode | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Accepts "event12" but not "event", "event1x" or "mouse0".
bool isEventNodeName(std::string_view name) {
    constexpr std::string_view prefix = "event";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool LinuxInputAccess::canWriteUinput(const std::string& uinputPath) {
    return opens(uinputPath, O_WRONLY);
}

bool LinuxInputAccess::canReadInputDevices(const std::string& inputDirectory) {
    DIR* directory = ::opendir(inputDirectory.c_str());
    if (directory == nullptr) {
        return false;
    }
    bool readable = false;
    while (!readable) {
        const dirent* entry = ::readdir(directory);
        // The end of the folder and a read error both end the search with no readable node found.
        if (entry == nullptr) {
            break;
        }
        readable =
            isEventNodeName(entry->d_name) && opens(inputDirectory + "/" + entry->d_name, O_RDONLY);
    }
    ::closedir(directory);
    return readable;
}

} // namespace brindlewave
