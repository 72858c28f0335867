#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/**
 * Settings files on disk: reading one into lines and writing the settings
 * image to one. The lines are 8-bit text (each byte one character, so a file
 * replays byte for byte); the line format itself is the settings image's
 * (persistence/SettingsImage.h).
 */

/// The lines of a settings file's contents. Lines end at CR LF, LF or a lone
/// CR (a CR inside a line would reach the instrument as a line of its own); a
/// line end after the last line adds no empty line, so an empty file has none.
QStringList settingsFileLines(const QByteArray &bytes);

/// The largest settings file read: a full image is about 3 KB, so a file
/// this big is something else, and reading it whole must not exhaust memory.
inline constexpr qsizetype kSettingsFileMaxBytes = 1024 * 1024;
/// The longest line of a settings file, line end not counted; far more than
/// any command line the instrument takes.
inline constexpr qsizetype kSettingsFileMaxLine = 4096;

/// Why `bytes` cannot be the contents of a settings file, or empty text when
/// they can: more than kSettingsFileMaxBytes, a line longer than
/// kSettingsFileMaxLine, or a control character other than tab, CR and LF
/// (NUL and DEL included), which no hand-written command file holds.
QString settingsFileTextProblem(const QByteArray &bytes);

/**
 * Reads a settings file into `lines`. Only a regular file is read (a FIFO,
 * a device or a folder is refused without blocking in open() and without
 * reading a byte), and only one whose contents pass settingsFileTextProblem().
 * On failure returns false, leaves `lines` empty and sets `error` to a
 * message naming the file and the reason.
 */
bool readSettingsFile(const QString &fileName, QStringList &lines, QString &error);

/**
 * Writes `lines` as a settings file, replacing an existing file of that name.
 * The lines go to a temporary file in the same folder that is renamed over
 * the old file only once everything was written, so a failed write never
 * leaves a truncated file in place of a good one, and a symbolic link at the
 * name is replaced, never written through. On failure returns false and sets
 * `error` to a message naming the file and the reason.
 */
bool writeSettingsFile(const QString &fileName, const QStringList &lines, QString &error);

/// The file an open dialog's answer names: `fileName` with "." + `suffix`
/// added when it has no suffix of its own and no file of that exact name exists.
QString withDefaultSuffix(const QString &fileName, const QString &suffix);
