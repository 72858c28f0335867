// The spin editors as assistive technology sees them, through Qt's
// accessibility interface (what the AT-SPI bridge hands on).
#include "panel/CheckListBox.h"
#include "panel/SelectionList.h"
#include "panel/VTLK40_Main.h"
#include "widgets/plussped.h"
#include "widgets/plussped_accessible.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace
{

// An editor in a titled group box, as the tests need it: name, unit and description are expected
// from the group, value and limits from the editor, which starts at 2.50 in a range of 2 to 20
// with steps of 0.1.
class SpinAccessibility : public ::testing::Test
{
protected:
    // Must come before an editor is first queried, because Qt caches the interface it creates for
    // an object.
    static void SetUpTestSuite() { installSpinEditAccessibility(); }

    void SetUp() override
    {
        group.setTitle("Amplitude (V)");
        group.setToolTip("Sets channel output amplitude");
        // The group owns the editor as its child and deletes it, so no tear-down is needed.
        editor = new TPlusSpinEdit(&group);
        editor->setDecimals(2);
        editor->setMaxValue(20);
        editor->setMinValue(2);
        editor->setIncrement(0.1);
        // Set after the limits, since a value is clamped to the range in force.
        editor->setValue(2.5);
    }

    // The check is not fatal and null is still returned, so a test that goes on to use the result
    // asserts it first. Qt's cache owns the interface; callers must not delete it.
    QAccessibleInterface *face(QObject *object)
    {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(object);
        EXPECT_NE(i, nullptr);
        return i;
    }

    QGroupBox group;
    TPlusSpinEdit *editor = nullptr;
};

TEST_F(SpinAccessibility, SpinBoxNamedAfterItsGroupWithValueAndUnit)
{
    QAccessibleInterface *spin = face(editor);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    // The title "Amplitude (V)" is split: the part before the bracket becomes the name, and the
    // unit follows the number in the value text.
    EXPECT_EQ(spin->text(QAccessible::Name), "Amplitude");
    EXPECT_EQ(spin->text(QAccessible::Value), "2.50 V");
    EXPECT_EQ(spin->text(QAccessible::Description), "Sets channel output amplitude");
    EXPECT_TRUE(spin->state().focusable);

    QAccessibleValueInterface *value = spin->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 2);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 20);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.1);
    value->setCurrentValue(30.0); // clamped as a typed value is
    EXPECT_EQ(spin->text(QAccessible::Value), "20.00 V");

    // Disabled by the editor's own flag, which hides QWidget's.
    editor->setEnabled(false);
    EXPECT_TRUE(spin->state().disabled);
    // A write to a disabled editor is dropped: the value stays at the 20 left by the clamped write
    // above.
    value->setCurrentValue(5.0);
    EXPECT_DOUBLE_EQ(editor->value(), 20);
}

TEST_F(SpinAccessibility, ButtonsAreNamedAndStepTheValue)
{
    QAccessibleInterface *spin = face(editor);
    ASSERT_NE(spin, nullptr);
    ASSERT_EQ(spin->childCount(), 2);
    QStringList names;
    for (int i = 0; i < spin->childCount(); ++i) {
        QAccessibleInterface *button = spin->child(i);
        EXPECT_EQ(button->role(), QAccessible::Button);
        // Comparing pointers works because Qt hands out the same cached interface for an object
        // while it lives.
        EXPECT_EQ(button->parent(), spin);
        names.append(button->text(QAccessible::Name));
    }
    EXPECT_EQ(names, QStringList({"increase", "decrease"}));

    QAccessibleActionInterface *up = face(editor->upButton())->actionInterface();
    QAccessibleActionInterface *down = face(editor->downButton())->actionInterface();
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Each press moves one increment of 0.1: up from 2.50 to 2.60, then twice down through 2.50 to
    // 2.40.
    up->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(spin->text(QAccessible::Value), "2.60 V");
    down->doAction(QAccessibleActionInterface::pressAction());
    down->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(spin->text(QAccessible::Value), "2.40 V");

    editor->setEnabled(false);
    EXPECT_TRUE(face(editor->upButton())->state().disabled);
    // The interface was fetched while the editor was enabled, so the press itself has to respect
    // the present state; 2.4 must stay.
    up->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_DOUBLE_EQ(editor->value(), 2.4);
}

TEST(SpinCaption, SplitsNameAndUnit)
{
    // The space before the bracket is optional, and a caption without brackets is all name. "(s)"
    // alone would leave an empty name, so it stays whole as the name and gives no unit.
    const QList<std::pair<QString, CaptionParts>> cases = {
        {"Delay (s)", {"Delay", "s"}},
        {"Threshold (V)", {"Threshold", "V"}},
        {"Burst Count", {"Burst Count", ""}},
        {"Period(s)", {"Period", "s"}},
        {"", {"", ""}},
        {"(s)", {"(s)", ""}},
    };
    for (const auto &[caption, parts] : cases)
        EXPECT_TRUE(splitCaption(caption) == parts) << caption.toStdString();
}

