#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

/// Settings of a written JPEG: baseline (never progressive), 24-bit colour.
struct TJpegOptions {
    int quality = 90; ///< the JPEG library's 0..100 scale
};

/**
 * Encodes image as a baseline JFIF JPEG in 24-bit colour at full size.
 * Throws AppError when the encoder fails.
 */
QByteArray encodeJpeg(const QImage &image, const TJpegOptions &options = {});

/**
 * Encodes image and writes it to path, replacing an existing file only once
 * the whole picture is written (a failed write leaves the old file as it
 * was). A symbolic link at path is itself replaced, never the file it points
 * to. Throws AppError "Cannot create file ..." when the file cannot be
 * created or written, or path names something other than a plain file.
 */
void writeJpegFile(const QImage &image, const QString &path, const TJpegOptions &options = {});
