// The command terminal: history and queueing of typed lines, the echo of
// every exchange in the response list, and showing and hiding the group.
#include "panelfixture.h"

#include "panel/ResponseListSink.h"
#include "panel/SelectionList.h"
#include "panel/TerminalText.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include "widgets/TerminalList.h"
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

namespace
{

QStringList historyOf(const TSelectionList &list)
{
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.itemText(i);
    return items;
}

struct ListLine {
    QString text;
    QColor colour;
};

QList<ListLine> linesOf(const TTerminalList &list)
{
    QList<ListLine> lines;
    for (int i = 0; i < list.lineCount(); ++i)
        lines.append({list.lineText(i), list.lineColour(i)});
    return lines;
}

const QRegularExpression kStamp(QStringLiteral(R"(^\(\d\d:\d\d:\d\d\.\d\d\d\) )"));

// Keys go to the list itself, which holds the keyboard focus when the
// operator clicks into its edit line; the edit line only gets what the list
// passes on.
class Terminal : public PanelFixture
{
protected:
    void typeLine(const QString &text)
    {
        form->SendEdit->lineEdit()->selectAll();
        QTest::keyClicks(form->SendEdit, text);
        if (text.isEmpty())
            QTest::keyClick(form->SendEdit, Qt::Key_Delete);
    }
    void pressEnter() { QTest::keyClick(form->SendEdit, Qt::Key_Return); }
    void paste(const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        form->SendEdit->lineEdit()->selectAll();
        QTest::keyClick(form->SendEdit, Qt::Key_V, Qt::ControlModifier);
    }
    void showTerminal()
    {
        form->AdvTermEnCheck->setChecked(true);
        ASSERT_TRUE(form->TerminalBoxgrp->isEnabled());
    }
};

// The history records every send, equal and empty lines included, and the
// queue gets each of them exactly as typed.
TEST_F(Terminal, EverySendEntersHistoryAndQueueAsTyped)
{
    showTerminal();
    const QStringList sends = {"*IDN?", "*IDN?", "*IDN?", "", "  :pulse0:state?  "};
    for (const QString &line : sends) {
        typeLine(line);
        form->SendBtn->click();
        EXPECT_EQ(form->SendEdit->currentText(), line) << "the field keeps the text";
    }
    EXPECT_EQ(historyOf(*form->SendEdit), sends);
    EXPECT_EQ(form->CommandQueue(), sends);
}

TEST_F(Terminal, EnterAndKeypadEnterSendAndKeepTheText)
{
    showTerminal();
    typeLine(":PULS1:STAT 1");
    pressEnter();
    EXPECT_EQ(form->CommandQueue(), QStringList{":PULS1:STAT 1"});
    EXPECT_EQ(form->SendEdit->currentText(), ":PULS1:STAT 1");
    QTest::keyClick(form->SendEdit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(historyOf(*form->SendEdit), QStringList({":PULS1:STAT 1", ":PULS1:STAT 1"}));
    tick();
    // Followed by one query of that setting, after the last of the two.
    EXPECT_EQ(newWireLines(), QStringList({":PULS1:STAT 1", ":PULS1:STAT 1", ":PULS1:STAT?"}));
}

TEST_F(Terminal, CtrlBackspaceDeletesOnlyThePickedEntry)
{
    showTerminal();
    for (const char *line : {"one", "two", "three"}) {
        typeLine(line);
        pressEnter();
    }
    // Typed text matching no entry: nothing is picked, nothing goes.
    typeLine("four");
    QTest::keyClick(form->SendEdit, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(historyOf(*form->SendEdit), QStringList({"one", "two", "three"}));
    EXPECT_EQ(form->SendEdit->currentText(), "four") << "no word of the text erased either";

    // Down picks the next entry of the list, as the operator does by keys.
    form->SendEdit->setCurrentIndex(0);
    QTest::keyClick(form->SendEdit, Qt::Key_Down);
    ASSERT_EQ(form->SendEdit->currentText(), "two");
    QTest::keyClick(form->SendEdit, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(historyOf(*form->SendEdit), QStringList({"one", "three"}));
    EXPECT_EQ(form->SendEdit->currentIndex(), -1);
    EXPECT_EQ(form->CommandCount(), 3) << "deleting sends nothing";
}

// A pasted block goes out line by line, each with its own echo and reply.
TEST_F(Terminal, PastedLinesAreSentOneByOne)
{
    showTerminal();
    form->ResponseList->clear();
    paste(":PULS1:STAT 1\r\n*IDN?\n:PULS2:STAT 0\n");
    ASSERT_EQ(form->SendEdit->currentText(), ":PULS1:STAT 1\r\n*IDN?\n:PULS2:STAT 0\n")
        << "the paste is kept as it came";
    pressEnter();
    const QStringList lines = {":PULS1:STAT 1", "*IDN?", ":PULS2:STAT 0"};
    EXPECT_EQ(form->CommandQueue(), lines);
    EXPECT_EQ(historyOf(*form->SendEdit), lines);
    tick();
    // Each setting is followed by a query of it, which the list does not show.
    EXPECT_EQ(newWireLines(), QStringList({":PULS1:STAT 1", ":PULS1:STAT?", "*IDN?",
                                           ":PULS2:STAT 0", ":PULS2:STAT?"}));
    const auto shown = linesOf(*form->ResponseList);
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[2].text.mid(15), "*IDN?");
    EXPECT_TRUE(shown[3].text.mid(15).startsWith("VTL,K40,")) << "each line gets its own reply";
}

// A line longer than the instrument takes is refused with a word, not cut:
// nothing of the paste is sent.
TEST_F(Terminal, OverlongLineIsRefusedWithAWord)
{
    showTerminal();
    form->ResponseList->clear();
    const QString longest(kInstrumentMaxLine, u'x');
    const QString huge(1024 * 1024, u'y');
    paste(":PULS1:STAT 1\n" + huge);
    EXPECT_EQ(form->SendEdit->currentText().size(), huge.size() + 14) << "the paste is not cut";
    pressEnter();
    EXPECT_EQ(form->CommandCount(), 0);
    EXPECT_TRUE(historyOf(*form->SendEdit).isEmpty());
    const auto shown = linesOf(*form->ResponseList);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text.mid(15), terminalTooLongNotice(2, huge.size()));
    EXPECT_EQ(shown[0].colour, kTerminalNoticeColour);

    paste(longest);
    pressEnter();
    EXPECT_EQ(form->CommandQueue(), QStringList{longest}) << "a line the instrument takes goes";
}

TEST_F(Terminal, SuppressedLineEntersHistoryButIsDropped)
{
    showTerminal();
    SuppressCommands = true;
    typeLine("*RST");
    pressEnter();
    SuppressCommands = false;
    EXPECT_EQ(historyOf(*form->SendEdit), QStringList{"*RST"});
    EXPECT_EQ(form->CommandCount(), 0);
}

// Each sent line shows in black and its reply in green, both stamped with the
// time; queries of the panel itself are not listed.
TEST_F(Terminal, ResponseListEchoesSentLineAndReply)
{
    showTerminal();
    form->ResponseList->clear();
    QueryResponse(":PULS0:STAT");
    EXPECT_TRUE(form->ResponseList->isEmpty()) << "queries are not echoed";

    typeLine(":PULS2:WIDT 0.000000100   ");
    form->SendBtnClick(form->SendBtn);
    tick();
    const auto lines = linesOf(*form->ResponseList);
    ASSERT_EQ(lines.size(), 2);
    for (const auto &l : lines)
        EXPECT_TRUE(kStamp.match(l.text).hasMatch()) << l.text.toStdString();
    EXPECT_EQ(lines[0].text.mid(15), ":PULS2:WIDT 0.000000100");
    EXPECT_EQ(lines[0].colour, QColor(Qt::black));
    EXPECT_EQ(lines[1].text.mid(15), "ok");
    EXPECT_EQ(lines[1].colour, kReplyColour);
    EXPECT_EQ(form->ResponseList->verticalScrollBar()->value(),
              form->ResponseList->verticalScrollBar()->maximum());
}

TEST_F(Terminal, ShowingChangesOnlyHeightAndGroup)
{
    const int width = form->width();
    form->ResponseList->appendPlainText(QStringLiteral("kept"));
    form->AdvTermEnCheck->setChecked(true);
    EXPECT_EQ(form->outerHeightWanted(), 765);
    EXPECT_TRUE(form->TerminalBoxgrp->isVisibleTo(form.get()));
    const int tallHeight = form->height();
    form->AdvTermEnCheck->setChecked(false);
    EXPECT_EQ(form->outerHeightWanted(), 645);
    EXPECT_FALSE(form->TerminalBoxgrp->isVisibleTo(form.get()));
    EXPECT_FALSE(form->TerminalBoxgrp->isEnabled());
    EXPECT_EQ(tallHeight - form->height(), 120);
    EXPECT_EQ(form->width(), width);
    EXPECT_EQ(form->ResponseList->toPlainText(), "kept");
}

// A line wider than the list brings a horizontal scroll bar and changes the
// range after the append: the list keeps following all the same, until the
// operator scrolls up.
TEST_F(Terminal, ListFollowsAfterWideLineUntilScrolledUp)
{
    showTerminal();
    form->show();
    QScrollBar *bar = form->ResponseList->verticalScrollBar();
    auto atEnd = [bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    typeLine(QString(1025, u'x'));
    pressEnter();
    for (int i = 0; i < 12; ++i) {
        typeLine(QStringLiteral(":PULS1:WIDT?"));
        pressEnter();
        tick();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(atEnd()) << bar->value() << " of " << bar->maximum();

    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int readingAt = bar->value();
    typeLine(QStringLiteral("*IDN?"));
    pressEnter();
    tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), readingAt) << "the operator reads further up";
}

// Typing after a send replaces the kept text; Enter alone sends it again.
TEST_F(Terminal, KeptTextIsSelectedSoTypingReplacesIt)
{
    showTerminal();
    QTest::keyClicks(form->SendEdit, "*IDN?");
    pressEnter();
    QTest::keyClicks(form->SendEdit, ":PULS1:WIDT?");
    pressEnter();
    pressEnter();
    EXPECT_EQ(form->CommandQueue(), QStringList({"*IDN?", ":PULS1:WIDT?", ":PULS1:WIDT?"}));
}

// Memory stays flat through a day of traffic: the list and the history keep
// only their newest lines.
TEST_F(Terminal, ListAndHistoryAreBounded)
{
    for (int i = 0; i < kResponseListMaxLines + 50; ++i)
        form->ResponseList->appendPlainText(QString::number(i));
    EXPECT_EQ(form->ResponseList->lineCount(), kResponseListMaxLines);
    EXPECT_EQ(form->ResponseList->lineText(kResponseListMaxLines - 1),
              QString::number(kResponseListMaxLines + 49));

    showTerminal();
    for (int i = 0; i < kTerminalHistoryMax + 5; ++i) {
        typeLine(QString::number(i));
        form->SendBtnClick(form->SendBtn);
    }
    EXPECT_EQ(form->SendEdit->count(), kTerminalHistoryMax);
    EXPECT_EQ(form->SendEdit->itemText(0), "5");
}

// A long paste goes out one line at a time while the window serves its
// events; Escape stops it and the list says how far it got.
TEST_F(Terminal, LongPasteIsFedAndCanBeStopped)
{
    showTerminal();
    QStringList lines;
    for (int i = 0; i < 3 * kTerminalLinesAtOnce; ++i)
        lines << QStringLiteral(":PULS1:WIDT?");
    clearWire();
    paste(lines.join('\n'));
    pressEnter();
    EXPECT_LE(form->CommandCount(), 1) << "not queued at once";
    // Stopped while a line taken waits in the queue for its exchange.
    ASSERT_TRUE(waitFor([&] { return form->SendEdit->count() >= 5 && form->CommandCount() == 1; }));
    QTest::keyClick(form->SendEdit, Qt::Key_Escape);
    EXPECT_FALSE(form->pasteRunning());
    const int history = form->SendEdit->count();
    QTest::qWait(100);
    tick();
    EXPECT_EQ(form->SendEdit->count(), history) << "nothing more after the stop";
    EXPECT_TRUE(form->ResponseList->toPlainText().trimmed().endsWith(
        terminalPasteStoppedNotice(history, lines.size())))
        << "the notice follows the last line's echo and reply";
    EXPECT_EQ(newWireLines().size(), history) << "every line taken was sent";

    paste(lines.join('\n'));
    pressEnter();
    ASSERT_TRUE(waitFor([&] { return form->SendEdit->count() >= history + 3; }));
    form->AdvTermEnCheck->setChecked(false);
    EXPECT_FALSE(form->pasteRunning()) << "unticking the terminal stops it too";
}

// A long paste that sets one delay again and again is followed by one query
// of it, after its last line; a setting in between by its own.
TEST_F(Terminal, LongPasteOfOneSettingIsFollowedOnce)
{
    showTerminal();
    QStringList lines;
    for (int i = 1; i <= kTerminalLinesAtOnce + 20; ++i) {
        lines << QStringLiteral(":PULS1:DEL 0.%1").arg(i, 9, 10, QLatin1Char('0'));
        if (i == 50)
            lines << QStringLiteral(":PULS2:WIDT 0.000000200");
    }
    clearWire();
    paste(lines.join('\n'));
    pressEnter();
    ASSERT_TRUE(waitFor([&] { return !form->pasteRunning() && form->CommandCount() == 0; }));
    tick();
    const QStringList wire = newWireLines();
    const QStringList asked = wire.filter(QRegularExpression("^:PULS[12]:(DEL|WIDT)\\?$"));
    EXPECT_EQ(asked, (QStringList{":PULS2:WIDT?", ":PULS1:DEL?"})) << wire.join('\n').toStdString();
    EXPECT_EQ(wire.indexOf(":PULS1:DEL?"), wire.indexOf(lines.last()) + 1)
        << "asked right after the last line that sets it";
    EXPECT_DOUBLE_EQ(form->ChDelayAdj[1]->value(), 120e-9);
}

// A reply that looks like markup is shown character for character.
class TerminalMarkupReply : public Terminal
{
protected:
    QStringList simulatorArguments() const override
    {
        return {"--model", "<b>x</b> &amp; <img src=y>"};
    }
};

TEST_F(TerminalMarkupReply, ReplyIsShownAsPlainText)
{
    showTerminal();
    form->ResponseList->clear();
    typeLine("*IDN?");
    pressEnter();
    tick();
    const auto lines = linesOf(*form->ResponseList);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].text.endsWith("VTL,<b>x</b> &amp; <img src=y>,40123,2.1.0-1.3.2"))
        << lines[1].text.toStdString();
}

} // namespace

struct SplitCase {
    const char *name;
    QString text;
    QStringList lines;
};

TEST(TerminalLines, SplitAtEveryKindOfLineEnd)
{
    const SplitCase cases[] = {
        {"empty text is one empty line", "", {""}},
        {"as typed, blanks kept", "  *IDN?  ", {"  *IDN?  "}},
        {"CR LF, LF and lone CR", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a final line end adds no line", "a\n", {"a"}},
        {"a lone line end is one empty line", "\r\n", {""}},
        {"blank line between", "a\n\nb", {"a", "", "b"}},
    };
    for (const SplitCase &c : cases) {
        const TTerminalLines t = terminalLines(c.text);
        EXPECT_EQ(t.lines, c.lines) << c.name;
        EXPECT_EQ(t.tooLong, -1) << c.name;
    }
    const QString limit(kInstrumentMaxLine, u'x');
    EXPECT_EQ(terminalLines(limit + "\n" + limit + "x\n" + limit + "xx").tooLong, 1);
}
