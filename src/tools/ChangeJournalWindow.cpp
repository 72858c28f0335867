/*
 * Shows a filtered copy of the change journal in a table and keeps it current by polling. A timer
 * that runs only while the window is visible calls refresh, which compares the journal's revision
 * with the one last shown and reloads the table when they differ. A filter change resets the
 * remembered revision to force that reload. Export and the state listing read the journal itself,
 * not the table's copy, so an export can hold lines newer than those on screen.
 */
#include "tools/ChangeJournalWindow.h"

#include "persistence/ReplaceFile.h"
#include "platform/Platform.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

using state::Confirmation;
using state::JournalEntry;
using state::Source;

namespace
{
constexpr int kWatchMs = 500;

// The sources a line can name, in the order the filter lists them.
constexpr struct {
    // The filter stores this value, not the row's position, so the order of the list is free to
    // differ from the enum's.
    Source source;
    const char *caption;
} kSources[] = {
    {Source::Operator, "operator"},
    {Source::Terminal, "terminal"},
    {Source::Script, "script"},
    {Source::SettingsFile, "settings file"},
    {Source::Preset, "preset"},
    {Source::Recall, "slot recall"},
    {Source::SendBack, "send-back"},
    {Source::Undo, "undo"},
    {Source::ReadBack, "found at read-back"},
};
} // namespace

// Read-only table over its own copy of the journal lines. It never looks at the journal, so it
// changes only through setRows.
class JournalTableModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Columns comes last and so equals the number of columns; the titles in headerData must keep
    // this order.
    enum Column { Time, From, Setting, Old, New, Confirmed, Columns };

    // Copies: the journal drops its oldest lines while the view may still
    // draw the rows it was given.
    void setRows(const std::vector<const JournalEntry *> &rows)
    {
        // The whole content changes, so the model is reset. Model indexes and pointers from row()
        // taken before this are no longer valid.
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(rows.size());
        for (const JournalEntry *e : rows)
            m_rows.push_back(*e);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent) const override
    {
        // A table has no child rows: Qt expects 0 for a valid parent.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : Columns;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char *const kTitles[] = {"Time", "Source", "Setting",
                                              "Old",  "New",    "Confirmed"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Columns)
            return QString::fromLatin1(kTitles[section]);
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || std::size_t(index.row()) >= m_rows.size())
            return {};
        const JournalEntry &e = m_rows[std::size_t(index.row())];
        // Both "no" and "not sent" are drawn in dark red, in the last column only.
        if (role == Qt::ForegroundRole && index.column() == Confirmed &&
            e.confirmation != Confirmation::Confirmed)
            return QColor(Qt::darkRed);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case Time:
            return e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        case From:
            return state::journalSourceText(e.origin);
        case Setting:
            return state::settingName(e.key);
        case Old:
            // A change whose earlier value is not recorded shows a dash instead of an empty cell.
            return e.before ? state::valueText(e.key, *e.before) : QStringLiteral("—");
        case New:
            return state::valueText(e.key, e.after);
        case Confirmed:
            switch (e.confirmation) {
            case Confirmation::Confirmed:
                return QStringLiteral("yes");
            case Confirmation::Unconfirmed:
                return QStringLiteral("no");
            case Confirmation::NotSent:
                return QStringLiteral("not sent");
            }
        }
        return {};
    }

    // Null for a row out of range. The pointer goes into m_rows and holds only until the next
    // setRows.
    const JournalEntry *row(int r) const
    {
        return r >= 0 && std::size_t(r) < m_rows.size() ? &m_rows[std::size_t(r)] : nullptr;
    }

private:
    std::vector<JournalEntry> m_rows;
};

// Builds the toolbar, the table and the timer, but loads no lines and leaves the timer stopped;
// showEvent does both. The journal is kept by reference and must outlive the window.
TChangeJournalWindow::TChangeJournalWindow(const state::ChangeJournal &journal, QWidget *parent)
    : QWidget(parent, Qt::Window), m_journal(journal)
{
    setObjectName(QStringLiteral("ChangeJournalForm"));
    setWindowTitle(QStringLiteral("Change Journal"));

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ChangeJournalTools"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->addWidget(new QLabel(QStringLiteral(" Channel "), toolbar));
    ChannelFilter = new QComboBox(toolbar);
    ChannelFilter->setObjectName(QStringLiteral("ChannelFilter"));
    // The item data carries the filter's channel number: -1 for all, 0 for the system, 1 to 6 for
    // A to F. filter() reads this data, not the caption.
    ChannelFilter->addItem(QStringLiteral("All"), -1);
    ChannelFilter->addItem(QStringLiteral("System"), 0);
    for (int n = 1; n <= 6; ++n)
        ChannelFilter->addItem(QString(QChar(u'A' + n - 1)), n);
    toolbar->addWidget(ChannelFilter);
    toolbar->addWidget(new QLabel(QStringLiteral("  Source "), toolbar));
    SourceFilter = new QComboBox(toolbar);
    SourceFilter->setObjectName(QStringLiteral("SourceFilter"));
    SourceFilter->addItem(QStringLiteral("All"), -1);
    for (const auto &s : kSources)
        SourceFilter->addItem(QString::fromLatin1(s.caption), int(s.source));
    toolbar->addWidget(SourceFilter);
    toolbar->addSeparator();
    ExportCsvAction = toolbar->addAction(QStringLiteral("Export CSV…"));
    ExportCsvAction->setObjectName(QStringLiteral("ExportCsvAction"));
    ExportCsvAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Ctrl+E works anywhere in this window, but not from the program's other windows.
    ExportCsvAction->setShortcutContext(Qt::WindowShortcut);
    StateThenAction = toolbar->addAction(QStringLiteral("State Then…"));
    StateThenAction->setObjectName(QStringLiteral("StateThenAction"));
    StateThenAction->setToolTip(
        QStringLiteral("What the instrument held at the time of the selected line"));
    connect(StateThenAction, &QAction::triggered, this, &TChangeJournalWindow::showStateThen);

    m_model = new JournalTableModel(this);
    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("JournalTable"));
    Table->setModel(m_model);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(Table, 1);

    const auto refilter = [this] {
        // The journal's revision is unchanged when only the filter moves, so refresh would return
        // early. The all-ones value stands for "nothing shown yet" and makes it reload.
        m_shownRevision = ~std::uint64_t(0);
        refresh();
    };
    connect(ChannelFilter, &QComboBox::currentIndexChanged, this, refilter);
    connect(SourceFilter, &QComboBox::currentIndexChanged, this, refilter);
    connect(ExportCsvAction, &QAction::triggered, this, [this] {
        const QString name =
            QStringLiteral("k40-journal-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate));
        const QString path = platform().saveFileNameAskingToReplace(
            this, QStringLiteral("Export Change Journal"), QDir::current().filePath(name),
            QStringLiteral("CSV file (*.csv)"), QStringLiteral("csv"));
        // An empty path means no file was chosen: nothing is written and nothing reported. Only a
        // failed write brings up a message.
        if (!path.isEmpty() && !saveCsv(path))
            platform().showMessage(QStringLiteral("The journal could not be written to ") + path);
    });

    m_watch = new QTimer(this);
    m_watch->setInterval(kWatchMs);
    connect(m_watch, &QTimer::timeout, this, &TChangeJournalWindow::refresh);
    resize(900, 500);
}

