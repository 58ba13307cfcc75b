#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <linux/input.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::bench {

// The event node of the input device with this name, looked for until it appears (a uinput
// device shows up a moment after it is made) or three seconds pass.
inline std::optional<std::string> findEventNode(const std::string& name) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    do {
        for (const auto& entry : std::filesystem::directory_iterator("/dev/input")) {
            if (!entry.path().filename().string().starts_with("event")) {
                continue;
            }
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            char text[256] = {};
            const bool matches =
                ::ioctl(fd, EVIOCGNAME(sizeof text - 1), text) >= 0 && name == text;
            ::close(fd);
            if (matches) {
                return entry.path().string();
            }
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

} // namespace brindlewave::bench
