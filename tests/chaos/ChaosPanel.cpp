/*
 * Works the panel's form as an operator would, with simulated clicks, keys and wheel turns, and
 * reads its controls back in the instrument's terms. The tables pair control names with setting
 * headers and list captions with tokens, so that read() can return a map keyed by header, ready to
 * be set against the instrument's own values. perform() takes one schedule step and picks the
 * action by its verb. Where an action raises a question or a file dialog, the answer is placed on
 * the scripted platform before the trigger and taken away after it. Saving and restoring share the
 * path of the last file really written, and script steps share one socket to the form's remote
 * server.
 */
#include "ChaosPanel.h"

#include "panel/CheckListBox.h"
#include "panel/SelectionList.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"
#include "remote/RemoteServer.h"
#include "widgets/plussped.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTest>
#include <QWheelEvent>

#include <array>

namespace chaos
{

namespace
{

// One entry of a drop-down list: the caption must be spelled exactly as the list shows it, since
// tokenOf() compares it case and all ("25Mhz" is not "25MHz"). The token is what goes into the map
// for it.
struct Item {
    const char *caption;
    const char *token;
};
using Items = std::vector<Item>;

const Items kSystemModes{
    {"Continuous", "NORM"}, {"Single Shot", "SING"}, {"Burst", "BURS"}, {"Duty Cycle", "DCYC"}};
const Items kChannelModes{
    {"Normal", "NORM"}, {"Single Shot", "SING"}, {"Burst", "BURS"}, {"Duty Cycle", "DCYC"}};
const Items kExtModes{
    {"Disabled", "DIS"}, {"Triggered", "TRIG"}, {"Gated", "GAT"}, {"ReArm", "REARM"}};
const Items kLevels{{"Low", "LOW"}, {"High", "HIGH"}};
const Items kEdges{{"Falling", "FALL"}, {"Rising", "RIS"}};
const Items kResolutions{{"4ns", "4"}, {"5ns", "5"}};
const Items kCounterSources{{"T0", "T0"},   {"ChA", "CHA"}, {"ChB", "CHB"}, {"ChC", "CHC"},
                            {"ChD", "CHD"}, {"ChE", "CHE"}, {"ChF", "CHF"}};
const Items kClockIn{{"System", "SYS"}, {"10MHz", "10"},  {"20MHz", "20"}, {"25Mhz", "25"},
                     {"30MHz", "30"},   {"40Mhz", "40"},  {"50MHz", "50"}, {"60MHz", "60"},
                     {"80MHz", "80"},   {"100MHz", "100"}};
const Items kClockOut{{"T0", "T0"},    {"10MHz", "10"},  {"20MHz", "20"}, {"25Mhz", "25"},
                      {"30MHz", "30"}, {"40Mhz", "40"},  {"50MHz", "50"}, {"60MHz", "60"},
                      {"80MHz", "80"}, {"100MHz", "100"}};
const Items kSyncSources{{"T0", "T0"},    {"Ch A", "CHA"}, {"Ch B", "CHB"},
                         {"Ch C", "CHC"}, {"Ch D", "CHD"}, {"Ch E", "CHE"},
                         {"Ch F", "CHF"}, {"Ch G", "CHG"}, {"Ch H", "CHH"}};
const Items kPolarities{{"Inverted", "INV"}, {"Normal", "NORM"}};
const Items kGateModes{{"Disabled", "DIS"}, {"Active Low", "LOW"}, {"Active High", "HIGH"}};

// Ties a control of the form to the setting it shows. For a channel both halves are completed at
// run time: "ChDelayAdj" and ":DEL" become "ChDelayAdj3" and ":PULS3:DEL" for channel 3. The items
// pointer may stay null for spins and checks, but read() dereferences it without a test for lists,
// so a new list entry needs its table.
struct Control {
    const char *name;   // object name; channel controls without their digit
    const char *header; // system header, or the channel header's tail
    const Items *items; // lists only
};

const std::vector<Control> kSystemSpins{{"PeriodAdj", ":PULS0:PER", nullptr},
                                        {"SysBurstAdj", ":PULS0:BCO", nullptr},
                                        {"SysDutyOnAdj", ":PULS0:PCO", nullptr},
                                        {"SysDutyOffAdj", ":PULS0:OCO", nullptr},
                                        {"TrigThresholdAdj", ":PULS0:EXT:LEV", nullptr},
                                        {"PCountadj", ":PULS0:EXTP:NCOU", nullptr},
                                        {"CycleCountAdj", ":PULS0:CCO", nullptr}};
const std::vector<Control> kChannelSpins{
    {"ChDelayAdj", ":DEL", nullptr},           {"ChWidthAdj", ":WIDT", nullptr},
    {"ChAmplitudeAdj", ":OUTP:AMPL", nullptr}, {"ChBurstAdj", ":BCO", nullptr},
    {"ChWaitCountAdj", ":WCO", nullptr},       {"ChDutyOnAdj", ":PCO", nullptr},
    {"ChDutyOffAdj", ":OCO", nullptr}};
// The item tables are taken by address, so they must be defined above and live as long as this
// one.
const std::vector<Control> kSystemLists{{"SystemModeSel", ":PULS0:MOD", &kSystemModes},
                                        {"ResolutionSel", ":PULS0:RES", &kResolutions},
                                        {"ExtModeSel", ":PULS0:EXT:MODE", &kExtModes},
                                        {"GatePolaritySel", ":PULS0:EXT:POL", &kLevels},
                                        {"TriggerEdgeSel", ":PULS0:EXT:EDG", &kEdges},
                                        {"ShotCountSel", ":PULS0:COUN:SOUR", &kCounterSources},
                                        {"ClockInputAdj", ":PULS0:ICL", &kClockIn},
                                        {"ClockOutputAdj", ":PULS0:OCL", &kClockOut}};
const std::vector<Control> kChannelLists{{"ChModeSel", ":CMOD", &kChannelModes},
                                         {"ChSyncSourceSel", ":SYNC", &kSyncSources},
                                         {"ChPolaritySel", ":POL", &kPolarities},
                                         {"ChGateModeSel", ":CGAT", &kGateModes}};
const std::vector<Control> kSystemChecks{{"AutoStartEnbl", ":SYST:AUT", nullptr},
                                         {"ShotCountEnbl", ":PULS0:COUN:STAT", nullptr},
                                         {"PeriodCounterEn", ":PULS0:EXTP:STAT", nullptr},
                                         {"PCAutoEn", ":PULS0:EXTP:AUT", nullptr}};

// Questions typed into the terminal.
const char *const kTerminalLines[] = {"*IDN?",       ":PULS0:STAT?",      ":PULS1:DEL?",
                                      "*ERS?",       ":PULS0:COUN:COUN?", ":PULS2:WIDT?",
                                      ":PULS0:RES?", ":PULS0:EXT:LEV?"};
// Settings typed into the terminal, which the panel follows with a query of
// the setting or a whole read-back: a mapped header, lower case, a joined
// line, a recall, and a line that would change the link itself.
const char *const kTerminalSettings[] = {":PULS1:POL INV",
                                         ":PULS2:DEL 0.0000003",
                                         ":PULS0:PER 0.002",
                                         ":PULS3:STAT 1",
                                         ":PULS4:CMOD BURS",
                                         ":PULS1:DEL 0.0000001;:PULS2:WIDT 0.0000002",
                                         "*RCL 2",
                                         ":PULS5:SYNC CHA",
                                         ":puls6:widt 0.0000004",
                                         ":SYST:COMM:USB:ECH ON"};

// A control that says it does not show the instrument's value.
bool markedNotRead(const QWidget *w)
{
    // Any one sign is enough: the property, the tooltip or a visible overlay. The tooltip is
    // matched without regard to case, so "Not read" counts too.
    if (w->property("notRead").toBool() ||
        w->toolTip().contains(QStringLiteral("not read"), Qt::CaseInsensitive))
        return true;
    // A mark drawn over the control, named after it.
    const QWidget *overlay =
        w->parentWidget()
            ? w->parentWidget()->findChild<QWidget *>(w->objectName() + QStringLiteral("NotRead"),
                                                      Qt::FindDirectChildrenOnly)
            : nullptr;
    // The overlay is sought among the control's siblings only, by name: for "ChDelayAdj3" it is
    // "ChDelayAdj3NotRead". A control without a parent or without such a sibling counts as
    // unmarked here.
    return overlay && overlay->isVisible();
}

// Hatched as not read or not sent (not a value beyond the control's range,
// which is the instrument's own and written on the hatching).
bool hatchedNotRead(const QWidget *w)
{
    // The tooltip decides. A control marked by its property or overlay alone, with a tooltip that
    // says something else, is marked but not hatched, so its PanelValue gets marked = true and
    // notRead = false.
    return markedNotRead(w) &&
           w->toolTip().contains(QStringLiteral("not read"), Qt::CaseInsensitive);
}

// Translates a list's caption into the instrument's token by a linear search; the first exact
// match wins.
std::string tokenOf(const QString &caption, const Items &items)
{
    for (const Item &i : items)
        if (caption == QLatin1String(i.caption))
            return i.token;
    // An unknown caption is kept behind a question mark, with which no token in the tables begins.
    // It therefore stands out as a difference with its caption readable, and an empty selection
    // gives "?" rather than an empty text that read() would drop.
    return "?" + caption.toStdString();
}

std::string numberText(double v)
{
    // Seventeen significant digits are enough to carry a double through text and back unchanged.
    // The text need not look like the instrument's: 1e-7 comes out as 9.9999999999999995e-08, so
    // such values have to be compared as numbers and not as strings.
    return QString::number(v, 'g', 17).toStdString();
}

} // namespace

// Gives null when the form has no widget of that name; callers have to test for it.
QWidget *ChaosPanel::named(const std::string &name) const
{
    return m_form.findChild<QWidget *>(QString::fromStdString(name));
}

// Builds the map in three passes: system controls, then channels 1 to 6, then the removal of
// whatever was not found. It only looks at the widgets and sends them no events, so it can be
// called before and after a step to compare the two.
std::map<std::string, PanelValue> ChaosPanel::read() const
{
    std::map<std::string, PanelValue> out;
    // A missing control yields a default PanelValue with empty text, which the last loop removes.
    // An edit still pending sets marked but not notRead, because the value is then the operator's
    // and not a failed reading.
    const auto spinValue = [this](const QString &name) {
        auto *e = m_form.findChild<TPlusSpinEdit *>(name);
        if (!e)
            return PanelValue{};
        return PanelValue{numberText(e->value()), m_form.editPending(e) || markedNotRead(e),
                          hatchedNotRead(e)};
    };
    const auto listValue = [this](const QString &name, const Items &items) {
        auto *l = m_form.findChild<QComboBox *>(name);
        if (!l)
            return PanelValue{};
        return PanelValue{tokenOf(l->currentText(), items), markedNotRead(l), hatchedNotRead(l)};
    };
    // The comparison flips the sense for inverted boxes: checked and inverted gives "0", unchecked
    // and inverted gives "1". Without inversion a checked box is "1".
    const auto checkValue = [this](const QString &name, bool inverted) {
        auto *c = m_form.findChild<QCheckBox *>(name);
        if (!c)
            return PanelValue{};
        return PanelValue{c->isChecked() != inverted ? "1" : "0", markedNotRead(c),
                          hatchedNotRead(c)};
    };
    for (const Control &c : kSystemSpins)
        out[c.header] = spinValue(QLatin1String(c.name));
    for (const Control &c : kSystemLists)
        out[c.header] = listValue(QLatin1String(c.name), *c.items);
    for (const Control &c : kSystemChecks)
        out[c.header] = checkValue(QLatin1String(c.name), false);
    // Checked: the synchronous update, the instrument's automatic one off.
    out[":SYST:UPD:AUTO"] = checkValue(QStringLiteral("SynchEnable"), true);
    // The channel number goes into both the header and the object name, so for n = 2 the control
    // "ChWidthAdj2" is stored under ":PULS2:WIDT".
    for (int n = 1; n <= 6; ++n) {
        const std::string p = ":PULS" + std::to_string(n);
        const QString digit = QString::number(n);
        for (const Control &c : kChannelSpins)
            out[p + c.header] = spinValue(QLatin1String(c.name) + digit);
        for (const Control &c : kChannelLists)
            out[p + c.header] = listValue(QLatin1String(c.name) + digit, *c.items);
        out[p + ":STAT"] = checkValue(QStringLiteral("ChEnablebox") + digit, false);
        if (auto *mux = m_form.findChild<TCheckListBox *>(QStringLiteral("MuxSelect") + digit)) {
            // Each checked item sets the bit of its row, and the sum is written in decimal: rows 0
            // and 2 checked give 1 + 4 = "5". Rows beyond the sixth are left out, so the mask
            // stays within 0 to 63.
            int mask = 0;
            for (int i = 0; i < mux->count() && i < 6; ++i)
                if (mux->isChecked(i))
                    mask |= 1 << i;
            out[p + ":MUX"] = {std::to_string(mask), markedNotRead(mux), hatchedNotRead(mux)};
        }
    }
    // Controls not built carry no text: not compared.
    for (auto it = out.begin(); it != out.end();)
        it = it->second.text.empty() && !it->second.marked ? out.erase(it) : std::next(it);
    return out;
}

// The button's caption names what a click would do, so "Stop" means the panel believes the
// instrument is running. Any other caption counts as stopped.
bool ChaosPanel::buttonSaysRunning() const
{
    return m_form.RunStopbtn->text() == QLatin1String("Stop");
}

// Brings up a page by its object name. An unknown name is passed over silently, and perform()
// reports the step as done all the same.
void ChaosPanel::clickTab(const std::string &pageName)
{
    QWidget *page = named(pageName);
    if (!page)
        return;
    // Walks up to the nearest enclosing tab widget and stops there, so tab widgets further out are
    // left as they are. The tab is clicked only when another page is current.
    for (QWidget *p = page->parentWidget(); p; p = p->parentWidget()) {
        auto *tabs = qobject_cast<QTabWidget *>(p);
        if (!tabs)
            continue;
        const int index = tabs->indexOf(page);
        if (index >= 0 && tabs->currentIndex() != index)
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                              tabs->tabBar()->tabRect(index).center());
        return;
    }
}

