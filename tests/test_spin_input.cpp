// Spin editor on screen (offscreen platform): buttons, keys, clicks, painting.
#include "widgets/plussped.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>

namespace
{

// A delay editor as the front panel builds it, shown and focused in a window.
class SpinInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(300, 120);
        edit = new TPlusSpinEdit(window.get());
        QFont font = edit->font();
        font.setPixelSize(15);
        edit->setFont(font);
        edit->SetBounds(10, 20, 220, 24);
        edit->setAutoSize(false);
        edit->setBorderStyle(TBorderStyle::bsNone);
        edit->setDecimals(9);
        edit->setIncrement(1e-8);
        edit->setMaxValue(1000);
        edit->setMinValue(-1000);
        edit->setValue(1000);
        edit->setThousandSeparator(u',');
        other = new TPlusSpinEdit(window.get());
        other->move(10, 70);
        QObject::connect(edit, &TPlusSpinEdit::OnChange, [this](TPlusSpinEdit *) { ++changes; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        edit->setFocus();
        QApplication::processEvents();
    }

    // Centre of character i of the shown text, in widget coordinates.
    QPoint charCentre(int i) const
    {
        const QFontMetrics fm(edit->font());
        const QString shown = edit->text().replace(u'_', u'0');
        const int x = edit->capXStart() + fm.horizontalAdvance(shown.left(i)) +
                      fm.horizontalAdvance(shown.at(i)) / 2;
        return {x, edit->height() / 2};
    }

    void sendButtonMove(SpinButton *b, QPoint pos)
    {
        QMouseEvent move(QEvent::MouseMove, pos, b->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(b, &move);
    }

    void sendKey(QEvent::Type type, int key, bool autoRepeat)
    {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(edit, &e);
    }

    std::unique_ptr<QWidget> window;
    TPlusSpinEdit *edit = nullptr;
    TPlusSpinEdit *other = nullptr;
    int changes = 0;
};

} // namespace

TEST_F(SpinInput, HeldButtonRepeatsOnlyWhileShownPressed)
{
    edit->setValue(0);
    edit->SetIncExponent(0);
    changes = 0;
    SpinButton *up = edit->upButton();
    const QPoint inside = up->rect().center();
    QTest::mousePress(up, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(edit->value(), 1); // a step at the press
    EXPECT_TRUE(edit->isSpinning());
    QTest::qWait(1000); // +500, 650, 800, 950 ms
    const double afterSecond = edit->value();
    EXPECT_GE(afterSecond, 4);
    EXPECT_LE(afterSecond, 6);

    sendButtonMove(up, QPoint(-50, -50)); // pointer off the button: no steps
    QTest::qWait(400);
    EXPECT_EQ(edit->value(), afterSecond);
    sendButtonMove(up, inside); // back on it: steps resume
    QTest::qWait(400);
    EXPECT_GT(edit->value(), afterSecond);

    QTest::mouseRelease(up, Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
    EXPECT_FALSE(edit->isSpinning());
    const double released = edit->value();
    QTest::qWait(400);
    EXPECT_EQ(edit->value(), released);
    EXPECT_EQ(changes, int(released)); // TrackSpin: one OnChange per step
}

TEST_F(SpinInput, KeySpinWithoutTrackSpinGivesOneChange)
{
    edit->setTrackSpin(false);
    edit->setValue(0);
    edit->SetIncExponent(0);
    changes = 0;
    sendKey(QEvent::KeyPress, Qt::Key_Up, false);
    sendKey(QEvent::KeyRelease, Qt::Key_Up, true); // the platform's key repeat
    sendKey(QEvent::KeyPress, Qt::Key_Up, true);
    sendKey(QEvent::KeyRelease, Qt::Key_Up, true);
    sendKey(QEvent::KeyPress, Qt::Key_Up, true);
    EXPECT_EQ(edit->value(), 3);
    EXPECT_TRUE(edit->isSpinning());
    EXPECT_EQ(changes, 0);
    sendKey(QEvent::KeyRelease, Qt::Key_Up, false);
    EXPECT_FALSE(edit->isSpinning());
    EXPECT_EQ(changes, 1);

    edit->setValue(1000); // at the limit a spin changes nothing
    changes = 0;
    sendKey(QEvent::KeyPress, Qt::Key_Up, false);
    sendKey(QEvent::KeyRelease, Qt::Key_Up, false);
    EXPECT_EQ(changes, 0);
}

TEST_F(SpinInput, ClicksSelectDigits)
{
    // "1,000.000,000,000"
    struct Click {
        int index; // character clicked
        int exponent;
    };
    const Click clicks[] = {{0, 3}, {1, 2}, {2, 2}, {5, 0}, {6, -1}, {9, -4}, {16, -9}};
    for (const Click &c : clicks) {
        edit->SetIncExponent(-9);
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, charCentre(c.index));
        EXPECT_EQ(edit->incExponent(), c.exponent) << "character " << c.index;
    }
    // Between the text and the buttons: the last digit; left of the text: one more place.
    const int rightOfText = edit->upButton()->x() - 2;
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(rightOfText, 12));
    EXPECT_EQ(edit->incExponent(), -9);
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->capXStart() - 3, 12));
    EXPECT_EQ(edit->incExponent(), 4);
    EXPECT_EQ(edit->text(), "_1,000.000,000,000");

    // Four decimals: the separator in front of the fourth decimal selects it.
    edit->setDecimals(4);
    edit->setValue(0);
    edit->SetIncExponent(0);
    ASSERT_EQ(edit->text(), "0.000,0");
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, charCentre(5));
    EXPECT_EQ(edit->incExponent(), -4);
}

