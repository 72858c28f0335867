#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

/// Kinds of modal message box; they choose the icon only.
enum class MsgKind { Plain, Information, Warning, Error, Confirmation };

/// Buttons of a modal message box, and the answer it returns.
enum class MsgButton { None, Ok, Cancel, Abort, Retry, Ignore, Yes, No };

/// Keys whose state "at this moment" the program asks for.
enum class HeldKey { Space, LeftShift, Enter, Escape };

/**
 * Everything that blocks on a person or reaches outside the process: message
 * boxes, file dialogs, keys and mouse buttons held right now, restarting the
 * program, opening a web address, the program's own version and the mapping of
 * port numbers to devices. The desktop implementation talks to Qt, X11 and
 * the shell; tests install a scripted one with setPlatform().
 */
class Platform
{
public:
    virtual ~Platform() = default;

    /// Plain box with an OK button.
    virtual void showMessage(const QString &text) = 0;
    /// Modal box with the given buttons; returns the one pressed
    /// (MsgButton::None when closed without a button).
    virtual MsgButton messageDlg(const QString &text, MsgKind kind,
                                 const QList<MsgButton> &buttons) = 0;
    /// Modal open dialog; empty when cancelled. defaultSuffix is added to a
    /// name typed without one before the dialog looks for the file.
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &dir,
                                 const QString &filter, const QString &defaultSuffix) = 0;
    /// Modal save dialog; empty when cancelled. defaultSuffix is added to a
    /// name typed without one. Choosing an existing file asks nothing more.
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &dir,
                                 const QString &filter, const QString &defaultSuffix) = 0;
    /// Modal save dialog that asks Qt's standard question before an existing
    /// file is replaced; empty when cancelled or the replacing was declined.
    virtual QString saveFileNameAskingToReplace(QWidget *parent, const QString &title,
                                                const QString &path, const QString &filter,
                                                const QString &defaultSuffix);
    /// Whether the key is held down at this moment.
    virtual bool keyHeld(HeldKey key) = 0;
    /// Whether the primary mouse button is held down at this moment.
    virtual bool primaryButtonDown() = 0;
    /// Starts the program's own executable again, detached; the caller has
    /// already closed its port and quits right after. False when it could not start.
    virtual bool restartSelf() = 0;
    /// Opens the address in the default browser without waiting.
    virtual void openUrl(const QUrl &url) = 0;
    /// The program's own file version, "1.2.3.0" style.
    virtual QString fileVersion() = 0;
    /// The device file behind port number n (COMn), or empty when there is none.
    virtual QString portDevice(int number) = 0;
    /// Runs a modal dialog and returns its result code (QDialog::Accepted or
    /// Rejected). Tests answer dialogs here instead of a person.
    virtual int execDialog(QDialog &dialog);
};

/// The platform in use (the desktop one unless a test installed another).
Platform &platform();
/// Installs p (not owned); nullptr restores the desktop platform.
void setPlatform(Platform *p);
