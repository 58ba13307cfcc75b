#pragma once

#include "actions/DesktopServices.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brindlewave::testing {

// Records what is asked of the desktop instead of doing it; every request succeeds unless told
// otherwise. Safe to use from the executor's worker threads.
class RecordingDesktop final : public DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string& path) override {
        const std::lock_guard lock(mutex_);
        openedApplications_.push_back(path);
        opened_.push_back(path);
        return launchError_;
    }
    bool openURL(const std::string& uri) override {
        const std::lock_guard lock(mutex_);
        openedURLs_.push_back(uri);
        opened_.push_back(uri);
        return acceptsURLs_;
    }
    bool fileExists(const std::string& path) override {
        const std::lock_guard lock(mutex_);
        return !existingFiles_ || existingFiles_->contains(path);
    }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::string iconNameForFile(const std::string&) override { return {}; }

    // Applications and addresses in the order they were asked for.
    std::vector<std::string> opened() const {
        const std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<std::string> openedApplications() const {
        const std::lock_guard lock(mutex_);
        return openedApplications_;
    }
    std::vector<std::string> openedURLs() const {
        const std::lock_guard lock(mutex_);
        return openedURLs_;
    }

    // Launches fail with this message.
    void setLaunchError(std::optional<std::string> error) {
        const std::lock_guard lock(mutex_);
        launchError_ = std::move(error);
    }
    void setAcceptsURLs(bool accepts) {
        const std::lock_guard lock(mutex_);
        acceptsURLs_ = accepts;
    }
    // Only these files exist; without a call every file does.
    void setExistingFiles(std::set<std::string> files) {
        const std::lock_guard lock(mutex_);
        existingFiles_ = std::move(files);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::string> openedApplications_;
    std::vector<std::string> openedURLs_;
    std::optional<std::string> launchError_;
    bool acceptsURLs_ = true;
    std::optional<std::set<std::string>> existingFiles_;
};

} // namespace brindlewave::testing
