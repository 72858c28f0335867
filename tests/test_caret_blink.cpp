// The caret's blink: when it turns, and that it rests shown after input stops.
#include "widgets/CaretBlink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QKeyEvent>
#include <QTest>

#include <vector>

TEST(CaretBlink, PhaseOverTime)
{
    struct Case {
        qint64 since;
        int flash, rest;
        bool on;
        int next;
    };
    const Case cases[] = {
        {0, 1000, 10000, true, 500},    {499, 1000, 10000, true, 1},
        {500, 1000, 10000, false, 500}, {1250, 1000, 10000, true, 250},
        {9999, 1000, 10000, false, 1},  {10000, 1000, 10000, true, -1},
        {86400000, 1000, 10000, true, -1},
        // A rest inside a period waits for its end: the caret rests shown.
        {1600, 1000, 1200, false, 400}, {2000, 1000, 1200, true, -1},
        // No blinking asked for: shown and still from the start.
        {0, 0, 10000, true, -1},        {700, -1, 10000, true, -1},
        // A rest shorter than one period still blinks once.
        {600, 1000, 0, false, 400},     {1000, 1000, 0, true, -1},
    };
    for (const Case &c : cases) {
        const CaretPhase p = caretPhaseAt(c.since, c.flash, c.rest);
        EXPECT_EQ(p.on, c.on) << c.since << " ms, flash " << c.flash << ", rest " << c.rest;
        EXPECT_EQ(p.nextChangeMs, c.next) << c.since << " ms, flash " << c.flash;
    }
}

// Blinks, rests shown with its timer stopped, and blinks again on a key.
TEST(CaretBlink, RestsAndWakesOnInput)
{
    QGuiApplication::styleHints()->setCursorFlashTime(100);
    std::vector<std::pair<bool, bool>> changes;
    QObject editor;
    TCaretBlink blink([&](bool on, bool resting) { changes.emplace_back(on, resting); }, &editor,
                      300);
    TInputWatch watch(&editor, [&] { blink.restart(); });
    blink.restart();
    EXPECT_TRUE(blink.blinking());
    QTRY_VERIFY_WITH_TIMEOUT(!blink.blinking(), 3000);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), std::make_pair(true, true)) << "rests shown";
    EXPECT_GE(changes.size(), 5u);
    EXPECT_LE(changes.size(), 7u);
    EXPECT_TRUE(blink.on());

    QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QCoreApplication::sendEvent(&editor, &key);
    EXPECT_TRUE(blink.blinking()) << "a key wakes the resting caret";
    blink.stop();
    EXPECT_FALSE(blink.blinking());
}
