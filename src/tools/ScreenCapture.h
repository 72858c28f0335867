#pragma once

#include <QImage>
#include <QString>

class QWidget;

/// File name of the window picture, relative to the working directory.
inline constexpr const char *kScreenShotFile = "VTLK40ScreenShot.jpg";

/**
 * Copies the window's outer rectangle (frame and title bar as the window
 * manager draws them) from the screen: whatever covers the window at that
 * moment is in the picture. The image always has the outer size; parts off
 * the screen stay black. Where the screen cannot be read (offscreen
 * platform) the window draws itself into the client part instead.
 */
QImage captureWindowFrame(QWidget &window);

/**
 * Captures the window and writes it as a quality-90 baseline JPEG to path,
 * replacing the old file. Throws AppError when the file cannot be written.
 */
void captureWindowToJpeg(QWidget &window,
                         const QString &path = QString::fromLatin1(kScreenShotFile));
