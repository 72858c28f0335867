#include "panel/VTLK40_Main.h"
#include "panel/WindowPlacement.h"

#include <QList>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// The front panel's frame (628 x 645) wanted at its designed place, on
// screens of several sizes; the available area is given in the logical
// pixels Qt works in (a 1280 x 1024 screen at scale 1.5 is 853 x 682).
TEST(WindowPlacement, KeepsTheFrameInsideTheAvailableArea)
{
    struct Case {
        const char *name;
        QRect available;
        QPoint expected;
    };
    const QPoint designed(540, 197);
    const QSize frame(628, 645);
    const QList<Case> cases = {
        {"fits at its place", {0, 0, 1280, 1024}, designed},
        {"just fits", {0, 0, 1168, 842}, designed},
        {"scale 1.5 on 1280 x 1024", {0, 0, 853, 682}, {225, 37}},
        {"one pixel short each way", {0, 0, 1167, 841}, {539, 196}},
        {"panel on top, screen too low", {0, 30, 800, 570}, {172, 30}},
        {"screen narrower than the frame", {0, 0, 500, 1024}, {0, 197}},
        {"second screen to the right", {1280, 0, 1920, 1080}, {1280, 197}},
        {"no screen known", {}, designed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint placed = placeWithin(designed, frame, c.available);
        EXPECT_EQ(placed, c.expected);
        const bool roomEnough = c.available.isValid() && c.available.width() >= frame.width() &&
                                c.available.height() >= frame.height();
        if (roomEnough) {
            EXPECT_TRUE(c.available.contains(QRect(placed, frame)));
        }
    }
}

} // namespace

namespace
{

// The real window on the offscreen platform's screen (800 x 800), too small
// for it at its designed place: moved inside, and moved up again when the
// terminal makes it taller near the lower edge.
TEST(WindowPlacement, MainWindowMovesOntoASmallScreen)
{
    TMainForm form(TStartup::WindowOnly);
    const QRect available = form.screen()->availableGeometry();
    ASSERT_LT(available.width(), 540 + TMainForm::kOuterWidth) << "the screen is large enough";
    const auto inside = [&] { return available.contains(form.frameGeometry()); };
    const auto where = [&] {
        const QRect f = form.frameGeometry();
        return QStringLiteral("%1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
    };

    form.show();
    EXPECT_TRUE(QTest::qWaitFor(inside, 5000)) << where().toStdString();

    form.move(available.left() + 10, available.bottom() - form.frameGeometry().height() - 10);
    ASSERT_TRUE(QTest::qWaitFor(inside, 5000));
    // At once, not by the window's later checks after it was shown.
    form.SetOuterHeight(TMainForm::kOuterHeightTerminal);
    EXPECT_TRUE(inside()) << where().toStdString();
    EXPECT_EQ(form.frameGeometry().left(), available.left() + 10);
}

} // namespace
