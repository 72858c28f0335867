// Binding the controls' events to the handlers of TMainForm, and building the
// control arrays. Every handler receives the control that raised the event.
#include "panel/VTLK40_Main.h"

#include "panel/CheckListBox.h"
#include "panel/SelectionList.h"
#include "widgets/plussped.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace
{

using Handler = void (TMainForm::*)(QObject *);
using KeyHandler = void (TMainForm::*)(QObject *, QChar &);

// The form is the connection's context object, so Qt drops the connection when either the editor
// or the form is destroyed, and the captured form pointer is not used after that. The other
// helpers here rely on the same rule.
void onChange(TMainForm *form, TPlusSpinEdit *spin, Handler h)
{
    // The editor itself arrives as the sender. Handlers shared by several channels depend on this,
    // since they work out the channel from the sender.
    QObject::connect(spin, &TPlusSpinEdit::OnChange, form,
                     [form, h](TPlusSpinEdit *sender) { (form->*h)(sender); });
}

void onKeyPress(TMainForm *form, TPlusSpinEdit *spin, KeyHandler h)
{
    // The key is passed on by reference, so a handler changes the very QChar that the emitter of
    // the signal holds. This needs a direct call: form and editor are both widgets and live in the
    // same thread, so the handler has returned before the emitter goes on.
    QObject::connect(spin, &TPlusSpinEdit::OnKeyPress, form,
                     [form, h](TPlusSpinEdit *sender, QChar &key) { (form->*h)(sender, key); });
}

// The overloads of onChange and onClick are chosen by the static type of the control, so the
// binding lines below read alike for editors, lists, boxes, buttons and actions.
void onChange(TMainForm *form, TSelectionList *list, Handler h)
{
    QObject::connect(list, &TSelectionList::OnChange, form,
                     [form, h](TSelectionList *sender) { (form->*h)(sender); });
}

// A check box raises its handler on every change of state, also from code.
void onClick(TMainForm *form, QCheckBox *box, Handler h)
{
    // The signal carries just the new state, so the box is captured to be handed over as the
    // sender. Setting a box to the state it already has emits nothing.
    QObject::connect(box, &QCheckBox::toggled, form, [form, box, h](bool) { (form->*h)(box); });
}

void onClick(TMainForm *form, QPushButton *button, Handler h)
{
    // The flag that comes with the signal is dropped and the captured button is passed instead,
    // because the handlers expect a sender.
    QObject::connect(button, &QPushButton::clicked, form,
                     [form, button, h](bool) { (form->*h)(button); });
}

void onClick(TMainForm *form, TCheckListBox *list, Handler h)
{
    QObject::connect(list, &TCheckListBox::OnClick, form,
                     [form, h](TCheckListBox *sender) { (form->*h)(sender); });
}

void onClick(TMainForm *form, QAction *action, Handler h)
{
    // The signal is triggered, not toggled: calling setChecked on a checkable action from code
    // does not run its handler, unlike a check box bound above.
    QObject::connect(action, &QAction::triggered, form,
                     [form, action, h](bool) { (form->*h)(action); });
}

// Looks up one control for each slot by the name built from the pattern: "ChDelayAdj%d" with n = 3
// gives "ChDelayAdj3". A missing control leaves its slot null, while one of another class ends in
// an exception.
template <class T> void fillArray(TMainForm *form, TControlArray<T> &array, const char *pattern)
{
    for (int n = array.first(); n <= array.last(); ++n) {
        const QString name = QString::asprintf(pattern, n);
        // Searched as a plain QWidget first, so that a missing control can be told from one of the
        // wrong class; searching for T directly would return null for both.
        QWidget *control = form->findChild<QWidget *>(name);
        if (!control) {
            // Code that reads the arrays has to expect null here, as ChModesEnable does.
            array[n] = nullptr;
            continue;
        }
        T *typed = qobject_cast<T *>(control);
        if (!typed) {
            throw std::runtime_error(
                QStringLiteral("Control %1 is a %2, not a %3")
                    .arg(name, QString::fromLatin1(control->metaObject()->className()),
                         QString::fromLatin1(T::staticMetaObject.className()))
                    .toStdString());
        }
        // The slot just points at the control, which stays owned by its Qt parent.
        array[n] = typed;
    }
}

} // namespace