state::JournalFilter TChangeJournalWindow::filter() const
{
    state::JournalFilter f;
    f.channel = ChannelFilter->currentData().toInt();
    // "All" carries -1, which is no source; the filter's source then keeps its default.
    if (const int s = SourceFilter->currentData().toInt(); s >= 0)
        f.source = Source(s);
    return f;
}

// Cheap when nothing changed, so the timer and the show paths may call it freely.
void TChangeJournalWindow::refresh()
{
    if (m_journal.revision() == m_shownRevision)
        return;
    m_shownRevision = m_journal.revision();
    // Whether the newest line is in view must be asked before the rows are replaced. The table
    // counts as at its end when it is empty, when the rows stop above the bottom edge (rowAt gives
    // -1), or when the row at that edge is the last: with 40 rows, row 39. Otherwise the operator
    // is reading older lines and the view is not sent to the bottom.
    const bool atEnd = m_model->rowCount({}) == 0 ||
                       Table->rowAt(Table->viewport()->height() - 1) < 0 ||
                       Table->rowAt(Table->viewport()->height() - 1) >= m_model->rowCount({}) - 1;
    // The filtered list points into the journal; setRows copies the lines before anything else can
    // change it.
    m_model->setRows(m_journal.filtered(filter()));
    Table->resizeColumnsToContents();
    if (atEnd)
        Table->scrollToBottom();
}

int TChangeJournalWindow::rowsShown() const
{
    return m_model->rowCount({});
}

bool TChangeJournalWindow::saveCsv(const QString &path) const
{
    const QByteArray text = m_journal.csv(filter()).toUtf8();
    // Success requires that the file took every byte; a short write is reported as a failure to
    // replaceFile.
    return replaceFile(path, [&text](QIODevice &file) { return file.write(text) == text.size(); });
}

QStringList TChangeJournalWindow::stateText(const QDateTime &time) const
{
    const state::ChangeJournal::Snapshot then = m_journal.stateAt(time);
    QStringList lines;
    // The run state is optional: when the journal cannot tell it for that time, the line is left
    // out, whereas an unknown setting below keeps its line as "not known".
    if (then.running)
        lines.append(QStringLiteral("Run state: ") +
                     (*then.running ? QStringLiteral("running") : QStringLiteral("stopped")));
    // The snapshot's values and keyAt share one index, so the lines come in the record's order.
    for (int i = 0; i < state::kSettingCount; ++i) {
        const state::SettingKey key = state::keyAt(i);
        const std::optional<QString> &value = then.values[std::size_t(i)];
        lines.append(state::settingName(key) + QStringLiteral(": ") +
                     (value ? state::valueText(key, *value) : QStringLiteral("not known")));
    }
    return lines;
}

void TChangeJournalWindow::showStateThen()
{
    const QModelIndex picked = Table->currentIndex();
    // Used at once for its time only, as the next refresh replaces the rows it points into.
    const JournalEntry *line = picked.isValid() ? m_model->row(picked.row()) : nullptr;
    const QDateTime time = line ? line->time : QDateTime::currentDateTime();
    auto *window = new QPlainTextEdit(this);
    window->setWindowFlag(Qt::Window);
    // Each call opens a window of its own, which deletes itself on closing. Any still open go with
    // this window, their parent. The text is fixed when opened and does not follow the journal.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("StateThenForm"));
    window->setReadOnly(true);
    window->setWindowTitle(QStringLiteral("State at ") +
                           time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    window->setPlainText(stateText(time).join(u'\n'));
    window->resize(420, 600);
    window->show();
}

void TChangeJournalWindow::showJournal()
{
    show();
    raise();
    activateWindow();
    // A window already on screen gets no show event, so it is refreshed here; after a fresh show
    // this finds the revision unchanged and returns.
    refresh();
}

void TChangeJournalWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on what was journalled while hidden, without waiting for the first timer tick.
    refresh();
    m_watch->start();
}

void TChangeJournalWindow::hideEvent(QHideEvent *event)
{
    // No polling while hidden. The shown revision is kept, so the next show reloads only if the
    // journal has moved on.
    m_watch->stop();
    QWidget::hideEvent(event);
}
