#include "actions/ActivityLogger.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

ActivityLogEntry entryNamed(std::string name) {
    return ActivityLogEntry{Uuid::random(), Date::now(), std::move(name), "A", "⌘C", false, {}};
}

TEST(ActivityLogger, KeepsTheNewestHundredNewestFirst) {
    ActivityLogger logger;
    int announcements = 0;
    auto subscription = logger.objectWillChange().subscribe([&] { ++announcements; });

    for (int i = 0; i < 101; ++i) {
        logger.log(entryNamed(std::to_string(i)));
    }

    ASSERT_EQ(logger.entries().size(), 100u);
    EXPECT_EQ(logger.entries().front().ruleName, "100");
    EXPECT_EQ(logger.entries().back().ruleName, "1"); // the first one logged is gone
    EXPECT_EQ(announcements, 102); // the insertion and the trim of the full list both announce
}

TEST(ActivityLogger, ClearEmptiesAndEqualContentIsKeptTwice) {
    ActivityLogger logger;
    logger.log(entryNamed("a"));
    logger.clear();
    EXPECT_TRUE(logger.entries().empty());

    auto entry = entryNamed("same");
    auto twin = entry;
    twin.id = Uuid::random();
    logger.log(entry);
    logger.log(twin);
    ASSERT_EQ(logger.entries().size(), 2u);
    EXPECT_EQ(logger.entries()[0], twin);
    EXPECT_EQ(logger.entries()[1], entry);
}

} // namespace
} // namespace brindlewave
