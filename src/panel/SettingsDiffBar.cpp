/*
 * Puts up a strip with one sentence and three buttons when it is handed a list of setting
 * differences, and stays hidden until then. offer() keeps a copy of the list, and showList() fills
 * a separate window from that copy when Show is clicked. The two choice buttons take everything
 * down through withdraw() and then emit a signal, so acting on the choice is left to the connected
 * slots. withdraw() leaves the stored list as it is.
 */
#include "panel/SettingsDiffBar.h"

#include "state/SettingNames.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
constexpr int kListWidth = 460;
constexpr int kListHeight = 360;
} // namespace

QString settingsChangedText(qsizetype differences)
{
    // Only 1 takes the singular: 1 gives "1 difference", while 0 and 2 give "0 differences" and "2
    // differences".
    return QStringLiteral("The instrument's settings changed while it was away: %1 %2")
        .arg(differences)
        .arg(differences == 1 ? QStringLiteral("difference") : QStringLiteral("differences"));
}

TSettingsDiffBar::TSettingsDiffBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SettingsDiffBar"));
    setFrameShape(QFrame::StyledPanel);
    // Without this a child widget lets its parent's background show through, and the Window colour
    // set below would not be seen.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 246, 214));
    setPalette(palette);

    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("SettingsDiffText"));
    Text->setTextFormat(Qt::PlainText);
    ShowBtn = new QPushButton(QStringLiteral("Show"), this);
    ShowBtn->setObjectName(QStringLiteral("SettingsDiffShow"));
    SendBackBtn = new QPushButton(QStringLiteral("Send the panel's settings back"), this);
    SendBackBtn->setObjectName(QStringLiteral("SettingsDiffSendBack"));
    KeepBtn = new QPushButton(QStringLiteral("Keep the instrument's"), this);
    KeepBtn->setObjectName(QStringLiteral("SettingsDiffKeep"));
    for (QPushButton *button : {ShowBtn, SendBackBtn, KeepBtn}) {
        button->setAutoDefault(false);
        // The buttons can be reached with Tab, but clicking one does not take the keyboard focus
        // from the control in use.
        button->setFocusPolicy(Qt::TabFocus);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addWidget(ShowBtn);
    buttons->addWidget(SendBackBtn);
    buttons->addWidget(KeepBtn);
    buttons->addStretch();
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 1, 4, 2);
    rows->setSpacing(1);
    rows->addWidget(Text);
    rows->addLayout(buttons);

    connect(ShowBtn, &QPushButton::clicked, this, &TSettingsDiffBar::showList);
    connect(SendBackBtn, &QPushButton::clicked, this, [this] {
        // Hiding comes before the signal, so a slot that calls offer() again leaves the new bar
        // visible.
        withdraw();
        emit sendBackChosen();
    });
    connect(KeepBtn, &QPushButton::clicked, this, [this] {
        withdraw();
        emit keepChosen();
    });
    hide();
}

void TSettingsDiffBar::offer(const QList<SettingDifference> &differences)
{
    m_differences = differences;
    Text->setText(settingsChangedText(differences.size()));
    show();
    raise();
}

void TSettingsDiffBar::withdraw()
{
    hide();
    if (m_list)
        m_list->close();
}

void TSettingsDiffBar::showList()
{
    // The window deletes itself when closed, which sets the QPointer to null, so a later Show
    // builds a new one; one still open is refilled and brought forward.
    if (!m_list) {
        auto *dialog = new QDialog(window());
        dialog->setObjectName(QStringLiteral("SettingsDiffList"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Settings changed while the instrument was away"));
        auto *tree = new QTreeWidget(dialog);
        tree->setRootIsDecorated(false);
        tree->setHeaderLabels({QStringLiteral("Setting"), QStringLiteral("Before"),
                               QStringLiteral("Now"), QStringLiteral("Header")});
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(tree);
        dialog->resize(kListWidth, kListHeight);
        m_list = dialog;
    }
    // The tree is found by type alone, which relies on the dialog holding a single QTreeWidget.
    auto *tree = m_list->findChild<QTreeWidget *>();
    tree->clear();
    for (const SettingDifference &d : std::as_const(m_differences)) {
        auto *item = new QTreeWidgetItem({state::readableHeader(d.setting),
                                          state::readableValue(d.setting, d.before),
                                          state::readableValue(d.setting, d.now), d.setting});
        // The cells show readable forms; the tooltips keep the raw header and values they were
        // made from.
        item->setToolTip(0, d.setting);
        item->setToolTip(1, d.before);
        item->setToolTip(2, d.now);
        tree->addTopLevelItem(item);
    }
    tree->header()->resizeSections(QHeaderView::ResizeToContents);
    m_list->show();
    m_list->raise();
}
