// Building the front panel: every control with its place, size, font,
// caption, hint, items, range and initial state. The handlers are bound in
// VTLK40_Main_Bind.cpp, after every value is set, so building raises nothing.
#include "panel/VTLK40_Main.h"

#include "panel/AutoSizeLabel.h"
#include "panel/CheckListBox.h"
#include "panel/ResponseListSink.h"
#include "panel/SelectionList.h"
#include "widgets/PanelFont.h"
#include "widgets/TerminalList.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMovie>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <limits>

namespace
{

// Sizes handed to panelFont. The controls have fixed bounds, so a larger font can cut a caption
// instead of moving its neighbours.
constexpr int kDefaultPx = 11;   // labels, check boxes, buttons, lists
constexpr int kGroupPx = 13;     // group captions
constexpr int kPagesPx = 16;     // page control tabs
constexpr int kSpinPx = 15;      // spin editors
constexpr int kErrorPx = 27;     // ErrorLabel
constexpr int kRunButtonPx = 21; // RunStopbtn
constexpr int kMenuPx = 12;

const QStringList kSystemModes{"Continuous", "Single Shot", "Burst", "Duty Cycle"};
const QStringList kResolutions{"4ns", "5ns"};
const QStringList kExtModes{"Disabled", "Triggered", "Gated"};
const QStringList kGatePolarities{"Low", "High"};
const QStringList kTriggerEdges{"Falling", "Rising"};
const QStringList kShotCountSources{"T0", "ChA", "ChB", "ChC", "ChD", "ChE", "ChF"};
const QStringList kClockInputs{"System", "10MHz", "20MHz", "25Mhz", "30MHz",
                               "40Mhz",  "50MHz", "60MHz", "80MHz", "100MHz"};
const QStringList kClockOutputs{"T0",    "10MHz", "20MHz", "25Mhz", "30MHz",
                                "40Mhz", "50MHz", "60MHz", "80MHz", "100MHz"};
// The order matters: SetChannelMode caches and sends the position of the picked item, so inserting
// or moving an entry changes what a pick means. The same holds for kPolarities and kGateModes.
const QStringList kChannelModes{"Normal", "Single Shot", "Burst", "Duty Cycle"};
// Here the wording matters, because SetChannelSyncSource finds the channel number from the item's
// text. The list goes on to Ch H although the panel has pages for A to F.
const QStringList kSyncSources{"T0",   "Ch A", "Ch B", "Ch C", "Ch D",
                               "Ch E", "Ch F", "Ch G", "Ch H"};
const QStringList kPolarities{"Inverted", "Normal"};
const QStringList kGateModes{"Disabled", "Active Low", "Active High"};
// SetChannelMux reads the ticks by position, so A is tick 0 and F is tick 5. It reads six at most;
// a seventh entry would be ignored.
const QStringList kMuxOutputs{"A", "B", "C", "D", "E", "F"};

// The tabs of both page controls are drawn as a row of push buttons above a
// page without a frame.
const char *const kButtonTabsStyle =
    "QTabWidget::pane { border: none; }"
    "QTabBar::tab { border: 1px solid palette(dark); border-radius: 2px;"
    "  background: palette(button); padding: 2px 10px; margin: 2px 3px 2px 0px; }"
    "QTabBar::tab:selected { background: palette(midlight); border-color: palette(shadow);"
    "  border-style: inset; }"
    "QTabBar::tab:hover:!selected { background: palette(light); }";

// Pixels, relative to the control's parent and not to the window.
struct Geometry {
    int x, y, w, h;
};

// Filled by position, so the order of the fields is part of each makeSpin call. For PeriodAdj, {9,
// 1e-8, 2e-7, 1000, 1000, true} means nine decimals, steps of 1e-8, a range from 2e-7 to 1000, a
// start at 1000 and a separator. The last two fields may be left out.
struct SpinSettings {
    int decimals;
    double increment;
    double minValue;
    double maxValue;
    double value;
    bool separator;      // "," between groups of digits
    bool border = false; // the group is the frame, except where noted
    bool autoSize = false;
};

// Common last step for the controls built by the helpers: gives them parent, name, bounds and
// font. The parent also becomes the owner, so nothing here is deleted by hand.
void place(QWidget *w, QWidget *parent, const QString &name, Geometry g, int fontPx)
{
    // Made in its parent already: setting it again would polish it once more.
    if (w->parentWidget() != parent)
        w->setParent(parent);
    // The name is more than a label: the binding code, the control arrays and the choice of an
    // editor's unit all go by it. Renaming a control here means changing its name there too.
    w->setObjectName(name);
    w->setGeometry(g.x, g.y, g.w, g.h);
    w->setFont(panelFont(fontPx));
}

QGroupBox *makeGroup(QWidget *parent, const QString &name, const QString &caption, Geometry g,
                     const QString &hint = {}, int captionPx = kGroupPx)
{
    auto *box = new QGroupBox(caption);
    place(box, parent, name, g, captionPx);
    box->setToolTip(hint);
    return box;
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, Geometry g)
{
    auto *label = new QLabel(text);
    place(label, parent, name, g, kDefaultPx);
    // Without this QLabel guesses the format and could take a text containing tags for rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

TAutoSizeLabel *makeAutoLabel(QWidget *parent, const QString &name, const QString &text, Geometry g,
                              int fontPx = kDefaultPx)
{
    auto *label = new TAutoSizeLabel;
    place(label, parent, name, g, fontPx);
    label->setDesignedWidth(g.w);
    label->setText(text);
    return label;
}

QCheckBox *makeCheckBox(QWidget *parent, const QString &name, const QString &caption, Geometry g,
                        bool checked, const QString &hint = {})
{
    auto *box = new QCheckBox(caption);
    place(box, parent, name, g, kDefaultPx);
    box->setChecked(checked);
    box->setToolTip(hint);
    return box;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption, Geometry g,
                        int fontPx = kDefaultPx)
{
    auto *button = new QPushButton(caption);
    place(button, parent, name, g, fontPx);
    // In a dialog an auto-default button can be pressed by Enter typed in another field; switching
    // it off keeps Enter with the field being edited.
    button->setAutoDefault(false);
    return button;
}

/// A list showing item `index`, or, with index -1, the text with no item selected.
TSelectionList *makeList(QWidget *parent, const QString &name, const QStringList &items, Geometry g,
                         int index, const QString &text = {})
{
    // Made in its parent: an edit line built as a window of its own and then
    // moved into the page is polished twice.
    auto *list = new TSelectionList(parent);
    place(list, parent, name, g, kDefaultPx);
    // The items go in before the index, since an index can pick just an item that is already
    // there.
    list->addItems(items);
    if (index >= 0)
        list->setCurrentIndex(index);
    else
        list->setTextWithoutItem(text);
    return list;
}

// The settings go in the order the editor expects at building: bounds,
// AutoSize, border, Decimals, Increment, MaxValue, MinValue, Value, separator.
TPlusSpinEdit *makeSpin(QWidget *parent, const QString &name, Geometry g, const SpinSettings &s)
{
    auto *spin = new TPlusSpinEdit(parent);
    spin->setObjectName(name);
    spin->SetBounds(g.x, g.y, g.w, g.h);
    spin->setAutoSize(s.autoSize);
    spin->setBorderStyle(s.border ? TBorderStyle::bsSingle : TBorderStyle::bsNone);
    spin->setDecimals(s.decimals);
    spin->setIncrement(s.increment);
    spin->setMaxValue(s.maxValue);
    spin->setMinValue(s.minValue);
    spin->setValue(s.value);
    // A null QChar is passed for an editor that is to show its digits ungrouped.
    spin->setThousandSeparator(s.separator ? QChar(u',') : QChar());
    QFont font = panelFont(kSpinPx);
    spin->setFont(font);
    QPalette palette = spin->palette();
    // Qt draws text with WindowText or Text depending on the kind of widget, so both are set to
    // black. The palette starts as a copy of the editor's own, which keeps its other colours.
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    spin->setPalette(palette);
    if (s.autoSize)
        spin->setAutoSize(true); // measure again in the editor's own font
    return spin;
}

/// Control place inside a 55-high group: 10, 20, group width less 20, 24 high.
Geometry inGroup(int groupWidth)
{
    // inGroup(175) gives {10, 20, 155, 24}: ten pixels free on either side, and a lower edge at 44
    // within the 55 of the group.
    return {10, 20, groupWidth - 20, 24};
}

QString numbered(const char *pattern, int n)
{
    // The pattern must hold exactly one %d, as n is the only argument: "MuxSelect%d" with 2 gives
    // "MuxSelect2".
    return QString::asprintf(pattern, n);
}

} // namespace

// Builds the window from the outside in: frame, client area, then the contents. Afterwards the
// controls exist with their start values, and the control arrays and event bindings can be made.
void TMainForm::BuildWindow()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("VTL K40 Pulse Generator"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/vtlk40.png")));
    setFont(panelFont(kDefaultPx));
    // Fixed single border: title, system menu and minimise only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    move(540, 197);

    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    // The controls are placed by fixed coordinates and no layout moves them, so the client area
    // keeps one size.
    Client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(Client);

    BuildMenu();
    // Has to come before the pages: it creates SystemPage, PlusPage and the tabs of ChPageControl,
    // and the calls below put their controls into these.
    BuildTopBand();
    BuildSystemPage();
    BuildOptionsPage();
    for (int n = 1; n <= kChannelPages; ++n)
        BuildChannelPage(n, ChPageControl->widget(n - 1));
    BuildTerminal();
}

// Besides the banner, the error label and the run button, this makes both page controls with empty
// pages, which the later Build methods fill.
void TMainForm::BuildTopBand()
{
    VTLBanner = makeLabel(Client, "VTLBanner", {}, {0, 0, 619, 73});
    const QPixmap banner(QStringLiteral(":/pictures/banner.png"));
    // Scales to the label's size, which makeLabel has already set. With the aspect ratio kept, the
    // picture may fill less than 619 by 73, and the alignment below holds it at the left.
    VTLBanner->setPixmap(
        banner.scaled(VTLBanner->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    VTLBanner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // ErrorLabel, PulseAnimate and RunStopbtn lie inside the banner's area. Of overlapping
    // siblings Qt draws the one added later on top, so the banner must be made first or it would
    // cover them.
    ErrorLabel = makeAutoLabel(Client, "ErrorLabel", "Error Label", {237, 40, 130, 33}, kErrorPx);
    QPalette red = ErrorLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ErrorLabel->setPalette(red);
    // Hidden from the start, so the text given above is not seen until the label is shown.
    ErrorLabel->hide();

    PulseAnimate = makeLabel(Client, "PulseAnimate", {}, {453, 0, 65, 46});
    // Fits each frame of the animation to the label's 65 by 46 pixels, whatever size the picture
    // has.
    PulseAnimate->setScaledContents(true);
    // The label is named as the movie's parent because setMovie does not take ownership.
    PulseMovie = new QMovie(QStringLiteral(":/pictures/pulse.gif"), QByteArray(), PulseAnimate);
    PulseMovie->setObjectName(QStringLiteral("PulseMovie"));
    PulseMovie->setCacheMode(QMovie::CacheAll);
    PulseAnimate->setMovie(PulseMovie);
    // Shows the first picture without starting the animation; the label would otherwise stay blank
    // until the movie runs.
    PulseMovie->jumpToFrame(0);

    RunStopbtn = makeButton(Client, "RunStopbtn", "Run", {524, 0, 95, 68}, kRunButtonPx);
    RunStopbtn->setToolTip(QStringLiteral("Starts(arms) or stops(disarms) the system"));

    SystemPageControl = new QTabWidget;
    place(SystemPageControl, Client, "SystemPageControl", {0, 76, 619, 230}, kPagesPx);
    SystemPageControl->setStyleSheet(kButtonTabsStyle);
    SystemPage = new QWidget;
    SystemPage->setObjectName(QStringLiteral("SystemPage"));
    PlusPage = new QWidget;
    PlusPage->setObjectName(QStringLiteral("PlusPage"));
    SystemPageControl->addTab(SystemPage, QStringLiteral("System"));
    SystemPageControl->addTab(PlusPage, QStringLiteral("Options"));
    SystemPageControl->setCurrentIndex(0);

    ChannelGrp = makeGroup(Client, "ChannelGrp", "Channels", {0, 309, 619, 270}, {}, kPagesPx);
    ChPageControl = new QTabWidget;
    place(ChPageControl, ChannelGrp, "ChPageControl", {3, 25, 613, 265}, kPagesPx);
    ChPageControl->setStyleSheet(kButtonTabsStyle);
    // Addresses of the form's members, so that the loop can store each page in its own one. There
    // must be at least kChannelPages entries, in the order of the letters.
    QWidget **tabs[] = {&TabChA, &TabChB, &TabChC, &TabChD, &TabChE, &TabChF};
    for (int n = 1; n <= kChannelPages; ++n) {
        auto *page = new QWidget;
        // For n = 3 the letter is C, which gives the object name "TabChC" and the caption "Ch C".
        const QChar letter(u'A' + (n - 1));
        page->setObjectName(QStringLiteral("TabCh") + letter);
        ChPageControl->addTab(page, QStringLiteral("Ch ") + letter);
        *tabs[n - 1] = page;
    }
    ChPageControl->setCurrentIndex(0);

    // Its top at 575 lies four pixels inside ChannelGrp, which ends at 579, so it is made after
    // the group to be drawn above it.
    AdvTermEnCheck = makeCheckBox(Client, "AdvTermEnCheck", "Advanced Terminal Entry",
                                  {195, 575, 149, 17}, false);
}

// Each editor or list sits in a group of its own that carries the caption. The positions are
// relative to that group, so moving a group moves its control along.
void TMainForm::BuildSystemPage()
{
    QWidget *page = SystemPage;
    PulseModeGrp = makeGroup(page, "PulseModeGrp", "Pulse Mode", {0, 0, 175, 55});
    SystemModeSel = makeList(PulseModeGrp, "SystemModeSel", kSystemModes, inGroup(175), 0);

    SystemResolutiongrp =
        makeGroup(page, "SystemResolutiongrp", "System Resolution", {181, 0, 135, 55});
    // Shows "4ns" with no item selected. The index stays at -1 until an item is set or picked, so
    // picking the first entry still counts as a change. The clock lists on the options page start
    // in the same way.
    ResolutionSel =
        makeList(SystemResolutiongrp, "ResolutionSel", kResolutions, inGroup(135), -1, "4ns");

    AutoStartEnbl = makeCheckBox(page, "AutoStartEnbl", "Auto Start", {343, 22, 86, 17}, false,
                                 "Sets system auto start (will start on power up)");

    PeriodGrp =
        makeGroup(page, "PeriodGrp", "Period (s)", {0, 76, 175, 55}, "Sets system pulse period");
    // From 200 ns to 1000 s in steps of 10 ns. Nine decimals let a typed value go down to single
    // nanoseconds, finer than the step of the arrows.
    PeriodAdj = makeSpin(PeriodGrp, "PeriodAdj", inGroup(175), {9, 1e-8, 2e-7, 1000, 1000, true});

    BurstCountGrp = makeGroup(page, "BurstCountGrp", "Burst Count", {0, 131, 175, 55},
                              "Sets number of burst counts when in system burst mode");
    // The maximum of 4,000,000,000 is above what a 32-bit int holds (2,147,483,647), so code that
    // reads this count needs a wider type. The same goes for the two system duty cycle counts
    // below.
    SysBurstAdj = makeSpin(BurstCountGrp, "SysBurstAdj", inGroup(175),
                           {0, 1, 1, 4000000000.0, 1000000, true});

    DutyCycleGrp = makeGroup(page, "DutyCycleGrp", "Duty Cycle", {181, 61, 158, 132});
    OnCountGrp = makeGroup(DutyCycleGrp, "OnCountGrp", "On Counts", {10, 19, 139, 55},
                           "Sets number of on counts when in system duty cycle mode");
    SysDutyOnAdj =
        makeSpin(OnCountGrp, "SysDutyOnAdj", inGroup(139), {0, 1, 1, 4000000000.0, 1000000, true});
    // Starts at 70, while OnCountGrp ends at 74. As the later of the two it is drawn on top where
    // they meet.
    OffCountGrp = makeGroup(DutyCycleGrp, "OffCountGrp", "Off Counts", {10, 70, 139, 55},
                            "Sets number of off counts when in system duty cycle mode");
    SysDutyOffAdj = makeSpin(OffCountGrp, "SysDutyOffAdj", inGroup(139),
                             {0, 1, 1, 4000000000.0, 1000000, true});

    Externalgrp = makeGroup(page, "Externalgrp", "External Trigger/Gate", {345, 61, 263, 132});
    ExtModeGrp = makeGroup(Externalgrp, "ExtModeGrp", "Mode", {9, 15, 115, 55});
    ExtModeSel = makeList(ExtModeGrp, "ExtModeSel", kExtModes, inGroup(115), 0);
    ExtThresholdGrp = makeGroup(Externalgrp, "ExtThresholdGrp", "Threshold (V)", {135, 15, 115, 55},
                                "Sets input trigger/gate threshold level");
    // From 0.2 to 15 V; two decimals match the step of 0.01.
    TrigThresholdAdj =
        makeSpin(ExtThresholdGrp, "TrigThresholdAdj", inGroup(115), {2, 0.01, 0.2, 15, 2.5, true});
    GatePolGrp = makeGroup(Externalgrp, "GatePolGrp", "Gate Polarity", {9, 70, 115, 55});
    GatePolaritySel = makeList(GatePolGrp, "GatePolaritySel", kGatePolarities, inGroup(115), 0);
    ExtTrigEdgGrp = makeGroup(Externalgrp, "ExtTrigEdgGrp", "Trigger Edge", {136, 70, 115, 55});
    TriggerEdgeSel = makeList(ExtTrigEdgGrp, "TriggerEdgeSel", kTriggerEdges, inGroup(115), 0);
}

void TMainForm::BuildOptionsPage()
{
    Option2Grp = makeGroup(PlusPage, "Option2Grp", "Options", {3, 0, 598, 187});

    ShotCounterGrp = makeGroup(Option2Grp, "ShotCounterGrp", "Shot Counter", {8, 20, 131, 133});
    ShotCountEnbl =
        makeCheckBox(ShotCounterGrp, "ShotCountEnbl", "Enable", {10, 20, 100, 17}, false);
    ShotCountSourcelbl =
        makeLabel(ShotCounterGrp, "ShotCountSourcelbl", "Source Select", {10, 41, 100, 14});
    ShotCountSel = makeList(ShotCounterGrp, "ShotCountSel", kShotCountSources, {10, 56, 111, 21},
                            -1, "ShotCountSel");
    ClearShotCount = makeButton(ShotCounterGrp, "ClearShotCount", "Clear", {10, 83, 60, 22});
    ShotCountlbl =
        makeAutoLabel(ShotCounterGrp, "ShotCountlbl", "Count: 4,294,967,296", {10, 111, 118, 15});

    PeriodCounterGrp =
        makeGroup(Option2Grp, "PeriodCounterGrp", "Period Counter", {170, 20, 140, 156});
    PeriodCounterEn =
        makeCheckBox(PeriodCounterGrp, "PeriodCounterEn", "Enabled", {10, 20, 110, 17}, false);
    PCAutoEn = makeCheckBox(PeriodCounterGrp, "PCAutoEn", "Auto update", {10, 40, 110, 17}, false);
    PCountAveragelbl =
        makeLabel(PeriodCounterGrp, "PCountAveragelbl", "Periods to Average", {10, 61, 120, 14});
    // This editor shares its group with other controls, so the group cannot serve as its frame and
    // it draws a border itself. The range is 1 to 15, with no separator.
    PCountadj = makeSpin(PeriodCounterGrp, "PCountadj", {10, 76, 60, 24},
                         {0, 1, 1, 15, 1, false, /*border*/ true});
    PCountClear = makeButton(PeriodCounterGrp, "PCountClear", "Clear", {10, 106, 60, 22});
    PCountlbl =
        makeAutoLabel(PeriodCounterGrp, "PCountlbl", "P: 21.474,836,480", {10, 134, 126, 15});

    SynchUpdategrp = makeGroup(Option2Grp, "SynchUpdategrp", "Sync Update", {316, 20, 122, 72});
    SynchEnable = makeCheckBox(SynchUpdategrp, "SynchEnable", "Enable", {10, 20, 100, 17}, false);
    SynchUpdatebtn = makeButton(SynchUpdategrp, "SynchUpdatebtn", "Update", {10, 42, 75, 22});
    // Starts greyed, in step with the unticked SynchEnable above.
    SynchUpdatebtn->setEnabled(false);

    DutyCycleCCGrp =
        makeGroup(Option2Grp, "DutyCycleCCGrp", "Duty Cycle Counts", {316, 103, 122, 59});
    // This editor keeps its own border and sizes itself to its widest value.
    CycleCountAdj = makeSpin(DutyCycleCCGrp, "CycleCountAdj", {10, 24, 102, 24},
                             {0, 1, 0, 1000000, 1000000, true, /*border*/ true, /*autoSize*/ true});

    ClockIngrp = makeGroup(Option2Grp, "ClockIngrp", "Clock Input", {457, 20, 116, 65});
    ClockInputAdj =
        makeList(ClockIngrp, "ClockInputAdj", kClockInputs, {10, 26, 96, 21}, -1, "System");
    ClockOutgrp = makeGroup(Option2Grp, "ClockOutgrp", "Clock Output", {457, 99, 116, 65});
    ClockOutputAdj =
        makeList(ClockOutgrp, "ClockOutputAdj", kClockOutputs, {10, 26, 96, 21}, -1, "T0");
}

// Fills one channel page, with n counting from 1. The controls are not kept in members: later code
// finds them by name anywhere in the form, so each name must carry the channel number to be
// unique.
void TMainForm::BuildChannelPage(int n, QWidget *page)
{
    // Per-channel differences of the designed window (index n - 1).
    static constexpr double kWidthInitial[] = {1000, 1000, 2e-7, 2e-7, 2e-7, 2e-7};
    // Channels 1 and 2 start at the editor's maximum of 1,000,000, the others at 1.
    static constexpr double kBurstInitial[] = {1000000, 1000000, 1, 1, 1, 1};
    // The limit differs by channel: 1,000,000 for channels 1 to 3, but 100,000 for 4 to 6. An
    // initial value must not exceed the limit in the same column.
    static constexpr double kWaitMaximum[] = {1000000, 1000000, 1000000, 100000, 100000, 100000};
    static constexpr double kWaitInitial[] = {1000000, 1000000, 1, 1, 1, 1};
    const int i = n - 1;
    // Has no visible effect, since the amplitude stops at 5 and has no thousands to set apart.
    const bool amplitudeSeparator = n == 1;
    const bool countSeparator = n != 6;
    const bool dutyHints = n != 1;

    // The grid of groups: four columns, three rows, every group 55 high.
    static constexpr int kColumnX[] = {7, 212, 332, 482};
    // Position plus width leaves five pixels to the next column: 7 + 200 = 207, and the second
    // column begins at 212. The last one ends at 597, inside the 605 of the frame. Change a width
    // and the positions to its right must follow.
    static constexpr int kColumnW[] = {200, 115, 145, 115};
    static constexpr int kRowY[] = {25, 85, 145};
    auto cell = [](int column, int row) {
        // cell(2, 1) gives {332, 85, 145, 55}, the place of the polarity group.
        return Geometry{kColumnX[column], kRowY[row], kColumnW[column], 55};
    };
    auto name = [n](const char *pattern) { return numbered(pattern, n); };

    QGroupBox *frame = makeGroup(page, name("ChFrameGrp%d"), {}, {0, 2, 605, 207});

    // Ticked while no handler is bound yet, so this neither reaches ChannelStates nor sends a
    // command.
    makeCheckBox(frame, name("ChEnablebox%d"), "Enabled", {7, 7, 78, 17}, true,
                 "Enables or disables channel ");

    auto *delayGrp = makeGroup(frame, name("ChDelayGrp%d"), "Delay (s)", cell(0, 0),
                               "Sets channel delay from selected sync source");
    // The delay may be negative, from -1000 to 1000 s, because it counts from the selected sync
    // source. The width below starts at 10 ns.
    makeSpin(delayGrp, name("ChDelayAdj%d"), {10, 20, 180, 24}, {9, 1e-8, -1000, 1000, 1000, true});

    auto *widthGrp =
        makeGroup(frame, name("ChWidthGrp%d"), "Width (s)", cell(0, 1), "Sets channel pulse width");
    makeSpin(widthGrp, name("ChWidthAdj%d"), {10, 20, 180, 24},
             {9, 1e-8, 1e-8, 1000, kWidthInitial[i], true});

    auto *amplitudeGrp = makeGroup(frame, name("ChAmplitudeAdjGrp%d"), "Amplitude (V)", cell(0, 2),
                                   "Sets channel output amplitude");
    makeSpin(amplitudeGrp, name("ChAmplitudeAdj%d"), {10, 20, 180, 24},
             {2, 0.01, 3.3, 5, 5, amplitudeSeparator});

    auto *modeGrp = makeGroup(frame, name("ChModeGrp%d"), "Channel Mode", cell(1, 0));
    // The widths inside the groups are the column width less 20: 95 in the columns of 115, 125 in
    // the one of 145.
    makeList(modeGrp, name("ChModeSel%d"), kChannelModes, {10, 20, 95, 24}, 0);

    auto *burstGrp = makeGroup(frame, name("ChBurstCountGrp%d"), "Burst Count", cell(1, 1),
                               "Sets channel burst count when in channel burst mode");
    makeSpin(burstGrp, name("ChBurstAdj%d"), {10, 20, 95, 24},
             {0, 1, 1, 1000000, kBurstInitial[i], countSeparator});

    auto *waitGrp = makeGroup(frame, name("ChWaitCountGrp%d"), "Wait Count", cell(1, 2),
                              "Sets number of pulses to wait until outputs start");
    makeSpin(waitGrp, name("ChWaitCountAdj%d"), {10, 20, 95, 24},
             {0, 1, 0, kWaitMaximum[i], kWaitInitial[i], countSeparator});

    auto *syncGrp = makeGroup(frame, name("ChSyncSourceGrp%d"), "Sync Source", cell(2, 0));
    makeList(syncGrp, name("ChSyncSourceSel%d"), kSyncSources, {10, 20, 125, 24}, 0);

    auto *polarityGrp = makeGroup(frame, name("PolarityGrp%d"), "Polarity", cell(2, 1));
    makeList(polarityGrp, name("ChPolaritySel%d"), kPolarities, {10, 20, 125, 24}, 0);

    auto *muxGrp = makeGroup(frame, name("MuxGrp%d"), "Multiplexer", cell(2, 2));
    auto *mux = new TCheckListBox;
    place(mux, muxGrp, name("MuxSelect%d"), {10, 15, 125, 36}, kDefaultPx);
    // With four columns the six outputs need two rows, which have to fit into the 36 pixels of
    // height.
    mux->setColumns(4);
    mux->setItems(kMuxOutputs);

    auto *dutyOnGrp = makeGroup(
        frame, name("ChDutyOnGrp%d"), "Duty Cycle On", cell(3, 0),
        dutyHints ? "Sets channel number of on counts when in channel duty cycle mode" : QString());
    makeSpin(dutyOnGrp, name("ChDutyOnAdj%d"), {10, 20, 95, 24}, {0, 1, 1, 1000000, 1000000, true});

    auto *dutyOffGrp =
        makeGroup(frame, name("ChDutyOffGrp%d"), "Duty Cycle Off", cell(3, 1),
                  dutyHints ? "Sets channel number of off counts when in channel duty cycle mode"
                            : QString());
    makeSpin(dutyOffGrp, name("ChDutyOffAdj%d"), {10, 20, 95, 24},
             {0, 1, 1, 1000000, 1000000, true});

    auto *gateGrp = makeGroup(frame, name("ChGateModeGrp%d"), "Gate Mode", cell(3, 2));
    makeList(gateGrp, name("ChGateModeSel%d"), kGateModes, {10, 20, 95, 24}, 0);
}

// Builds the command terminal below the channel pages: a line to send from, its button and the
// list of responses.
void TMainForm::BuildTerminal()
{
    TerminalBoxgrp = makeGroup(Client, "TerminalBoxgrp", "Command Terminal", {0, 593, 493, 121},
                               "Send and receive commands directly to unit");
    // Starts with neither items nor text, as there is nothing to recall yet.
    SendEdit = makeList(TerminalBoxgrp, "SendEdit", {}, {25, 21, 380, 21}, -1);
    // A command need not be one of the items, whereas the other lists hold to theirs.
    SendEdit->setFreeText(true);
    // The edit line's own limit would cut a long paste silently; sending
    // refuses, with a word, what the instrument cannot take.
    SendEdit->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    SendBtn = makeButton(TerminalBoxgrp, "SendBtn", "Send", {411, 20, 67, 22});

    // The limit on lines is passed at construction, so that a long session does not let the list
    // grow without end.
    ResponseList = new TTerminalList(kResponseListMaxLines);
    place(ResponseList, TerminalBoxgrp, "ResponseList", {26, 45, 452, 70}, kDefaultPx);
    ResponseList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The selection stays visible when the list loses the focus.
    QPalette palette = ResponseList->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    ResponseList->setPalette(palette);

    // Disabling and hiding the group covers the controls inside it too, so they need no calls of
    // their own. This matches AdvTermEnCheck, which starts unticked.
    TerminalBoxgrp->setEnabled(false);
    TerminalBoxgrp->hide();
}

// Builds the menu bar and keeps each action in a member, which BindMenu connects later. It must
// therefore run before the binding.
void TMainForm::BuildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setFont(panelFont(kMenuPx));

    auto menu = [](QWidget *parent, const char *name, const char *caption) {
        // The parent given here makes the menu owned but does not show it anywhere; that is why an
        // addMenu call follows each use.
        auto *m = new QMenu(QString::fromLatin1(caption), parent);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [this](QMenu *parent, const char *name, const char *caption) {
        // Owned by the form, because adding an existing action to a menu does not transfer it.
        auto *a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        parent->addAction(a);
        return a;
    };

    File1 = menu(MainMenu1, "File1", "File");
    MainMenu1->addMenu(File1);
    Exit1 = item(File1, "Exit1", "Exit");
    R1 = item(File1, "R1", "Restart App");

    Storage1 = menu(MainMenu1, "Storage1", "Storage");
    MainMenu1->addMenu(Storage1);
    SaveToBin1 = menu(Storage1, "SaveToBin1", "Save To Bin");
    Storage1->addMenu(SaveToBin1);
    N11 = item(SaveToBin1, "N11", "1");
    N21 = item(SaveToBin1, "N21", "2");
    N31 = item(SaveToBin1, "N31", "3");
    N41 = item(SaveToBin1, "N41", "4");
    N51 = item(SaveToBin1, "N51", "5");
    N61 = item(SaveToBin1, "N61", "6");
    RestoreFromBin1 = menu(Storage1, "RestoreFromBin1", "Restore From Bin");
    Storage1->addMenu(RestoreFromBin1);
    // Default 0 is offered for restoring but has no counterpart under Save To Bin.
    Default01 = item(RestoreFromBin1, "Default01", "Default 0");
    N12 = item(RestoreFromBin1, "N12", "1");
    N22 = item(RestoreFromBin1, "N22", "2");
    N32 = item(RestoreFromBin1, "N32", "3");
    N42 = item(RestoreFromBin1, "N42", "4");
    N52 = item(RestoreFromBin1, "N52", "5");
    N62 = item(RestoreFromBin1, "N62", "6");
    Sanitize1 = item(Storage1, "Sanitize1", "Sanitize");
    SaveSettingsToFile1 = item(Storage1, "SaveSettingsToFile1", "Save Settings To File");
    RecallSettingsFromFile1 =
        item(Storage1, "RecallSettingsFromFile1", "Restore Settings From File");

    ools1 = menu(MainMenu1, "ools1", "Tools");
    MainMenu1->addMenu(ools1);
    Up1 = item(ools1, "Up1", "Refresh");
    CaptureScreenShot1 = item(ools1, "CaptureScreenShot1", "Capture Screen Shot");
    EnableLoggingMenu = item(ools1, "EnableLoggingMenu", "Logging Enabled");
    // A click flips the tick before triggered is emitted, so the handler already finds the new
    // state in the action.
    EnableLoggingMenu->setCheckable(true);
    EnableLoggingMenu->setChecked(false);
    TimingDiagram1 = item(ools1, "TimingDiagram1", "Timing Diagram");

    Help1 = menu(MainMenu1, "Help1", "Help");
    MainMenu1->addMenu(Help1);
    WebSite1 = item(Help1, "WebSite1", "Web Site");
    About1 = item(Help1, "About1", "About");
}