void ChaosPanel::showPageOf(QWidget *widget)
{
    // Innermost page first would be hidden by its outer one: walk outwards,
    // then click from the outside in.
    std::vector<std::pair<QTabWidget *, int>> chain;
    QWidget *child = widget;
    for (QWidget *p = widget->parentWidget(); p; child = p, p = p->parentWidget()) {
        if (auto *stack = p->parentWidget(); stack)
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget())) {
                const int index = tabs->indexOf(child);
                if (index >= 0)
                    chain.emplace_back(tabs, index);
            }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (it->first->currentIndex() != it->second)
            QTest::mouseClick(it->first->tabBar(), Qt::LeftButton, {},
                              it->first->tabBar()->tabRect(it->second).center());
}

// One press and release of a spin's arrow. False means only that no such spin exists; whether the
// value moved is not reported, since a locked panel may rightly refuse it.
bool ChaosPanel::spin(const std::string &name, bool up)
{
    auto *e = m_form.findChild<TPlusSpinEdit *>(QString::fromStdString(name));
    if (!e)
        return false;
    showPageOf(e);
    QWidget *b = reinterpret_cast<QWidget *>(up ? e->upButton() : e->downButton());
    // The panel asks the platform whether the mouse button is down.
    m_platform.primaryDown = true;
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    // The flag is put back once the release has been delivered. Left set, it would tell the panel
    // in later steps that the button is still held.
    m_platform.primaryDown = false;
    return true;
}

