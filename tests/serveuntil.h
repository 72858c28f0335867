#pragma once

// Serves the event loop until a condition holds: the one wait every GUI test
// uses, so a slow machine gets the same patience everywhere.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

/// Serves events until pred() holds (true) or timeoutMs passes (false).
template <typename Pred> bool serveUntil(Pred pred, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
