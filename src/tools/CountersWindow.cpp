/*
 * Builds a window with a toolbar over a plot, stamps incoming readings with a monotonic clock and
 * exports what it has gathered. addSample() puts a reading into m_series and then tells the view,
 * which reads the same series through a pointer. The two export actions share askAndSave(), which
 * asks for a path and calls the saver it was handed. The CSV holds the whole series, the PNG just
 * the view as it stands.
 */
#include "tools/CountersWindow.h"

#include "persistence/ReplaceFile.h"
#include "platform/Platform.h"
#include "tools/CounterPlotView.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
// As the timing diagram's: sharp when printed or zoomed.
constexpr qreal kPngScale = 2.0;
} // namespace

TCountersWindow::TCountersWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("CountersForm"));
    setWindowTitle(QStringLiteral("Counters"));

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("CountersTools"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto action = [toolbar](const char *name, const QString &text) {
        QAction *a = toolbar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    WholeSpanAction = action("WholeSpanAction", QStringLiteral("Whole Span"));
    WholeSpanAction->setToolTip(QStringLiteral("Whole Span (Home): follows new samples"));
    toolbar->addSeparator();
    ExportCsvAction = action("ExportCsvAction", QStringLiteral("Export CSV…"));
    SavePngAction = action("SavePngAction", QStringLiteral("Save PNG…"));
    // Window scope lets the shortcuts work whichever widget in the window has the focus.
    for (auto [a, keys] : {std::pair{ExportCsvAction, QKeySequence(Qt::CTRL | Qt::Key_E)},
                           std::pair{SavePngAction, QKeySequence(QKeySequence::Save)},
                           std::pair{WholeSpanAction, QKeySequence(Qt::Key_Home)}}) {
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
    }

    m_view = new TCounterPlotView(&m_series, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(m_view, 1);

    connect(WholeSpanAction, &QAction::triggered, m_view, &TCounterPlotView::showAll);
    connect(ExportCsvAction, &QAction::triggered, this, [this] {
        askAndSave(QStringLiteral("CSV file (*.csv)"), QStringLiteral("csv"),
                   &TCountersWindow::saveCsv);
    });
    connect(SavePngAction, &QAction::triggered, this, [this] {
        askAndSave(QStringLiteral("PNG image (*.png)"), QStringLiteral("png"),
                   &TCountersWindow::savePng);
    });
    resize(1100, 600);
}

void TCountersWindow::showCounters()
{
    show();
    raise();
    activateWindow();
    // The view takes the focus so that its zoom and pan keys work at once.
    m_view->setFocus();
}

void TCountersWindow::addSample(std::optional<quint32> count, std::optional<double> period,
                                int fault)
{
    // The first sample fixes second 0 and its wall time together, and both the plot's axis and the
    // CSV count from that one start. A later change of the system clock does not move the samples.
    if (!m_clock.isValid()) {
        m_clock.start();
        m_start = QDateTime::currentDateTime();
        m_view->setStart(m_start);
    }
    m_series.add(double(m_clock.nsecsElapsed()) * 1e-9, count, period, fault);
    m_view->seriesChanged();
}

bool TCountersWindow::saveCsv(const QString &path) const
{
    const QByteArray text = m_series.csv(m_start).toUtf8();
    // write() returns the bytes taken or -1, so a short write counts as a failure too.
    return replaceFile(path, [&text](QIODevice &file) { return file.write(text) == text.size(); });
}

QImage TCountersWindow::picture(qreal devicePixelRatio) const
{
    // A ratio of zero or less selects the view's own. A view of 1000 by 520 at ratio 2 gives 2000
    // by 1040 pixels, yet the painter still works in the view's units, so the plot is laid out for
    // the same size as in the window.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : m_view->devicePixelRatioF();
    QImage image((QSizeF(m_view->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    m_view->drawPlot(p, m_view->size());
    return image;
}

bool TCountersWindow::savePng(const QString &path) const
{
    const QImage image = picture(kPngScale);
    return replaceFile(path, [&image](QIODevice &file) { return image.save(&file, "PNG"); });
}

void TCountersWindow::askAndSave(const QString &filter, const QString &suffix,
                                 bool (TCountersWindow::*save)(const QString &) const)
{
    const QString name = QStringLiteral("k40-counters-%1.%2")
                             .arg(QDate::currentDate().toString(Qt::ISODate), suffix);
    const QString path = platform().saveFileNameAskingToReplace(
        this, QStringLiteral("Save Counters"), QDir::current().filePath(name), filter, suffix);
    // An empty path ends the export without a message; only a failed save is reported.
    if (path.isEmpty())
        return;
    if (!(this->*save)(path))
        platform().showMessage(QStringLiteral("The counters could not be written to ") + path);
}