// Types a sequence of key words into a spin. The words are the verb, the control and then the
// keys, and at least the first two must be present. An unknown word ends the step with false, but
// the keys before it have already been typed.
bool ChaosPanel::keys(const std::vector<std::string> &words)
{
    auto *e = m_form.findChild<TPlusSpinEdit *>(QString::fromStdString(words.at(1)));
    if (!e)
        return false;
    showPageOf(e);
    // A click in the digits gives the editor the focus (and a focus digit).
    const int textWidth = reinterpret_cast<QWidget *>(e->upButton())->x();
    // The x of the up button is taken as the width of the text, and the click lands at two thirds
    // of it: with the button at 90 the click is at 60, short of the arrows.
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(textWidth * 2 / 3, e->height() / 2));
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string &k = words[i];
        Qt::Key key = Qt::Key_unknown;
        if (k == "Left")
            key = Qt::Key_Left;
        else if (k == "Right")
            key = Qt::Key_Right;
        else if (k == "Up")
            key = Qt::Key_Up;
        else if (k == "Down")
            key = Qt::Key_Down;
        else if (k == "enter")
            key = Qt::Key_Return;
        else if (k == "escape")
            key = Qt::Key_Escape;
        else if (k == "tab")
            key = Qt::Key_Tab;
        else if (k.size() == 1 && k[0] >= '0' && k[0] <= '9')
            key = Qt::Key(Qt::Key_0 + (k[0] - '0'));
        else if (k == "n" || k == "u" || k == "m") {
            QTest::keyClick(e, k[0]); // a unit letter: the value is typed whole
            continue;
        } else if (k == "none")
            continue;
        else
            return false;
        QTest::keyClick(e, key);
    }
    return true;
}

