/*
 * Delivers events and shows a message for any exception a handler lets escape, reporting that
 * event as not handled, so the event loop carries on.
 */
#include "platform/Application.h"

#include "platform/Platform.h"

#include <exception>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        platform().showMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        platform().showMessage(QStringLiteral("Unknown error."));
    }
    return false;
}
