/*
 * Checks the arithmetic that leads from a tray click to the card's window, using static calls on
 * plain rectangles, without a window or an event loop. A click becomes a screen point, the point
 * becomes a guessed icon, the card is placed beside the icon, and the window adds its shadow
 * margins. Expected values are written out as numbers, so a changed gap or margin must be changed
 * here too.
 */
#include "shell/CardFrame.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace brindlewave {

void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height()
         << ")";
}

namespace {

// An icon left as {} means the tray gave no geometry, and only then does the pointer decide the
// place. The card's size comes back unchanged.
struct Placement {
    std::string name;
    QRect icon;
    QPoint pointer;
    QRect available;
    QSize card;
    QRect expected;
};

TEST(CardFrameTest, PlacesTheCardUnderTheIconInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    // The card is centred on the icon with a gap of 6: 600 + 12 - 155 = 457 and 24 + 6 = 30. A
    // width of 311 gives 456.5, so 457, and on the left screen -1143.5 gives -1144. In the narrow
    // area the right rule would give 400 - 8 - 310 = 82, but the left rule's 108 wins. A bare
    // pointer acts as an icon one pixel square: 700.5 - 155 gives 546.
    const std::vector<Placement> cases = {
        {"centred under the icon", {600, 0, 24, 24}, {}, screen, {310, 400}, {457, 30, 310, 400}},
        {"halves round away from zero",
         {600, 0, 24, 24},
         {},
         screen,
         {311, 400},
         {457, 30, 311, 400}},
        {"right edge stays 8 inside",
         {1256, 1, 22, 26},
         {},
         screen,
         {310, 400},
         {962, 33, 310, 400}},
        {"left edge stays 8 inside", {0, 0, 24, 24}, {}, screen, {310, 400}, {8, 30, 310, 400}},
        {"wider than the free area: the left rule wins",
         {200, 0, 24, 24},
         {},
         {100, 0, 300, 600},
         {310, 400},
         {108, 30, 310, 400}},
        {"a screen left of the primary one",
         {-31, 0, 24, 24},
         {},
         {-1920, 0, 1920, 1080},
         {311, 400},
         {-319, 30, 311, 400}},
        {"a screen left of the primary, centred",
         {-1000, 0, 24, 24},
         {},
         {-1920, 0, 1920, 1080},
         {311, 400},
         {-1144, 30, 311, 400}},
        {"a bottom tray: the card opens above the icon",
         {600, 776, 24, 24},
         {},
         {0, 0, 1280, 776},
         {310, 400},
         {457, 370, 310, 400}},
        {"an icon in the lower half whose card still fits below",
         {600, 520, 24, 24},
         {},
         {0, 0, 1280, 1000},
         {310, 400},
         {457, 550, 310, 400}},
        {"no tray geometry: under the pointer, at the top of the free area",
         {},
         {700, 500},
         {0, 30, 1280, 770},
         {310, 400},
         {546, 37, 310, 400}},
        {"no tray geometry, pointer at the right edge",
         {},
         {1279, 500},
         {0, 30, 1280, 770},
         {310, 400},
         {962, 37, 310, 400}},
        {"no screen at all", {600, 0, 24, 24}, {}, {}, {310, 400}, {8, 30, 310, 400}},
    };
    for (const Placement& placement : cases) {
        EXPECT_EQ(CardFrame::below(placement.icon, placement.pointer, placement.available,
                                   placement.card),
                  placement.expected)
            << placement.name;
    }
}

TEST(CardFrameTest, AClickReportedByATrayHostStandsForAnIconAcrossItsBar) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        std::string name;
        QPoint click;
        QRect screen;
        QRect available;
        QRect expected;
    };
    // With no strip left out of the free area, the click is taken as the middle of the bar: 12
    // from the top gives a depth of 2 * 12 + 1 = 25. Otherwise the strip's own depth counts, as in
    // 800 - 760 = 40.
    const std::vector<Case> cases = {
        {"top bar, depth guessed from the click", {400, 12}, screen, screen, {388, 0, 25, 25}},
        {"top bar the free area leaves out",
         {1180, 16},
         screen,
         {0, 32, 1280, 768},
         {1164, 0, 32, 32}},
        {"bottom panel, guessed", {1200, 780}, screen, screen, {1181, 761, 39, 39}},
        {"bottom panel the free area leaves out",
         {1200, 780},
         screen,
         {0, 0, 1280, 760},
         {1180, 760, 40, 40}},
        {"left panel", {20, 400}, screen, {48, 0, 1232, 800}, {0, 376, 48, 48}},
        {"right panel, guessed", {1270, 300}, screen, screen, {1261, 291, 19, 19}},
        {"a second screen to the right",
         {2000, 10},
         {1280, 0, 1920, 1080},
         {1280, 0, 1920, 1080},
         {1990, 0, 21, 21}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardFrame::iconAround(c.click, c.screen, c.available), c.expected) << c.name;
    }
}

TEST(CardFrameTest, AClickReportedWithinTheIconIsTakenAsOneAtTheEndOfATopBar) {
    const QRect screen(0, 0, 1280, 800);
    // Below 48 both ways, x becomes 1280 - 13 = 1267 and y is kept.
    EXPECT_EQ(CardFrame::screenPointOfClick({11, 14}, screen), QPoint(1267, 14));
    EXPECT_EQ(CardFrame::screenPointOfClick({47, 47}, screen), QPoint(1267, 47));
    // Screen positions stay as they are.
    EXPECT_EQ(CardFrame::screenPointOfClick({48, 14}, screen), QPoint(48, 14));
    EXPECT_EQ(CardFrame::screenPointOfClick({1260, 14}, screen), QPoint(1260, 14));
    EXPECT_EQ(CardFrame::screenPointOfClick({11, 790}, screen), QPoint(11, 790));
    // A negative x is a place on a screen left of the primary one, not an offset.
    EXPECT_EQ(CardFrame::screenPointOfClick({-5, 10}, {-1920, 0, 1920, 1080}), QPoint(-5, 10));
}

TEST(CardFrameTest, TheWindowKeepsTheShadowMarginsAroundTheCard) {
    // Margins are 24 at the sides, 6 above and 28 below, so 310 + 48 = 358 and 400 + 34 = 434.
    EXPECT_EQ(CardFrame::windowFrame({962, 33, 310, 400}), QRect(938, 27, 358, 434));
}

} // namespace
} // namespace brindlewave
