#pragma once

#include <QApplication>

/**
 * The program's application object. An exception that escapes an event handler
 * is caught here and its message shown in a plain box (platform().showMessage);
 * the program then goes on with the next event.
 */
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