// Moves the selection by one with an arrow key, without opening the list. At either end the key
// has nowhere to go and the step still counts as done.
bool ChaosPanel::list(const std::string &name, bool down)
{
    auto *l = m_form.findChild<QComboBox *>(QString::fromStdString(name));
    if (!l)
        return false;
    showPageOf(l);
    QTest::keyClick(l, down ? Qt::Key_Down : Qt::Key_Up);
    return true;
}

bool ChaosPanel::pick(const std::string &name, int row)
{
    auto *l = m_form.findChild<QComboBox *>(QString::fromStdString(name));
    if (!l || l->count() == 0)
        return false;
    showPageOf(l);
    // Opened with a click, the item clicked in the list that drops down.
    QTest::mouseClick(l, Qt::LeftButton);
    QAbstractItemView *view = l->view();
    if (!view || !view->isVisible())
        return true; // the panel took no click (locked, disabled)
    // The row is wrapped by the number of items, so a schedule can draw rows without knowing the
    // list's length: row 6 in a list of four picks item 2.
    const QModelIndex index = l->model()->index(row % l->count(), l->modelColumn());
    view->scrollTo(index);
    const QRect r = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    // A drop-down still open after the click is closed, since a popup left standing would catch
    // the mouse and keys of the following steps.
    if (view->isVisible())
        QTest::keyClick(view, Qt::Key_Escape);
    return true;
}

