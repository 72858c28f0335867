#pragma once

#include <QString>
#include <stdexcept>

/// An error raised inside an event handler and not caught there. The
/// application's default error handler shows its message in a box and the
/// program goes on.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