TEST_F(SpinInput, KeysMoveFocusStepAndType)
{
    edit->setValue(123.45);
    edit->setDecimals(2);
    edit->SetIncExponent(1);
    QTest::keyClick(edit, Qt::Key_0, Qt::ControlModifier); // zeros right of the tens
    EXPECT_EQ(edit->value(), 120);
    EXPECT_EQ(edit->incExponent(), 1);
    QTest::keyClick(edit, Qt::Key_5); // typed: overtypes the tens
    EXPECT_EQ(edit->value(), 150);
    EXPECT_EQ(edit->incExponent(), 0);

    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(edit->incExponent(), 2);
    QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_EQ(edit->incExponent(), 1);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->value(), 140);
    EXPECT_TRUE(edit->hasFocus()); // arrows never leave the control

    for (int i = 0; i < 5; ++i)
        QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_EQ(edit->incExponent(), -2); // not past the last decimal
}

TEST_F(SpinInput, KeyPressEventSeesEveryCharacterAndMayCancel)
{
    QString seen;
    bool cancel = false;
    QObject::connect(edit, &TPlusSpinEdit::OnKeyPress, [&](TPlusSpinEdit *s, QChar &key) {
        EXPECT_EQ(s, edit);
        seen += key;
        if (cancel)
            key = QChar();
    });
    edit->setValue(0);
    edit->SetIncExponent(0);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_7);
    EXPECT_EQ(seen, QString("\r\x1b"
                            "7"));
    EXPECT_EQ(edit->value(), 7);
    cancel = true;
    QTest::keyClick(edit, Qt::Key_8);
    EXPECT_EQ(edit->value(), 7);
}

TEST_F(SpinInput, DoubleClickZerosRightOfDigit)
{
    edit->setDecimals(2);
    edit->setValue(123.45);
    const QString text = edit->text(); // "123.45"
    ASSERT_EQ(text, "123.45");
    QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, charCentre(1));
    EXPECT_EQ(edit->incExponent(), 1);
    EXPECT_EQ(edit->value(), 120);
}