bool ChaosPanel::wheel(const std::string &name, bool up)
{
    auto *w = m_form.findChild<QWidget *>(QString::fromStdString(name));
    if (!w)
        return false;
    showPageOf(w);
    // One notch over the middle of the control, as a mouse wheel sends it.
    const QPointF at = QRectF(w->rect()).center();
    // The event is built by hand and delivered straight to the widget. 120 is Qt's angle for one
    // notch of an ordinary wheel, positive for turning up.
    QWheelEvent event(at, w->mapToGlobal(at), {}, QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
    return true;
}

// Holds an arrow down while the link is cut beneath it. The words are the verb, the control, the
// direction, the time held and the length of the hangup, both in milliseconds; fewer than five are
// refused before anything is pressed.
bool ChaosPanel::hold(const std::vector<std::string> &words)
{
    if (words.size() < 5)
        return false;
    auto *e = m_form.findChild<TPlusSpinEdit *>(QString::fromStdString(words[1]));
    if (!e)
        return false;
    showPageOf(e);
    QWidget *b = reinterpret_cast<QWidget *>(words[2] == "up" ? e->upButton() : e->downButton());
    const int heldMs = std::atoi(words[3].c_str());
    // The button repeats while held; partway through the line goes, and
    // the lock comes on under the pressed button.
    m_platform.primaryDown = true;
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    // qWait() runs the event loop, which lets the button repeat and the panel notice the fault. Of
    // 1000 ms, 333 pass before the hangup and 667 after it; subtracting the first part instead of
    // taking two thirds keeps the total exact.
    QTest::qWait(heldMs / 3);
    // Without a handler installed the step is a plain long press.
    if (injectFault)
        injectFault({"fault", "hangup", words[4]});
    QTest::qWait(heldMs - heldMs / 3);
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    m_platform.primaryDown = false;
    return true;
}

bool ChaosPanel::check(const std::string &name)
{
    auto *c = m_form.findChild<QCheckBox *>(QString::fromStdString(name));
    if (!c)
        return false;
    showPageOf(c);
    // The click goes near the left edge, onto the box itself. A check box can be wider than its
    // box and caption, and a click in the empty remainder would not toggle it.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(7, c->height() / 2));
    return true;
}

bool ChaosPanel::mux(int channel, int item)
{
    auto *m = m_form.findChild<TCheckListBox *>(QStringLiteral("MuxSelect%1").arg(channel));
    if (!m || item >= m->count())
        return false;
    showPageOf(m);
    const QRect r = m->visualItemRect(m->item(item));
    QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, r.center());
    return true;
}

