/*
 * Puts the timing diagram view in a window of its own with a toolbar, and exports what it shows.
 * Settings are pulled from m_source: a change report starts a zero-length timer, and its refresh
 * hands the settings to the view, which drops equal ones. Copy, PNG and SVG share drawPicture,
 * which adds a caption strip below the diagram. Keys pressed in the view pass through eventFilter
 * to diagramKey, which moves the view's time window.
 */
#include "tools/TimingDiagramWindow.h"

#include "persistence/ReplaceFile.h"
#include "platform/Platform.h"
#include "protocol/Identity.h"
#include "tools/TimingDiagramView.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
// Pixels per logical pixel of a saved PNG: sharp when printed or zoomed.
constexpr qreal kPngScale = 2.0;
// The line under a saved diagram that says which instrument and when.
constexpr int kCaptionHeight = 22;
constexpr int kCaptionPx = 12;
// Arrow keys move the shown span by this part of it; + and - zoom by this factor.
constexpr double kPanStep = 0.1;
constexpr double kZoomStep = 1.5;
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

    // Keys go to the view while it holds the focus; the filter lets the window handle them first.
    m_view->installEventFilter(this);

    m_refresh = new QTimer(this);
    // A burst of changes within one pass of the event loop restarts the timer and ends in a single
    // refresh.
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(0);
    connect(m_refresh, &QTimer::timeout, this, &TTimingDiagramWindow::refresh);

    resize(1100, 600);
}

void TTimingDiagramWindow::showDiagram()
{
    // Needed for a window that is already visible, as show() then sends no show event; for a
    // hidden one it means the first paint has current settings.
    refresh();
    show();
    raise();
    activateWindow();
    m_view->setFocus();
}

void TTimingDiagramWindow::stateChanged()
{
    // A hidden window does no work; showEvent fetches the settings when it appears.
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

QString TTimingDiagramWindow::pictureCaption()
{
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Tested first, so a picture made in demonstration mode does not carry the name of an
    // instrument.
    if (DemoMode)
        return QStringLiteral("Demonstration mode, no instrument — ") + date;
    const TIdentity id = currentIdentity();
    if (id.InstrumentModel.isEmpty())
        return QStringLiteral("No instrument identified — ") + date;
    QString who = QStringLiteral("%1 %2, serial %3")
                      .arg(id.InstrumentMaker, id.InstrumentModel)
                      .arg(id.InstrumentSerial);
    if (!id.FirmwareVersion.isEmpty())
        who += QStringLiteral(", firmware ") + id.FirmwareVersion;
    return who + QStringLiteral(" — ") + date;
}

QSize TTimingDiagramWindow::pictureSize() const
{
    // A view of 1000 x 520 gives a picture of 1000 x 542 logical pixels.
    return m_view->size() + QSize(0, kCaptionHeight);
}

void TTimingDiagramWindow::drawPicture(QPainter &p) const
{
    const QSize size = pictureSize();
    m_view->drawDiagram(p, m_view->size());
    const QRect strip(0, m_view->height(), size.width(), kCaptionHeight);
    // A new QImage starts with undefined pixels, so the strip has to be filled before text goes on
    // it.
    p.fillRect(strip, Qt::white);
    QFont font = m_view->font();
    font.setPixelSize(kCaptionPx);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(strip.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, pictureCaption());
}

QImage TTimingDiagramWindow::picture(qreal devicePixelRatio) const
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : m_view->devicePixelRatioF();
    QImage image((QSizeF(pictureSize()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    drawPicture(p);
    return image;
}

bool TTimingDiagramWindow::savePng(const QString &path) const
{
    // A fixed scale makes the file's size independent of the screen's pixel ratio: a view of 1000
    // x 520 is saved as 2000 x 1084 pixels.
    const QImage image = picture(kPngScale);
    return replaceFile(path, [&image](QIODevice &file) { return image.save(&file, "PNG"); });
}

bool TTimingDiagramWindow::saveSvg(const QString &path) const
{
    return replaceFile(path, [this](QIODevice &file) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(pictureSize());
        // Equal to the size, so one SVG unit is one logical pixel and the drawing code serves
        // unchanged. Both must be set before the painter begins.
        svg.setViewBox(QRect(QPoint(0, 0), pictureSize()));
        svg.setTitle(windowTitle());
        svg.setDescription(pictureCaption());
        QPainter p;
        if (!p.begin(&svg))
            return false;
        drawPicture(p);
        // Ended by hand so that the closing part of the document is written while the device is
        // still open, and so that a failure reported by the painter reaches replaceFile.
        return p.end();
    });
}

void TTimingDiagramWindow::copyToClipboard() const
{
    QGuiApplication::clipboard()->setImage(picture(0));
}

// Turns a key into a new time window and tells whether it was used; the view's own limits apply to
// the result.
bool TTimingDiagramWindow::diagramKey(int key)
{
    const double from = m_view->timeFrom();
    const double span = m_view->timeTo() - from;
    const double middle = from + span / 2;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // With a span of 100, Right moves both ends by +10 and Left by -10, so the span is kept.
        const double step = (key == Qt::Key_Left ? -kPanStep : kPanStep) * span;
        m_view->setTimeWindow(from + step, from + span + step);
        return true;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        // Zooms about the middle: a span of 90 becomes 60 with + (half = 30) and 135 with - (half
        // = 67.5).
        const double half = span / 2 * (key == Qt::Key_Minus ? kZoomStep : 1 / kZoomStep);
        m_view->setTimeWindow(middle - half, middle + half);
        return true;
    }
    case Qt::Key_Home:
        // Unlike the other keys, Home makes the view follow new settings again.
        m_view->fitPeriods();
        return true;
    default:
        return false;
    }
}

bool TTimingDiagramWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the key from the view; keys that diagramKey does not use go on to it.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+0 and Ctrl+1 are the toolbar's; Shift comes with + on most layouts.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            diagramKey(key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TTimingDiagramWindow::askAndSave(const QString &filter, const QString &suffix,
                                      bool (TTimingDiagramWindow::*save)(const QString &) const)
{
    const QString name =
        QStringLiteral("k40-timing-%1.%2").arg(QDate::currentDate().toString(Qt::ISODate), suffix);
    const QString path =
        platform().saveFileNameAskingToReplace(this, QStringLiteral("Save Timing Diagram"),
                                               QDir::current().filePath(name), filter, suffix);
    if (path.isEmpty())
        return;
    // The saver is a pointer to member, so PNG and SVG share the dialog and the failure message.
    if (!(this->*save)(path))
        platform().showMessage(QStringLiteral("The timing diagram could not be written to ") +
                               path);
}
