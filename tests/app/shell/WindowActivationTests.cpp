/*
 * Runs timeOfStartupId() over a table of startup ids: digits after a _TIME that ends the id are
 * the time, and an id without them, or with a number above 32 bits, gives 0.
 */
#include "shell/WindowActivation.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

TEST(WindowActivationTest, TheUsersTimeIsReadFromTheStartupId) {
    const std::vector<std::pair<QString, uint32_t>> cases = {
        {QStringLiteral("xfce4-panel-1234-host-brindlewave-0_TIME82910"), 82910},
        {QStringLiteral("_TIME4294967295"), 4294967295u},
        {QStringLiteral("_TIME4294967296"), 0}, // past the X server's clock
        {QStringLiteral("gnome-shell/Brindlewave/2101-0-host_TIME"), 0},
        {QStringLiteral("_TIME12_TIME34x"), 0}, // not at the end
        {QStringLiteral("8a3c6f0e-wayland-activation-token"), 0},
        {QString(), 0},
    };
    for (const auto& [id, time] : cases) {
        // The id in the message tells which row failed.
        EXPECT_EQ(WindowActivation::timeOfStartupId(id), time) << id.toStdString();
    }
}

} // namespace
} // namespace brindlewave