bool ChaosPanel::button(const std::string &name)
{
    auto *b = m_form.findChild<QAbstractButton *>(QString::fromStdString(name));
    if (!b)
        return false;
    showPageOf(b);
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

bool ChaosPanel::terminal(int which)
{
    if (which < 0 || which >= int(std::size(kTerminalLines)))
        return false;
    return typeTerminal(QLatin1String(kTerminalLines[which]));
}

// Types a line into the terminal and sends it with Return, switching the terminal on first if its
// box is unchecked. It returns true whatever the panel made of the line.
bool ChaosPanel::typeTerminal(const QString &line)
{
    if (!m_form.AdvTermEnCheck->isChecked())
        QTest::mouseClick(m_form.AdvTermEnCheck, Qt::LeftButton, {},
                          QPoint(7, m_form.AdvTermEnCheck->height() / 2));
    TSelectionList *edit = m_form.SendEdit;
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, edit->height() / 2));
    // Selects the text already there, so that the typed line replaces it instead of being added to
    // it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, line);
    QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

// Tells beforehand which line a step will send, for terminal steps and script queries only; other
// steps give an empty string. The step must have at least one word.
std::string ChaosPanel::lineOf(const Step &step)
{
    const auto &w = step.words;
    // A step without a second word gets -1, which fails both range checks below. A second word
    // that is not a number reads as 0, so the verb has to be tested together with it.
    const int n = w.size() > 1 ? std::atoi(w[1].c_str()) : -1;
    if (w[0] == "terminal" && n >= 0 && n < int(std::size(kTerminalLines)))
        return kTerminalLines[n];
    if (w[0] == "terminal-set" && n >= 0 && n < int(std::size(kTerminalSettings)))
        return kTerminalSettings[n];
    // This list must keep the same order as the one in script(), or the line foretold here would
    // differ from the one sent.
    if (w[0] == "script" && w.size() > 3 && w[1] == "query")
        return std::array{"*IDN?", ":PULS0:PER?", ":PULS1:WIDT?",
                          ":PULS0:STAT?"}[size_t(std::atoi(w[3].c_str()) % 4)];
    return {};
}

// Names the steps that push stored settings to the instrument: restoring a file, and the bar's
// button for sending back. A new step that does so must be added here.
bool ChaosPanel::sendsBack(const Step &step)
{
    const auto &w = step.words;
    return w[0] == "restore-file" || (w[0] == "bar" && w.size() > 1 && w[1] == "send");
}

bool ChaosPanel::bar(const std::string &which)
{
    // The "settings changed while it was away" bar, when the panel shows one.
    const QString caption = which == "show"   ? QStringLiteral("Show")
                            : which == "keep" ? QStringLiteral("Keep the instrument's")
                                              : QStringLiteral("Send the panel's settings back");
    // Ampersands are removed before comparing, since Qt keeps the keyboard mnemonic in a button's
    // text. Only a visible button is clicked, and the search ends with the first.
    for (QAbstractButton *b : m_form.findChildren<QAbstractButton *>()) {
        if (b->isVisible() && b->text().remove(QLatin1Char('&')) == caption) {
            // Asked whether to send to an instrument the settings were not
            // read from: no (the campaign judges that none went).
            m_platform.defaultAnswer = MsgButton::No;
            QTest::mouseClick(b, Qt::LeftButton);
            m_platform.defaultAnswer = MsgButton::None;
            return true;
        }
    }
    return true; // no bar: nothing to click
}

