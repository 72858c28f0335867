#pragma once

#include <QString>

#include <functional>

class QIODevice;

/**
 * Writes the file at path whole or not at all: write fills a new file beside
 * it, which then takes the name. Whatever had the name before (a file, or a
 * symbolic link to anywhere) is replaced, never written through, and a
 * failed write leaves it as it was. False when anything failed, with the
 * reason in error when given.
 */
bool replaceFile(const QString &path, const std::function<bool(QIODevice &)> &write,
                 QString *error = nullptr);