// A press keeps its one meaning however soon it follows a double click: it
// selects a digit. The double click is the one change (a triple click too).
TEST_F(SpinInput, ClickSoonAfterADoubleClickOnlySelects)
{
    edit->setDecimals(2);
    edit->setValueUnit(ValueUnit::Volts); // whole-value entry must not take the third click
    for (const int third : {4, 1}) {      // another digit, the same digit
        edit->setValue(123.45);
        changes = 0;
        QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, charCentre(1));
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, charCentre(third));
        EXPECT_EQ(edit->value(), 120) << third;
        EXPECT_EQ(changes, 1) << third;
        EXPECT_FALSE(edit->entryActive()) << third;
        EXPECT_EQ(edit->incExponent(), third == 4 ? -1 : 1);
    }
}

TEST_F(SpinInput, DisabledIgnoresInputButTakesFocus)
{
    other->setFocus();
    edit->setValue(5);
    edit->SetIncExponent(0);
    edit->setEnabled(false);
    changes = 0;
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, charCentre(0));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->incExponent(), 0);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_9);
    QTest::keyClick(edit, Qt::Key_0, Qt::ControlModifier);
    QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, charCentre(0));
    QTest::mousePress(edit->upButton(), Qt::LeftButton);
    QTest::qWait(700);
    QTest::mouseRelease(edit->upButton(), Qt::LeftButton);
    EXPECT_EQ(edit->value(), 5);
    EXPECT_EQ(edit->incExponent(), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(edit->isSpinning());
}

// A press held as the editor stops taking input (disabled, or the panel
// locked) is let go: taking input again, it steps nothing until pressed anew,
// the mouse's repeat and the key's alike.
TEST_F(SpinInput, PressHeldAsInputStopsIsLetGo)
{
    struct Case {
        const char *how;
        std::function<void()> stop, resume;
    };
    const Case cases[] = {
        {"disabled", [&] { edit->setEnabled(false); }, [&] { edit->setEnabled(true); }},
        {"let go", [&] { edit->letGoOfPress(); }, [] {}},
    };
    for (const Case &c : cases) {
        edit->setValue(0);
        edit->SetIncExponent(0);
        SpinButton *up = edit->upButton();
        QTest::mousePress(up, Qt::LeftButton, Qt::NoModifier, up->rect().center());
        EXPECT_EQ(edit->value(), 1) << c.how;
        c.stop();
        c.resume();
        QTest::qWait(700); // past the first repeat
        EXPECT_EQ(edit->value(), 1) << c.how;
        EXPECT_FALSE(edit->isSpinning()) << c.how;
        QTest::mouseRelease(up, Qt::LeftButton);

        const auto repeatUp = [&] {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(edit, &repeat);
        };
        QTest::keyPress(edit, Qt::Key_Up);
        EXPECT_EQ(edit->value(), 2) << c.how;
        c.stop();
        c.resume();
        repeatUp();
        EXPECT_EQ(edit->value(), 2) << c.how << ": the let-go key's repeat";
        QTest::keyPress(edit, Qt::Key_Up);
        repeatUp();
        EXPECT_EQ(edit->value(), 4) << c.how << ": a fresh press and its repeat";
        QTest::keyRelease(edit, Qt::Key_Up);
    }
}

TEST_F(SpinInput, FocusCellIsPaintedBlue)
{
    edit->SetIncExponent(-2);
    ASSERT_TRUE(edit->hasFocus());
    const QImage img = edit->grab().toImage();
    const QRect r = edit->focusRect();
    ASSERT_GT(r.width(), 2);
    const QColor blue(0, 0, 255);
    EXPECT_EQ(img.pixelColor(r.topLeft()), blue);
    EXPECT_EQ(img.pixelColor(r.right() - 1, r.top()), blue);
    EXPECT_NE(img.pixelColor(r.left() - 2, r.top()), blue);
    EXPECT_NE(img.pixelColor(r.right() + 2, r.top()), blue);
    // The two-pixel caret starts on the cell's bottom row (freshly moved, so shown).
    EXPECT_EQ(img.pixelColor(r.left(), r.bottom() + 1), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(r.left(), r.bottom() + 2), QColor(Qt::white));

    // Without the focus: no blue anywhere, an underline under the digit.
    other->setFocus();
    const QImage plain = edit->grab().toImage();
    bool anyBlue = false;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < edit->upButton()->x(); ++x)
            anyBlue |= plain.pixelColor(x, y) == blue;
    EXPECT_FALSE(anyBlue);
    EXPECT_EQ(plain.pixelColor(r.left(), r.bottom()), QColor(Qt::black));
}