ChaosPanel::ChaosPanel(TMainForm &form, ScriptedPlatform &platform, const QString &fileDir)
    : m_form(form), m_platform(platform), m_fileDir(fileDir)
{
}

// Defined here, where QTcpSocket is a complete type, because the owning pointer to the script's
// socket must be able to delete it.
ChaosPanel::~ChaosPanel() = default;

// Plays an outside program that talks to the panel through its remote server. The words are the
// verb, the kind of line, a channel and a value. The server is started on first use and the
// connection is kept from step to step.
bool ChaosPanel::script(const std::vector<std::string> &words)
{
    if (words.size() < 4)
        return false;
    const std::string &what = words[1];
    const int channel = std::atoi(words[2].c_str());
    const int value = std::atoi(words[3].c_str());
    QString line;
    if (what == "query")
        line = QString::fromLatin1(
            std::array{"*IDN?", ":PULS0:PER?", ":PULS1:WIDT?", ":PULS0:STAT?"}[value % 4]);
    else if (what == "delay")
        line = QStringLiteral(":PULS%1:DEL 0.00000%2").arg(channel).arg(value);
    else if (what == "width")
        line = QStringLiteral(":PULS%1:WIDT 0.000000%2").arg(channel).arg(value + 1);
    else if (what == "enable")
        line = QStringLiteral(":PULS%1:STAT %2").arg(channel).arg(value % 2);
    else if (what == "period")
        line = QStringLiteral(":PULS0:PER 0.00%1").arg(value + 1);
    else if (what == "recall")
        line = QStringLiteral("*RCL %1").arg(value % 7);
    else if (what == "run")
        line = QStringLiteral(":PULS0:STAT %1").arg(value % 2 ? "ON" : "OFF");
    else
        return false;
    if (!m_form.remoteServer() && !m_form.startRemote(QStringLiteral("127.0.0.1"), 0))
        return false;
    if (!m_script) {
        m_script = std::make_unique<QTcpSocket>();
        // The server was started with port 0, so the port it really listens on is asked of it
        // here.
        m_script->connectToHost(QStringLiteral("127.0.0.1"), m_form.remoteServer()->port());
        if (!m_script->waitForConnected(2000)) {
            m_script.reset();
            return false;
        }
    }
    m_script->readAll(); // a reply that came after its wait ended
    m_script->write((line + u'\n').toUtf8());
    m_script->flush();
    // Its reply, with the window served meanwhile, as a script waits on it.
    QElapsedTimer waited;
    waited.start();
    // The wait ends with a whole line, after 5 s or when the connection drops. The window must be
    // served meanwhile because the server answering lives in this same process.
    while (!m_script->canReadLine() && waited.elapsed() < 5000 &&
           m_script->state() == QAbstractSocket::ConnectedState)
        QTest::qWait(5);
    // A dropped connection is discarded so that the next script step connects anew. After a mere
    // timeout the socket is kept, and the step still counts as done.
    if (m_script->state() != QAbstractSocket::ConnectedState)
        m_script.reset();
    else if (m_script->canReadLine())
        m_script->readLine();
    return true;
}

// Restores the last file that a save step really wrote; before the first such save there is
// nothing to do and the step succeeds.
bool ChaosPanel::restoreFile()
{
    if (m_lastSaved.isEmpty())
        return true;
    m_platform.openNames = {m_lastSaved};
    // A question before settings go to an instrument they were not read
    // from is answered no: the campaign judges that none went.
    m_platform.defaultAnswer = MsgButton::No;
    // A preview of the file, where the panel shows one, is accepted.
    m_platform.dialogHandlers = {[](QDialog &) { return int(QDialog::Accepted); }};
    m_form.RecallSettingsFromFile1->trigger();
    // Handlers, names and the default answer are withdrawn as soon as the trigger returns, so that
    // none of them answers a dialog of a later step.
    m_platform.dialogHandlers.clear();
    m_platform.openNames.clear();
    m_platform.defaultAnswer = MsgButton::None;
    return true;
}