// Runs after BuildWindow has made and named the controls. Called earlier, it would find nothing
// and fill the slots with null without raising an error. The patterns must match the names given
// in BuildChannelPage.
void TMainForm::BuildControlArrays()
{
    fillArray(this, ChEnablebox, "ChEnablebox%d");
    fillArray(this, ChDelayAdj, "ChDelayAdj%d");
    fillArray(this, ChWidthAdj, "ChWidthAdj%d");
    fillArray(this, ChModeSel, "ChModeSel%d");
    fillArray(this, ChAmplitudeAdj, "ChAmplitudeAdj%d");
    fillArray(this, ChBurstAdj, "ChBurstAdj%d");
    fillArray(this, ChBurstCountGrp, "ChBurstCountGrp%d");
    fillArray(this, ChWaitCountAdj, "ChWaitCountAdj%d");
    fillArray(this, ChSyncSourceSel, "ChSyncSourceSel%d");
    fillArray(this, ChPolaritySel, "ChPolaritySel%d");
    fillArray(this, ChDutyOnAdj, "ChDutyOnAdj%d");
    fillArray(this, ChDutyOnGrp, "ChDutyOnGrp%d");
    fillArray(this, ChDutyOffAdj, "ChDutyOffAdj%d");
    fillArray(this, ChDutyOffGrp, "ChDutyOffGrp%d");
    fillArray(this, ChGateModeSel, "ChGateModeSel%d");
    fillArray(this, MuxSelect, "MuxSelect%d");
}

void TMainForm::BindTopBandAndTerminal()
{
    onClick(this, RunStopbtn, &TMainForm::RunStopbtnClick);
    onClick(this, AdvTermEnCheck, &TMainForm::AdvTermEnCheckClick);
    // Connected by hand because the onKeyPress helper takes spin editors, and SendEdit is a list.
    QObject::connect(SendEdit, &TSelectionList::OnKeyPress, this,
                     [this](TSelectionList *sender, QChar &key) { SendEditKeyPress(sender, key); });
    onClick(this, SendBtn, &TMainForm::SendBtnClick);
}

void TMainForm::BindSystemPage()
{
    onChange(this, SystemModeSel, &TMainForm::SystemModeSelChange);
    onChange(this, ResolutionSel, &TMainForm::ResolutionSelChange);
    onClick(this, AutoStartEnbl, &TMainForm::AutoStartEnblClick);
    // The period editor has two handlers, one for a changed value and one for a typed key. The
    // channel delays and widths are bound in the same way.
    onChange(this, PeriodAdj, &TMainForm::PeriodAdjChange);
    onKeyPress(this, PeriodAdj, &TMainForm::PeriodAdjKeyPress);
    onChange(this, SysBurstAdj, &TMainForm::SysBurstAdjChange);
    onChange(this, SysDutyOnAdj, &TMainForm::SysDutyOnAdjChange);
    onChange(this, SysDutyOffAdj, &TMainForm::SysDutyOffAdjChange);
    onChange(this, ExtModeSel, &TMainForm::ExtModeSelChange);
    onChange(this, TrigThresholdAdj, &TMainForm::TrigThresholdAdjChange);
    onChange(this, GatePolaritySel, &TMainForm::GatePolaritySelChange);
    // Despite its name, this handler runs on OnChange, like those of the other lists on the page.
    onChange(this, TriggerEdgeSel, &TMainForm::TriggerEdgeSelClick);
}

void TMainForm::BindOptionsPage()
{
    onClick(this, ShotCountEnbl, &TMainForm::ShotCountEnblClick);
    onChange(this, ShotCountSel, &TMainForm::ShotCountSelChange);
    // The buttons on this page run their handlers on a click, whereas the check boxes also run
    // theirs when code changes the tick.
    onClick(this, ClearShotCount, &TMainForm::ClearShotCountClick);
    onClick(this, PeriodCounterEn, &TMainForm::PeriodCounterEnClick);
    onClick(this, PCAutoEn, &TMainForm::PCAutoEnClick);
    onChange(this, PCountadj, &TMainForm::PCountadjChange);
    onClick(this, PCountClear, &TMainForm::PCountClearClick);
    onClick(this, SynchEnable, &TMainForm::SynchEnableClick);
    onClick(this, SynchUpdatebtn, &TMainForm::SynchUpdatebtnClick);
    onChange(this, CycleCountAdj, &TMainForm::CycleCountAdjChange);
    onChange(this, ClockInputAdj, &TMainForm::ClockInputAdjChange);
    onChange(this, ClockOutputAdj, &TMainForm::ClockOutputAdjChange);
}

