#pragma once
// Small files for tests that check what the program did (or did not do) to them.

#include <QByteArray>
#include <QFile>
#include <QString>

/// Creates or replaces path with bytes; false when that fails.
inline bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

/// The bytes of path, or "<unreadable>".
inline QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