// Every spin editor of the front panel is a named spin box; the values with
// separators are read out without them.
TEST(PanelAccessibility, EverySpinEditorHasANameAndAValue)
{
    // Repeated here because this test does not use the fixture above and may be run by itself.
    installSpinEditAccessibility();
    TMainForm form(TStartup::WindowOnly);
    const QList<TPlusSpinEdit *> editors = form.findChildren<TPlusSpinEdit *>();
    // Guards the loop below, which would pass without checking anything if no editors were found.
    ASSERT_GT(editors.size(), 20);
    for (TPlusSpinEdit *editor : editors) {
        // Adds the editor's object name to a failure inside the loop.
        SCOPED_TRACE(editor->objectName().toStdString());
        QAccessibleInterface *spin = QAccessible::queryAccessibleInterface(editor);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->role(), QAccessible::SpinBox);
        EXPECT_FALSE(spin->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(spin->text(QAccessible::Value).isEmpty());
        EXPECT_FALSE(spin->text(QAccessible::Value).contains(','));
    }
    // Index 2 is channel B. The value 1.5e-6 is read out with nine decimals and its unit, as
    // "0.000001500 s", not in exponent form.
    form.ChDelayAdj[2]->setValue(1.5e-6);
    QAccessibleInterface *delay = QAccessible::queryAccessibleInterface(form.ChDelayAdj[2]);
    EXPECT_EQ(delay->text(QAccessible::Name), "Ch B Delay");
    EXPECT_EQ(delay->text(QAccessible::Value), "0.000001500 s");
    EXPECT_TRUE(delay->text(QAccessible::Description).startsWith("in seconds. Sets channel delay"));
}

// Every control is announced by its own label, with the channel on the
// channel pages, not by its current value.
TEST(PanelAccessibility, ControlsAreNamedByTheirLabels)
{
    TMainForm form(TStartup::WindowOnly);
    // Channel arrays are indexed from 1 for channel A, so index 6 is "Ch F". The system-wide
    // controls carry no channel in their names.
    const std::pair<QWidget *, const char *> cases[] = {
        {form.SystemModeSel, "Pulse Mode"},         {form.ChModeSel[1], "Ch A Channel Mode"},
        {form.MuxSelect[3], "Ch C Multiplexer"},    {form.ChEnablebox[4], "Ch D Enabled"},
        {form.PCountadj, "Periods to Average"},     {form.PeriodCounterEn, "Enabled"},
        {form.ChAmplitudeAdj[6], "Ch F Amplitude"},
    };
    for (const auto &[control, name] : cases) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text(QAccessible::Name), name);
    }
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(form.TrigThresholdAdj)
                    ->text(QAccessible::Description)
                    .startsWith("in volts"));
}

} // namespace

namespace
{

// The update handler is a plain function pointer and cannot capture anything, so the events are
// collected in a global, which the test clears before use.
QList<std::pair<QObject *, QVariant>> g_valueEvents;

void recordValueEvent(QAccessibleEvent *event)
{
    // The type is checked first because the cast is valid only for value changes. Other events,
    // such as focus or state changes, are dropped and do not upset the count. The value is copied
    // out, as the event is not kept after the handler returns.
    if (event->type() == QAccessible::ValueChanged)
        g_valueEvents.append(
            {event->object(), static_cast<QAccessibleValueChangeEvent *>(event)->value()});
}

// Value changes reach assistive technology as they happen: stepped, typed or
// written from code, each one event with the new value. Only a platform with
// an active bridge sends events: tests/x11/accessibility.sh runs this there.
TEST_F(SpinAccessibility, ValueChangesAreAnnounced)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the AT-SPI bridge on X11 (tests/x11/accessibility.sh)";
    // The bridge comes up once it has found the accessibility bus.
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(QAccessible::isActive());
    // Installing a handler replaces the present one and returns it, so these events are recorded
    // here instead of going to the bridge.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(recordValueEvent);
    g_valueEvents.clear();

    // From 2.5 the value goes to 3.0, steps to 3.1, stays there, then falls to the minimum of 2:
    // four calls, three events. The last one must carry the clamped 2.0, not the -1 asked for.
    editor->setValue(3.0);
    editor->StepUp();
    editor->setValue(3.1); // no change: no event
    editor->setValue(-1);  // clamped to the minimum

    // Put back before the asserts, since a failing one returns at once and would leave the
    // recorder installed for later tests.
    QAccessible::installUpdateHandler(previous);
    ASSERT_EQ(g_valueEvents.size(), 3);
    EXPECT_EQ(g_valueEvents.value(0).first, editor);
    EXPECT_DOUBLE_EQ(g_valueEvents.value(0).second.toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(g_valueEvents.value(1).second.toDouble(), 3.1);
    EXPECT_DOUBLE_EQ(g_valueEvents.value(2).second.toDouble(), 2.0);
}

} // namespace
