// The timing diagram as drawn: pixel columns at computed edges at scale
// factors 1 and 2, the cursor's edge readout, the saved pictures, and the
// window following an edit made on the panel through its real handler.
#include "panelfixture.h"
#include "testfiles.h"
#include "timingsettings.h"

#include "tools/TimingDiagramPainter.h"
#include "tools/TimingDiagramView.h"
#include "tools/TimingDiagramWindow.h"
#include "widgets/plussped.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace
{

// A 100 ns after T0, 200 ns wide; B 250 ns after A, 40 ns wide, inverted;
// the other channels off; 5 ns resolution.
TimingSettings twoChannels()
{
    TimingSettings s = quietSettings();
    s.resolution = 5 * ns;
    pulse(s, 1, 100 * ns, 200 * ns);
    pulse(s, 2, 250 * ns, 40 * ns, 1);
    s.channel(2).Polarity = 0;
    return s;
}

class DiagramPicture : public ::testing::TestWithParam<qreal>
{
protected:
    void SetUp() override
    {
        view.resize(1000, 520);
        view.setSettings(twoChannels());
        view.setTimeWindow(0, 1 * us);
        ratio = GetParam();
        image = view.toImage(ratio);
    }

    // Where time t (in the window 0..1 us) belongs: across the plot in proportion.
    double xOf(double t) const
    {
        const QRect plot = view.plotRect();
        return plot.left() + t / (1 * us) * plot.width();
    }

    QRgb at(double x, int y) const
    {
        return image.pixel(int(std::floor(x * ratio)), int(y * ratio));
    }

    // Device pixels of colour in the column at logical x, between logical rows y0 and y1.
    int countInColumn(double x, int y0, int y1, QRgb colour) const
    {
        int count = 0;
        const int column = int(std::floor(x * ratio));
        for (int y = int(y0 * ratio); y <= int(y1 * ratio); ++y)
            count += image.pixel(column, y) == colour;
        return count;
    }

    // Whether the colour is in a column within one logical pixel of x, half way up the row.
    bool verticalAt(double x, int row, QRgb colour) const
    {
        const int mid = (view.highY(row) + view.lowY(row)) / 2;
        for (double dx = -1; dx <= 1; dx += 0.5 / ratio)
            if (at(x + dx, mid) == colour)
                return true;
        return false;
    }

    TTimingDiagramView view;
    qreal ratio = 1;
    QImage image;
};

TEST_P(DiagramPicture, EdgesStandAtTheirTimesInCrispLines)
{
    ASSERT_EQ(image.size(), QSize(int(1000 * ratio), int(520 * ratio)));
    // A's colour: its low level between pulses.
    const QRgb a = at(xOf(700 * ns), view.lowY(1));
    const QRgb b = at(xOf(700 * ns), view.highY(2)); // inverted: high at rest
    ASSERT_NE(a, b);
    ASSERT_NE(a, image.pixel(0, 0));

    for (const double t : {100 * ns, 300 * ns}) {
        EXPECT_TRUE(verticalAt(xOf(t), 1, a)) << "A's edge at " << t;
        EXPECT_FALSE(verticalAt(xOf(t) - 5, 1, a)) << "before A's edge at " << t;
        EXPECT_FALSE(verticalAt(xOf(t) + 5, 1, a)) << "after A's edge at " << t;
    }
    EXPECT_EQ(at(xOf(200 * ns), view.highY(1)), a) << "A is high inside its pulse";
    EXPECT_NE(at(xOf(200 * ns), view.lowY(1)), a);
    for (const double t : {350 * ns, 390 * ns})
        EXPECT_TRUE(verticalAt(xOf(t), 2, b)) << "B's edge at " << t;
    EXPECT_EQ(at(xOf(370 * ns), view.lowY(2)), b) << "inverted B is low in its pulse";

    // Crisp: the level line is exactly two logical pixels of the trace's own
    // colour, with no blended rows beside it.
    const double x = xOf(700 * ns);
    EXPECT_EQ(countInColumn(x, view.lowY(1) - 4, view.lowY(1) + 4, a), int(2 * ratio));
    const QRgb above = at(x, view.lowY(1) - 3);
    const QRgb below = at(x, view.lowY(1) + 3);
    for (int y = int((view.lowY(1) - 4) * ratio); y <= int((view.lowY(1) + 4) * ratio); ++y) {
        const QRgb p = image.pixel(int(x * ratio), y);
        EXPECT_TRUE(p == a || p == above || p == below) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(ScaleFactors, DiagramPicture, ::testing::Values(1.0, 2.0));

// Zoomed out to thousands of periods the traces are drawn per pixel column;
// each column must show what the listed edges put into it: one level, or a
// band across the row where both occur.
TEST_P(DiagramPicture, ZoomedOutColumnsShowWhatTheEdgesGive)
{
    TimingSettings s = twoChannels();
    pulse(s, 3, 0, 1.5 * us); // merging pulses, a burst of 1000
    s.channel(3).Mode = 2;
    s.channel(3).BurstCount = 1000;
    pulse(s, 4, 50 * ns, 300 * ns); // 200 on, 300 off
    s.channel(4).Mode = 3;
    s.channel(4).DutyOnCount = 200;
    s.channel(4).DutyOffCount = 300;
    pulse(s, 5, 0, 100 * ns);
    s.channel(5).EnableState = 0;
    view.setSettings(s);
    view.setTimeWindow(-100 * us, 3000 * us);
    ASSERT_NE(view.columns(), nullptr);
    image = view.toImage(ratio);

    const DiagramLayout l = diagramLayout(view.size());
    const double step = (view.timeTo() - view.timeFrom()) / l.plot.width();
    const double first = view.timeFrom() + (l.frame.left() - l.plot.left() - 0.5) * step;
    const int count = l.frame.width();
    const TimingDiagram listed = buildTimingDiagram(s, first, first + count * step);
    int checked = 0;
    for (int row = 0; row < kTimingTraces; ++row) {
        const auto expected = columnsOfTrace(listed.traces[std::size_t(row)], first, step, count);
        // The trace's colour: its line where it is low, or its band.
        QRgb colour = 0;
        for (int i = 1; i + 1 < count && !colour; ++i)
            if (expected[std::size_t(i)] != ColumnLevel::High)
                colour = at(l.frame.left() + i, expected[std::size_t(i)] == ColumnLevel::Low
                                                    ? view.lowY(row)
                                                    : (view.highY(row) + view.lowY(row)) / 2);
        // Only a run's inner columns: a change of level strokes a pixel beside it.
        for (int i = 2; i + 2 < count; ++i) {
            const ColumnLevel level = expected[std::size_t(i)];
            if (expected[std::size_t(i - 1)] != level || expected[std::size_t(i + 1)] != level)
                continue;
            const double x = l.frame.left() + i;
            const int mid = (view.highY(row) + view.lowY(row)) / 2;
            const ColumnLevel drawn = at(x, mid) == colour               ? ColumnLevel::Both
                                      : at(x, view.highY(row)) == colour ? ColumnLevel::High
                                      : at(x, view.lowY(row)) == colour  ? ColumnLevel::Low
                                                                         : ColumnLevel(99);
            ASSERT_EQ(int(drawn), int(level)) << "row " << row << " column " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 6 * count);
}

TEST(DiagramCursor, ReadsTheTimeAndNamesANearbyEdge)
{
    TTimingDiagramView view;
    view.resize(1000, 520);
    view.setSettings(twoChannels());
    view.setTimeWindow(0, 1 * us);
    EXPECT_TRUE(view.readout().isEmpty());
    view.setCursorX(view.xOfTime(352 * ns));
    EXPECT_EQ(view.readout(), QStringLiteral("t = 350 ns     B falls at 350 ns"));
    view.setCursorX(view.xOfTime(600 * ns));
    EXPECT_EQ(view.readout(), QStringLiteral("t = 600 ns"));
}

TEST(DiagramCursor, NamesOnlyTheEdgesOfTheRowUnderThePointer)
{
    TTimingDiagramView view;
    view.resize(1000, 520);
    view.setSettings(twoChannels());
    view.setTimeWindow(0, 1 * us);
    // Rows: T0, A, B, ... ; B falls at 350 ns, A falls at 300 ns.
    const auto readoutAt = [&](double t, int y) {
        const QPointF at(view.xOfTime(t), y);
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        return view.readout();
    };
    const int rowB = (view.highY(2) + view.lowY(2)) / 2;
    const int rowE = (view.highY(5) + view.lowY(5)) / 2;
    const int axis = view.plotRect().top() - 4;
    struct Case {
        double t;
        int y;
        const char *readout;
    } cases[] = {
        {352 * ns, rowB, "t = 350 ns     B falls at 350 ns"},
        {352 * ns, rowE, "t = 350 ns"},
        {302 * ns, rowB, "t = 300 ns"}, // A's fall, one row up
        {352 * ns, axis, "t = 350 ns     B falls at 350 ns"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readoutAt(c.t, c.y), QString::fromUtf8(c.readout)) << c.y;
}

TEST(DiagramFiles, SavedAsPngAndSvgFromTheToolbar)
{
    QTemporaryDir dir;
    ScriptedPlatform platform;
    ScriptedPlatformScope scope(platform);
    TTimingDiagramWindow window([] { return twoChannels(); });
    window.view()->resize(900, 500);
    window.view()->setTimeWindow(0, 2 * us);
    window.showDiagram();

    const QString png = dir.filePath(QStringLiteral("diagram.png"));
    const QString svg = dir.filePath(QStringLiteral("diagram.svg"));
    platform.saveNames = {png, svg, dir.filePath(QStringLiteral("missing/folder.png"))};
    window.SavePngAction->trigger();
    window.SaveSvgAction->trigger();
    const QImage saved(png);
    EXPECT_EQ(saved.size(), (window.view()->size() + QSize(0, 22)) * 2)
        << "twice the pixels, with the line naming the instrument";
    EXPECT_TRUE(platform.suggestedPaths.value(0).endsWith(
        "/k40-timing-" + QDate::currentDate().toString(Qt::ISODate) + ".png"));
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("B ← A")) << "labels are text in the drawing";
    EXPECT_TRUE(text.contains(TTimingDiagramWindow::pictureCaption().toUtf8()))
        << "which instrument, and when";
    EXPECT_TRUE(platform.messages.isEmpty());

    window.SavePngAction->trigger();
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(
        platform.messages[0].startsWith(QStringLiteral("The timing diagram could not be written")));
}

// An existing name is replaced only when the operator agrees, and a link
// there is replaced itself: the file it points to stays as it was.
TEST(DiagramFiles, AsksBeforeReplacingAndNeverWritesThroughALink)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ScriptedPlatform platform;
    ScriptedPlatformScope scope(platform);
    TTimingDiagramWindow window([] { return twoChannels(); });
    window.view()->resize(600, 400);
    window.showDiagram();

    const QString kept = dir.filePath("kept.png");
    const QString replaced = dir.filePath("replaced.png");
    const QString linked = dir.filePath("linked.png");
    const QString victim = elsewhere.filePath("results.csv");
    ASSERT_TRUE(writeTestFile(kept, "old"));
    ASSERT_TRUE(writeTestFile(replaced, "old"));
    ASSERT_TRUE(writeTestFile(victim, "precious\n"));
    ASSERT_TRUE(QFile::link(victim, linked));

    const struct {
        const QString &path;
        MsgButton answer;
        bool written;
    } cases[] = {
        {kept, MsgButton::No, false},
        {replaced, MsgButton::Yes, true},
        {linked, MsgButton::Yes, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        platform.saveNames = {c.path};
        platform.answers = {c.answer};
        platform.replaceQuestions.clear();
        window.SavePngAction->trigger();
        EXPECT_EQ(platform.replaceQuestions, QStringList{c.path});
        EXPECT_EQ(QImage(c.path).isNull(), !c.written);
        EXPECT_FALSE(QFileInfo(c.path).isSymLink());
    }
    EXPECT_EQ(readTestFile(kept), "old");
    EXPECT_EQ(readTestFile(victim), "precious\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << "nothing left beside the files";
    EXPECT_TRUE(platform.messages.isEmpty());
}

// The keys, as the operator presses them in the diagram.
TEST(DiagramKeys, ArrowsPanPlusMinusZoomHomeFits)
{
    TTimingDiagramWindow window([] { return twoChannels(); });
    window.view()->resize(900, 500);
    window.showDiagram();
    TTimingDiagramView *view = window.view();
    view->setTimeWindow(1 * us, 2 * us);
    const auto shown = [view] { return std::pair{view->timeFrom(), view->timeTo()}; };
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double from, to;
    } cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 1.1 * us, 2.1 * us},
        {Qt::Key_Left, Qt::NoModifier, 1.0 * us, 2.0 * us},
        {Qt::Key_Plus, Qt::ShiftModifier, 1.5 * us - 1 * us / 3, 1.5 * us + 1 * us / 3},
        {Qt::Key_Minus, Qt::NoModifier, 1.0 * us, 2.0 * us},
    };
    for (const auto &c : cases) {
        QTest::keyClick(view, c.key, c.modifiers);
        EXPECT_NEAR(shown().first, c.from, 1e-12) << QKeySequence(c.key).toString().toStdString();
        EXPECT_NEAR(shown().second, c.to, 1e-12) << QKeySequence(c.key).toString().toStdString();
    }
    QTest::keyClick(view, Qt::Key_Home);
    TTimingDiagramView fitted;
    fitted.resize(900, 500);
    fitted.setSettings(twoChannels());
    fitted.fitPeriods();
    EXPECT_EQ(shown(), (std::pair{fitted.timeFrom(), fitted.timeTo()}));
}

class DiagramOnPanel : public PanelFixture
{
};

TEST_F(DiagramOnPanel, FollowsTheReadBackAndAnEditWithoutAskingTheInstrument)
{
    form->Initialize();
    form->StatusTimer->stop(); // only the edits' lines on the wire below
    tick();
    form->TimingDiagram1->trigger();
    TTimingDiagramWindow *window = form->TimingDiagramForm;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    const TTimingDiagramView &view = *window->view();
    // The simulator's defaults: T0 every millisecond, A off.
    EXPECT_EQ(view.diagram().traces[0].label, QStringLiteral("T0  period 1 ms"));
    EXPECT_FALSE(view.diagram().traces[1].enabled);
    clearWire();

    // The operator enables A and steps its delay up once with the mouse.
    form->ChEnablebox[1]->click();
    platform.primaryDown = true;
    form->ChDelayAdj[1]->StepUp();
    platform.primaryDown = false;
    ASSERT_TRUE(waitFor([&] { return view.diagram().traces[1].enabled; }));
    const TimingTrace &a = view.diagram().traces[1];
    EXPECT_NEAR(view.timeTo() - view.timeFrom(), 3e-3, 1e-12) << "three periods";
    ASSERT_GE(a.edges.size(), 2u);
    EXPECT_NEAR(a.edges[0].time, 4 * ns, 1e-15);
    EXPECT_NEAR(a.edges[1].time, 4 * ns + ChannelStates[1].Width, 1e-15);
    EXPECT_EQ(a.label, QStringLiteral("A ← T0  +4 ns  200 ns"));

    tick();
    EXPECT_EQ(newWireLines(), (QStringList{":PULS1:STAT 1", ":PULS1:DEL 0.000000004"}))
        << "only the edits' own lines: the diagram asks nothing";

    // A width changed behind the panel's back shows after a Refresh.
    SendCommand(":PULS1:WIDT 0.000000300");
    form->Up1->trigger();
    EXPECT_TRUE(waitFor(
        [&] { return view.diagram().traces[1].label == QStringLiteral("A ← T0  +4 ns  300 ns"); }));
}

} // namespace
