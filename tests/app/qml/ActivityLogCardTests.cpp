/*
 * Tests the activity log card by writing to the core's logger and reading back what the QML items
 * show. The fixture composes the core first, and showCard then loads the card with the core's app
 * object as its "app" property. Entries logged while the card is up are awaited with waitUntil
 * before any row is read. Rows are found by object name, with index 0 at the top.
 */
#include "ViewTestFixture.h"

namespace brindlewave::uitest {
namespace {

class ActivityLogCardTest : public ViewTest {
protected:
    // Runs ahead of the test body because core is needed before the card is: the first test logs
    // an entry before it calls showCard.
    ActivityLogCardTest() { compose(); }

    void showCard() {
        show(QStringLiteral("mainwindow/ActivityLogCard.qml"),
             {{QStringLiteral("app"), objectValue(core->app())}}, QSizeF(560, 480));
    }

    QQuickItem* entry(int index) const {
        return item(QStringLiteral("activityEntry:%1").arg(index));
    }
    // A missing item yields a null QString, which compares equal to "". An expected empty detail
    // therefore also matches a row without a detail item, while the entryTime check fails if its
    // item is missing.
    QString textIn(QQuickItem* from, const char* name) const {
        QObject* found = find(name, from);
        return found != nullptr ? found->property("text").toString() : QString();
    }
};

TEST_F(ActivityLogCardTest, ShowsEntriesNewestFirstWithDetailOnlyWhenThereIsSome) {
    // One entry before the card is shown, the others while it is.
    core->logger().log(makeEntry("⌘A", "Launch Calc", false, "Activated Calc"));
    core->settle();
    showCard();
    core->logger().log(makeEntry("⌘B", "$ false", true, "exit status 1"));
    core->logger().log(makeEntry("⌘C", "Open example.org", false, ""));
    // Row 2 exists only once all three entries are shown, so waiting for it covers the rows above
    // too. The check for row 3 then rules out an extra one.
    ASSERT_TRUE(waitUntil([&] { return entry(2) != nullptr; }));
    EXPECT_EQ(entry(3), nullptr);
    EXPECT_EQ(item(QStringLiteral("emptyActivity")), nullptr);

    struct Expected {
        const char* trigger;
        QString detail; // empty: no detail line
    };
    // Reverse of the logging order: ⌘C was logged last and so is expected at index 0.
    const Expected expected[] = {{"⌘C", ""}, {"⌘B", "exit status 1"}, {"⌘A", "Activated Calc"}};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        QQuickItem* shown = entry(index);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(textIn(shown, "entryTrigger"), QString::fromUtf8(expected[index].trigger));
        EXPECT_EQ(textIn(shown, "entryDetail"), expected[index].detail);
        EXPECT_FALSE(textIn(shown, "entryTime").isEmpty());
        // A short summary in a wide card is shown whole.
        QObject* summary = find(QStringLiteral("entrySummary"), shown);
        ASSERT_NE(summary, nullptr);
        EXPECT_FALSE(summary->property("truncated").toBool())
            << summary->property("text").toString().toStdString() << " cut to "
            << summary->property("width").toDouble() << " of "
            << summary->property("implicitWidth").toDouble();
    }
}

TEST_F(ActivityLogCardTest, ClearEmptiesTheLog) {
    showCard();
    // With no entries the placeholder is there and the clear button is not; the end of the test
    // expects the placeholder back.
    EXPECT_NE(item(QStringLiteral("emptyActivity")), nullptr);
    EXPECT_EQ(item(QStringLiteral("clearButton")), nullptr);
    for (int index = 0; index < 3; ++index) {
        core->logger().log(makeEntry("⌘" + std::to_string(index), "Launch Calc"));
    }
    // An assertion, not an expectation, so that the click below never gets a null item.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("clearButton")) != nullptr; }));

    click(item(QStringLiteral("clearButton")));
    // The logger is checked right after the click, but the card is given time to catch up.
    EXPECT_TRUE(core->logger().entries().empty());
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("emptyActivity")) != nullptr; }));
    EXPECT_EQ(entry(0), nullptr);
}

} // namespace
} // namespace brindlewave::uitest