// Carries out one step. False means that the step could not be done: an unknown verb, too few
// words, or a control that does not exist. A fault step is not handled here and also gives false.
// An empty step throws, since the verb is fetched with at().
bool ChaosPanel::perform(const Step &step)
{
    const auto &w = step.words;
    const std::string &verb = w.at(0);
    // Missing words read as empty and missing numbers as 0, so a shortened replay line still does
    // something definite: "terminal" alone types the first question, and "list" without a
    // direction moves up.
    const auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    const auto num = [&](size_t i) { return std::atoi(arg(i).c_str()); };
    if (verb == "spin")
        return spin(arg(1), arg(2) == "up");
    if (verb == "key")
        return w.size() >= 3 && keys(w);
    if (verb == "list")
        return list(arg(1), arg(2) == "down");
    if (verb == "pick")
        return pick(arg(1), num(2));
    if (verb == "wheel")
        return wheel(arg(1), arg(2) == "up");
    if (verb == "hold")
        return hold(w);
    if (verb == "terminal-set") {
        const int n = num(1);
        return n >= 0 && n < int(std::size(kTerminalSettings)) &&
               typeTerminal(QLatin1String(kTerminalSettings[n]));
    }
    if (verb == "check")
        return check(arg(1));
    if (verb == "mux")
        return mux(num(1), num(2));
    if (verb == "button")
        return button(arg(1));
    if (verb == "run")
        return button("RunStopbtn");
    if (verb == "page") {
        clickTab(arg(1));
        return true;
    }
    if (verb == "save-slot" || verb == "recall-slot") {
        const int n = num(1);
        // The menu actions are named by slot: slot 3 is saved by "N31" and recalled by "N32".
        // Recalling slot 0 uses the factory entry "Default01" instead.
        const QString name = verb == "save-slot" ? QStringLiteral("N%1").arg(n * 10 + 1)
                             : n == 0            ? QStringLiteral("Default01")
                                                 : QStringLiteral("N%1").arg(n * 10 + 2);
        auto *action = m_form.findChild<QAction *>(name);
        if (!action)
            return false;
        action->trigger();
        return true;
    }
    if (verb == "reset-storage") {
        m_platform.answers = {MsgButton::Yes};
        m_form.Sanitize1->trigger();
        m_platform.answers.clear();
        return true;
    }
    if (verb == "save-file") {
        // The remainder limits the names to settings-0.txt through settings-3.txt, so a long
        // campaign does not fill the directory.
        const QString path =
            m_fileDir + QStringLiteral("/settings-%1.txt").arg(m_savedFiles.size() % 4);
        // A save the panel refused leaves an older file under the name: it
        // is no file of this moment.
        const auto stamp = [&] {
            const QFileInfo info(path);
            return info.exists() ? std::pair(info.lastModified().toMSecsSinceEpoch(),
                                             info.fileTime(QFileDevice::FileMetadataChangeTime)
                                                 .toMSecsSinceEpoch())
                                 : std::pair(qint64(-1), qint64(-1));
        };
        // The stamp is taken before the trigger and compared after it. A file that did not exist
        // gives -1 for both times, so its first save counts as written.
        const auto before = stamp();
        m_platform.saveNames = {path};
        m_form.SaveSettingsToFile1->trigger();
        m_platform.saveNames.clear();
        m_lastSaveWrote = QFileInfo::exists(path) && stamp() != before;
        if (QFileInfo::exists(path) && !m_savedFiles.contains(path))
            m_savedFiles.append(path);
        // A refused save leaves the earlier path in place, so restoreFile() never offers a file as
        // newer than it is.
        if (m_lastSaveWrote)
            m_lastSaved = path;
        return true;
    }
    if (verb == "restore-file")
        return restoreFile();
    if (verb == "terminal")
        return terminal(num(1));
    if (verb == "refresh") {
        m_form.Up1->trigger();
        return true;
    }
    if (verb == "bar")
        return bar(arg(1));
    if (verb == "script")
        return script(w);
    // An idle step does nothing and succeeds; its only effect is the wait that comes with it.
    return verb == "idle";
}

} // namespace chaos
