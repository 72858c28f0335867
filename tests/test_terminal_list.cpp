// The terminal's list: bounded lines kept as text, selection and copy.
#include "widgets/TerminalList.h"
#include "widgets/TerminalLineStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

TEST(TerminalLineStore, BoundSelectionAndClear)
{
    TTerminalLineStore lines(3);
    for (const char *t : {"zero", "one", "two", "three", "four"})
        lines.append(QString::fromLatin1(t), 0xff000000);
    EXPECT_EQ(lines.count(), 3);
    EXPECT_EQ(lines.first(), 2);
    EXPECT_EQ(lines.plainText(), "two\nthree\nfour");
    EXPECT_EQ(lines.textBytes(), 12);

    struct Case {
        TerminalPos a, b;
        const char *copied;
    };
    const Case cases[] = {
        {{2, 1}, {2, 3}, "wo"},           // within a line
        {{3, 2}, {2, 1}, "wo\nth"},       // either order
        {{2, 3}, {4, 0}, "\nthree\n"},    // line ends travel with the text
        {{0, 0}, {2, 2}, "tw"},           // lines gone start at the first kept
        {{4, 2}, {9, 0}, "ur"},           // past the end stops at the last character
        {{3, 99}, {3, 99}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lines.textBetween(c.a, c.b), QString::fromUtf8(c.copied))
            << c.a.line << ":" << c.a.column << " to " << c.b.line << ":" << c.b.column;

    lines.append(QStringLiteral("µs — ünïcode"), 0xff008000);
    EXPECT_EQ(lines.text(2), QStringLiteral("µs — ünïcode"));
    EXPECT_EQ(lines.colour(2), 0xff008000u);
    lines.clear();
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(lines.first(), 6) << "numbers go on, so an old place never names a new line";
    EXPECT_EQ(lines.textBetween({0, 0}, {9, 9}), QString());
}

class TerminalListShown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list.resize(452, 70);
        QFont f = list.font();
        f.setPixelSize(11);
        list.setFont(f);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    QPoint at(int row, int x) const
    {
        const int h = QFontMetrics(list.font()).height();
        return {x, 4 + row * h + h / 2};
    }
    TTerminalList list{10000};
};

// Dragging the mouse over two lines selects from the press to the release;
// Ctrl+C copies that, Ctrl+A and Ctrl+C everything.
TEST_F(TerminalListShown, MouseSelectsAndKeysCopy)
{
    list.appendLine(QStringLiteral("(10:00:00.000) *IDN?"), Qt::black);
    list.appendLine(QStringLiteral("(10:00:00.002) VTL,K40,1"), QColor(0, 128, 0));
    QWidget *view = list.viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, at(0, 2));
    QTest::mouseMove(view, at(1, 1000));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(1, 1000));
    EXPECT_EQ(list.selectedText(), "(10:00:00.000) *IDN?\n(10:00:00.002) VTL,K40,1");

    QTest::mouseClick(view, Qt::LeftButton, {}, at(1, 2));
    EXPECT_EQ(list.selectedText(), QString()) << "a click leaves no selection";

    QApplication::clipboard()->clear();
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), list.toPlainText());
}

// A line wider than the list gives the horizontal bar its width; a very long
// line is kept whole and copied whole, and the list stays usable after it.
TEST_F(TerminalListShown, WideAndVeryLongLines)
{
    list.appendLine(QString(200, u'x'), Qt::black);
    QCoreApplication::processEvents();
    const int wide = QFontMetrics(list.font()).horizontalAdvance(QString(200, u'x'));
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), wide + 8 - list.viewport()->width());

    const QString huge = QString(1 << 20, u'7');
    list.appendLine(huge, QColor(0, 128, 0));
    for (int i = 0; i < 50; ++i)
        list.appendLine(QString::number(i), Qt::black);
    QCoreApplication::processEvents();
    list.verticalScrollBar()->setValue(1);
    list.horizontalScrollBar()->setValue(list.horizontalScrollBar()->maximum() / 2);
    list.viewport()->repaint();
    EXPECT_GT(list.horizontalScrollBar()->maximum(), wide * 1000);
    EXPECT_EQ(list.lineText(1), huge);
    list.selectAll();
    EXPECT_EQ(list.selectedText().size(), 200 + huge.size() + 90 + 51); // 52 lines, 51 breaks
}