// Binds page n, from 1 to 6: the two key tables have six entries and are read at n - 1. The page
// must have been built, because the controls are looked up by name.
void TMainForm::BindChannelPage(int n)
{
    // The key handlers are separate functions for each channel, so a table picks the right one: n
    // = 3 reads entry 2, ChDelayAdj3KeyPress. The order of the entries must follow the channel
    // numbers.
    static constexpr KeyHandler kDelayKeys[] = {
        &TMainForm::ChDelayAdj1KeyPress, &TMainForm::ChDelayAdj2KeyPress,
        &TMainForm::ChDelayAdj3KeyPress, &TMainForm::ChDelayAdj4KeyPress,
        &TMainForm::ChDelayAdj5KeyPress, &TMainForm::ChDelayAdj6KeyPress};
    static constexpr KeyHandler kWidthKeys[] = {
        &TMainForm::ChWidthAdj1KeyPress, &TMainForm::ChWidthAdj2KeyPress,
        &TMainForm::ChWidthAdj3KeyPress, &TMainForm::ChWidthAdj4KeyPress,
        &TMainForm::ChWidthAdj5KeyPress, &TMainForm::ChWidthAdj6KeyPress};

    // By name, not through the control arrays, which FormCreate builds later.
    auto get = [this, n](auto *typeTag, const char *pattern) {
        using T = std::remove_pointer_t<decltype(typeTag)>;
        const QString name = QString::asprintf(pattern, n);
        // The search matches class as well as name, so a control of the wrong class also ends in
        // the exception below instead of staying unbound.
        T *control = findChild<T *>(name);
        if (!control)
            throw std::runtime_error("No control " + name.toStdString());
        return control;
    };
    // These null pointers are not dereferenced. They tell the lambda which control class to search
    // for, as it deduces T from the type of its first argument.
    const auto spin = static_cast<TPlusSpinEdit *>(nullptr);
    const auto list = static_cast<TSelectionList *>(nullptr);

    // From here on, apart from the key handlers, the six pages share one handler for each kind of
    // setting.
    onClick(this, get(static_cast<QCheckBox *>(nullptr), "ChEnablebox%d"),
            &TMainForm::SetChEnableState);
    onChange(this, get(spin, "ChDelayAdj%d"), &TMainForm::SetChannelDelay);
    onKeyPress(this, get(spin, "ChDelayAdj%d"), kDelayKeys[n - 1]);
    onChange(this, get(spin, "ChWidthAdj%d"), &TMainForm::SetChannelWidth);
    onKeyPress(this, get(spin, "ChWidthAdj%d"), kWidthKeys[n - 1]);
    onChange(this, get(spin, "ChAmplitudeAdj%d"), &TMainForm::SetChAmplitude);
    onChange(this, get(list, "ChModeSel%d"), &TMainForm::SetChannelMode);
    onChange(this, get(spin, "ChBurstAdj%d"), &TMainForm::SetChannelBurst);
    onChange(this, get(spin, "ChWaitCountAdj%d"), &TMainForm::SetChannelWaitCount);
    onChange(this, get(list, "ChSyncSourceSel%d"), &TMainForm::SetChannelSyncSource);
    onChange(this, get(list, "ChPolaritySel%d"), &TMainForm::SetChannelPolarity);
    onClick(this, get(static_cast<TCheckListBox *>(nullptr), "MuxSelect%d"),
            &TMainForm::SetChannelMux);
    onChange(this, get(spin, "ChDutyOnAdj%d"), &TMainForm::SetChannelDCOn);
    onChange(this, get(spin, "ChDutyOffAdj%d"), &TMainForm::SetChannelDCOff);
    onChange(this, get(list, "ChGateModeSel%d"), &TMainForm::SetChannelGateMode);
}

void TMainForm::BindMenu()
{
    onClick(this, Exit1, &TMainForm::Exit1Click);
    onClick(this, R1, &TMainForm::R1Click);
    // In N11 to N62 the first digit is the bin and the second the submenu: N31 is bin 3 of Save To
    // Bin, N32 bin 3 of Restore From Bin.
    const std::pair<QAction *, Handler> items[] = {
        {N11, &TMainForm::N11Click},
        {N21, &TMainForm::N21Click},
        {N31, &TMainForm::N31Click},
        {N41, &TMainForm::N41Click},
        {N51, &TMainForm::N51Click},
        {N61, &TMainForm::N61Click},
        {Default01, &TMainForm::Default01Click},
        {N12, &TMainForm::N12Click},
        {N22, &TMainForm::N22Click},
        {N32, &TMainForm::N32Click},
        {N42, &TMainForm::N42Click},
        {N52, &TMainForm::N52Click},
        {N62, &TMainForm::N62Click},
        {Sanitize1, &TMainForm::Sanitize1Click},
        {SaveSettingsToFile1, &TMainForm::SaveSettingsToFile1Click},
        {RecallSettingsFromFile1, &TMainForm::RecallSettingsFromFile1Click},
        {Up1, &TMainForm::Up1Click},
        {CaptureScreenShot1, &TMainForm::CaptureScreenShot1Click},
        {EnableLoggingMenu, &TMainForm::EnableLoggingMenuClick},
        {TimingDiagram1, &TMainForm::TimingDiagram1Click},
        {WebSite1, &TMainForm::WebSite1Click},
        {About1, &TMainForm::About1Click},
    };
    // onClick takes both pointers by value, so the connections do not depend on the table, which
    // is gone when the method returns.
    for (const auto &[action, handler] : items)
        onClick(this, action, handler);
}
