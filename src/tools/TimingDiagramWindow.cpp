#include "tools/TimingDiagramWindow.h"

#include "platform/Platform.h"
#include "tools/TimingDiagramView.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
// Pixels per logical pixel of a saved PNG: sharp when printed or zoomed.
constexpr qreal kPngScale = 2.0;
} // namespace

TTimingDiagramWindow::TTimingDiagramWindow(SettingsSource source, QWidget *parent)
    : QWidget(parent, Qt::Window), m_source(std::move(source))
{
    setObjectName(QStringLiteral("TimingDiagramForm"));
    setWindowTitle(QStringLiteral("Timing Diagram"));

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("TimingDiagramTools"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto action = [this, toolbar](const char *name, const QString &text,
                                        const QKeySequence &keys) {
        auto *a = toolbar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        if (!keys.isEmpty())
            a->setToolTip(text + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                          u')');
        return a;
    };
    FitAction =
        action("FitAction", QStringLiteral("Whole Periods"), QKeySequence(Qt::CTRL | Qt::Key_0));
    FirstPulsesAction = action("FirstPulsesAction", QStringLiteral("First Pulses"),
                               QKeySequence(Qt::CTRL | Qt::Key_1));
    toolbar->addSeparator();
    CopyAction = action("CopyAction", QStringLiteral("Copy"), QKeySequence::Copy);
    SavePngAction = action("SavePngAction", QStringLiteral("Save PNG…"), {});
    SaveSvgAction = action("SaveSvgAction", QStringLiteral("Save SVG…"), {});

    m_view = new TTimingDiagramView(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(m_view, 1);

    connect(FitAction, &QAction::triggered, m_view, &TTimingDiagramView::fitPeriods);
    connect(FirstPulsesAction, &QAction::triggered, m_view, &TTimingDiagramView::fitFirstPulses);
    connect(CopyAction, &QAction::triggered, this, &TTimingDiagramWindow::copyToClipboard);
    connect(SavePngAction, &QAction::triggered, this, [this] {
        askAndSave(QStringLiteral("PNG image (*.png)"), QStringLiteral("png"),
                   &TTimingDiagramWindow::savePng);
    });
    connect(SaveSvgAction, &QAction::triggered, this, [this] {
        askAndSave(QStringLiteral("SVG drawing (*.svg)"), QStringLiteral("svg"),
                   &TTimingDiagramWindow::saveSvg);
    });

    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(0);
    connect(m_refresh, &QTimer::timeout, this, &TTimingDiagramWindow::refresh);

    resize(1100, 600);
}

void TTimingDiagramWindow::showDiagram()
{
    refresh();
    show();
    raise();
    activateWindow();
    m_view->setFocus();
}

void TTimingDiagramWindow::stateChanged()
{
    if (isVisible())
        m_refresh->start();
}

void TTimingDiagramWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void TTimingDiagramWindow::refresh()
{
    if (m_source)
        m_view->setSettings(m_source());
}

bool TTimingDiagramWindow::savePng(const QString &path) const
{
    return m_view->toImage(kPngScale).save(path, "PNG");
}

bool TTimingDiagramWindow::saveSvg(const QString &path) const
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(m_view->size());
    svg.setViewBox(QRect(QPoint(0, 0), m_view->size()));
    svg.setTitle(windowTitle());
    QPainter p;
    if (!p.begin(&svg))
        return false;
    m_view->drawDiagram(p, m_view->size());
    return p.end();
}

void TTimingDiagramWindow::copyToClipboard() const
{
    QGuiApplication::clipboard()->setImage(m_view->toImage());
}

void TTimingDiagramWindow::askAndSave(const QString &filter, const QString &suffix,
                                      bool (TTimingDiagramWindow::*save)(const QString &) const)
{
    const QString path = platform().saveFileName(this, QStringLiteral("Save Timing Diagram"),
                                                 QDir::currentPath(), filter, suffix);
    if (path.isEmpty())
        return;
    if (!(this->*save)(path))
        platform().showMessage(QStringLiteral("The timing diagram could not be written to ") +
                               path);
}
