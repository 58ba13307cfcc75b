#pragma once

#include "model/KeyNameStyle.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace brindlewave::testing {

// Each test starts with the Linux key names and a settings folder of its own, so that the
// settings one test saves (and the autostart entry it writes) never reach the next, nor the
// user's own. Append it to the test listeners in main.
class FreshSettingsPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        folder_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", folder_->path().toLocal8Bit());
        setCurrentKeyNameStyle(KeyNameStyle::names);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { folder_.reset(); }

    std::unique_ptr<QTemporaryDir> folder_;
};

} // namespace brindlewave::testing
