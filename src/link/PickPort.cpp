/*
 * Probes the serial ports one number after another and lets the operator choose one that opens.
 * TZRComPort::Pick tries each number with its own Open and Close, then passes it to addPort or
 * addUnavailablePort, or leaves it out when nothing exists under its name. A list item carries its
 * own number, label line and tooltip, so showDevice and selectedPort just read the current item; 0
 * stands for no port. Entries must be added before selectPort is called. A port that was open
 * beforehand is closed by the probing.
 */
#include "link/PickPort.h"

#include "link/ZRComPort.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QStandardItemModel>

namespace
{
// The line under the list: the device and its lasting name.
constexpr int kLabelRole = Qt::UserRole + 1;
} // namespace

TformPickPort::TformPickPort(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("formPickPort"));
    setWindowTitle(QStringLiteral("Select Serial Port"));
    setFixedSize(240, 93);
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setBold(true);
    setFont(bold);

    GroupBox1 = new QGroupBox(QStringLiteral("Serial Port"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 130, 67);
    QFont caption(QStringLiteral("MS Sans Serif"));
    caption.setPixelSize(13);
    caption.setBold(true);
    GroupBox1->setFont(caption);

    listPorts = new QComboBox(GroupBox1);
    listPorts->setObjectName(QStringLiteral("listPorts"));
    listPorts->setEditable(false);
    listPorts->setGeometry(11, 25, 108, listPorts->sizeHint().height());

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(149, 14, 77, 27);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(149, 46, 77, 27);

    // Beside the list, so an operator can tell which device COM3 is.
    DeviceLabel = new QLabel(this);
    DeviceLabel->setObjectName(QStringLiteral("DeviceLabel"));
    DeviceLabel->setGeometry(8, 77, 224, 14);
    QFont small = DeviceLabel->font();
    small.setBold(false);
    small.setPixelSize(10);
    DeviceLabel->setFont(small);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(listPorts, &QComboBox::currentIndexChanged, this, &TformPickPort::showDevice);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, listPorts);
}

void TformPickPort::addPort(int number, const QString &device)
{
    listPorts->addItem(QStringLiteral("COM%1").arg(number), number);
    // Port entries are often links (by-id names, VTLK40_PORT_DIR): show the
    // device itself, and the names that outlast the plug order.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // The canonical path is empty when the name leads to nothing; the name as given is shown then.
    const QString shown = escapedText(canonical.isEmpty() ? device : canonical);
    const SerialIdentity identity = serialIdentity(device);
    const QString lasting = stableName(identity);
    const QString details = identityDetails(identity);
    const int index = listPorts->count() - 1;
    // addItem may already have run showDevice for a first entry, before it had a label. The reset
    // to -1 below makes a later selection of that entry count as a change, so the label is filled
    // in then.
    listPorts->setItemData(
        index, lasting.isEmpty() ? shown : shown + QStringLiteral(" · ") + lasting, kLabelRole);
    listPorts->setItemData(index, details.isEmpty() ? shown : shown + u'\n' + details,
                           Qt::ToolTipRole);
    // A combo box selects its first entry by itself; the caller decides.
    listPorts->setCurrentIndex(-1);
}

void TformPickPort::addUnavailablePort(const PortFinding &finding)
{
    // The 0 takes the place of the port number, so selectedPort would report this entry as no
    // port.
    listPorts->addItem(QStringLiteral("COM%1 - %2").arg(finding.number).arg(shortReason(finding)),
                       0);
    const int index = listPorts->count() - 1;
    listPorts->setItemData(index, findingLine(finding), Qt::ToolTipRole);
    listPorts->setItemData(index, findingLine(finding), kLabelRole);
    if (auto *model = qobject_cast<QStandardItemModel *>(listPorts->model()))
        model->item(index)->setEnabled(false);
    // The reasons are longer than the list is wide; its drop-down need not be.
    listPorts->view()->setMinimumWidth(listPorts->view()->sizeHintForColumn(0));
    listPorts->setCurrentIndex(-1);
}

// An absent port gives -1 from findData, which clears the selection. A 0 must not reach findData,
// as it would match the first unavailable entry.
void TformPickPort::selectPort(int number)
{
    // Entries that would not open carry no number and are never selected.
    listPorts->setCurrentIndex(number > 0 ? listPorts->findData(number) : -1);
}

int TformPickPort::selectedPort() const
{
    const int index = listPorts->currentIndex();
    return index < 0 ? 0 : listPorts->itemData(index).toInt();
}

void TformPickPort::showDevice(int index)
{
    const QString label = index < 0 ? QString() : listPorts->itemData(index, kLabelRole).toString();
    const QString tip =
        index < 0 ? QString() : listPorts->itemData(index, Qt::ToolTipRole).toString();
    DeviceLabel->setText(label);
    DeviceLabel->setToolTip(tip);
    listPorts->setToolTip(tip);
}

void TformPickPort::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the dialog on its screen: with 1920 by 1080 available at the origin, the centres
    // (959, 539) and (119, 46) put its corner at (840, 493).
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    OKBtn->setFocus();
    m_startupSpaceHeld = platform().keyHeld(HeldKey::Space);
    if (m_startupSpaceHeld)
        for (QWidget *control : {static_cast<QWidget *>(OKBtn), static_cast<QWidget *>(CancelBtn),
                                 static_cast<QWidget *>(listPorts)})
            control->installEventFilter(this);
}

bool TformPickPort::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The last release is swallowed along with the repeats. The filters stay installed after that,
    // but with the flag cleared they pass events on to QDialog.
    if (m_startupSpaceHeld && (type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        // The key's repeats arrive as release-press pairs, which the toolkit
        // cannot always tell from real ones; only the key itself going up ends it.
        if (type == QEvent::KeyRelease && !platform().keyHeld(HeldKey::Space))
            m_startupSpaceHeld = false;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TZRComPort::Pick()
{
    FPickPortDlg = std::make_unique<TformPickPort>();
    const auto release = qScopeGuard([this] { FPickPortDlg.reset(); });

    // The loop writes FPortNumber directly, because setPort would reopen a port that is open.
    // LastOpenFinding also reads it, so it must still hold the probed number when that is called.
    const int rememberedPort = FPortNumber;
    const bool rememberedShowErrors = FShowErrors;
    // With errors shown, Open would stop at each failing port with an Abort/Retry question.
    FShowErrors = false;
    const SharedHolderWalk oneWalk;
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        FPortNumber = number;
        const QString device = platform().portDevice(number);
        if (Open())
            FPickPortDlg->addPort(number, device);
        else if (portEntryExists(device))
            FPickPortDlg->addUnavailablePort(LastOpenFinding());
        // Gives up the lock and the exclusive use, so that other programs can have the port while
        // the dialog is up.
        Close();
    }
    FShowErrors = rememberedShowErrors;
    FPortNumber = rememberedPort;
    FPickPortDlg->selectPort(rememberedPort);

    if (platform().execDialog(*FPickPortDlg) != QDialog::Accepted)
        return false;
    // OK can be pressed with nothing selected; that is treated like Cancel.
    const int chosen = FPickPortDlg->selectedPort();
    if (chosen == 0)
        return false;
    // The loop left the port closed, so this stores the number without opening it; the next Read
    // or Write does that.
    setPort(chosen);
    return true;
}