// Disabled, by its own flag or through a disabled parent, the editor keeps
// its own background; only the digits (and the arrows) turn grey.
TEST_F(SpinInput, DisabledKeepsItsBackgroundWithGreyDigits)
{
    other->setFocus();
    const QColor background = edit->grab().toImage().pixelColor(1, 1);
    const auto disabledLook = [&](const char *how) {
        const QImage img = edit->grab().toImage();
        EXPECT_EQ(img.pixelColor(1, 1), background) << how;
        bool grey = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < edit->upButton()->x(); ++x)
                grey |= img.pixelColor(x, y) == QColor(128, 128, 128);
        EXPECT_TRUE(grey) << how;
    };
    edit->setEnabled(false);
    disabledLook("own flag");
    edit->setEnabled(true);
    window->setEnabled(false);
    disabledLook("parent disabled");
}

TEST_F(SpinInput, FontChangeRemeasuresAndAutoSize)
{
    const QRect before = edit->focusRect();
    QFont big = edit->font();
    big.setPixelSize(30);
    edit->setFont(big);
    EXPECT_EQ(edit->digitHeight(), QFontMetrics(big).height());
    EXPECT_GT(edit->focusRect().height(), before.height());
    EXPECT_GT(edit->upButton()->width(), 20);
    EXPECT_EQ(edit->upButton()->geometry().right(), edit->width() - 1);

    edit->setAutoSize(true);
    const int dh = edit->digitHeight();
    int h = dh + dh / 3;
    EXPECT_EQ(edit->height(), h % 2 == 0 ? h + 1 : h);
    EXPECT_EQ(edit->width(),
              QFontMetrics(big).horizontalAdvance("-1,000.000,000,000") + edit->height());
}

// An editor off the screen measures its digits only when shown or asked:
// set there and then shown, its focus cell and digits must lie where they lie
// in an editor that was on the screen all along.
TEST_F(SpinInput, EditorSetWhileHiddenMeasuresAsOneShown)
{
    const auto configure = [](TPlusSpinEdit *e) {
        QFont font = e->font();
        font.setPixelSize(15);
        e->setFont(font);
        e->SetBounds(10, 20, 220, 24);
        e->setAutoSize(false);
        e->setBorderStyle(TBorderStyle::bsNone);
        e->setDecimals(9);
        e->setMaxValue(1000);
        e->setMinValue(-1000);
        e->setThousandSeparator(u',');
        e->setIncrement(1e-8);
    };
    QWidget page;
    page.resize(300, 120);
    auto *hidden = new TPlusSpinEdit(&page);
    configure(hidden);
    auto *shown = new TPlusSpinEdit(window.get());
    configure(shown);
    shown->show();
    for (TPlusSpinEdit *e : {hidden, shown}) {
        e->setValue(0.000123456);
        e->SetIncExponent(-6);
        e->setValue(-12.5);
    }
    ASSERT_FALSE(hidden->isVisible());
    // Asked while still hidden.
    EXPECT_EQ(hidden->focusRect(), shown->focusRect());
    hidden->setValue(3.25);
    shown->setValue(3.25);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(hidden->focusRect(), shown->focusRect());
    EXPECT_EQ(hidden->capXStart(), shown->capXStart());
    const int x = shown->focusRect().center().x();
    EXPECT_EQ(hidden->exponentAt(x), shown->exponentAt(x));
}
