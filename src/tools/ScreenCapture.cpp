#include "tools/ScreenCapture.h"

#include "tools/JpegWriter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

QImage captureWindowFrame(QWidget &window)
{
    // Let a menu that has just closed and the window's own pending repaints
    // reach the screen before it is read.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    const QRect outer = window.frameGeometry();
    QImage picture(outer.size(), QImage::Format_RGB888);
    picture.fill(Qt::black);

    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    // Only the part of the window that lies on the screen can be copied; the
    // rest keeps the black fill.
    const QRect onScreen = screen ? outer.intersected(screen->geometry()) : QRect();
    QPixmap shot;
    if (!onScreen.isEmpty() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        // Window 0 is the whole screen (the root window), whose origin is the
        // screen's top-left corner.
        const QPoint origin = onScreen.topLeft() - screen->geometry().topLeft();
        shot = screen->grabWindow(0, origin.x(), origin.y(), onScreen.width(), onScreen.height());
    }

    QPainter painter(&picture);
    if (!shot.isNull()) {
        shot.setDevicePixelRatio(1.0);
        painter.drawPixmap(onScreen.topLeft() - outer.topLeft(), shot);
    } else {
        const QPoint clientOffset = window.geometry().topLeft() - outer.topLeft();
        painter.drawPixmap(clientOffset, window.grab());
    }
    painter.end();
    return picture;
}

void captureWindowToJpeg(QWidget &window, const QString &path)
{
    writeJpegFile(captureWindowFrame(window), path);
}
