/*
 * Carries out the program's dealings with the desktop through Qt's dialogs and process functions,
 * the X11 key query and the port map. platform() hands out the object in use: the one given to
 * setPlatform, or else a single DesktopPlatform. Message boxes translate kinds and buttons into
 * Qt's on the way in and the answer back on the way out. Boxes and file dialogs run their own
 * event loop until answered, so they need an application object, and other events are still
 * handled while a caller waits.
 */
#include "platform/Platform.h"

#include "platform/PortMap.h"
#include "platform/X11Keys.h"
#include "vtlk40_version.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>

namespace
{

QMessageBox::Icon iconOf(MsgKind kind)
{
    // There is no default branch, so a compiler that warns about switches can point out a kind
    // added without an icon.
    switch (kind) {
    case MsgKind::Plain:
        return QMessageBox::NoIcon;
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap {
    MsgButton button;
    QMessageBox::StandardButton standard;
};

// Serves both directions, standardOf and buttonOf. A new MsgButton needs a row here, or it is
// turned into NoButton and its answer into None.
constexpr ButtonMap kButtons[] = {
    {MsgButton::Ok, QMessageBox::Ok},         {MsgButton::Cancel, QMessageBox::Cancel},
    {MsgButton::Abort, QMessageBox::Abort},   {MsgButton::Retry, QMessageBox::Retry},
    {MsgButton::Ignore, QMessageBox::Ignore}, {MsgButton::Yes, QMessageBox::Yes},
    {MsgButton::No, QMessageBox::No},
};

QMessageBox::StandardButton standardOf(MsgButton button)
{
    for (const auto &entry : kButtons)
        if (entry.button == button)
            return entry.standard;
    return QMessageBox::NoButton;
}

MsgButton buttonOf(int standard)
{
    for (const auto &entry : kButtons)
        if (entry.standard == standard)
            return entry.button;
    return MsgButton::None;
}

// A message box placed at the centre of the screen, not over the window that
// owns it (it still stays in front of that window).
class ScreenCentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        // The box has its final size only now; the base has just placed it
        // over its parent.
        QMessageBox::showEvent(event);
        // Spontaneous show events come from the window system, for example when a minimised window
        // is restored. Centring again then would undo a move made by the user.
        if (event->spontaneous())
            return;
        const QScreen *shownOn = parentWidget() ? parentWidget()->screen() : screen();
        if (!shownOn)
            shownOn = QGuiApplication::primaryScreen();
        if (!shownOn)
            return;
        // move() places the frame, not the contents, so the frame's size is used. A frame of 400
        // by 200 on a 1920 by 1080 screen at 0,0 goes to 760,440.
        QRect placed(QPoint(0, 0), frameGeometry().size());
        placed.moveCenter(shownOn->geometry().center());
        move(placed.topLeft());
    }
};

class DesktopPlatform final : public Platform
{
public:
    void showMessage(const QString &text) override
    {
        messageDlg(text, MsgKind::Plain, {MsgButton::Ok});
    }

    MsgButton messageDlg(const QString &text, MsgKind kind,
                         const QList<MsgButton> &buttons) override
    {
        // Some texts break lines with LF CR; shown as they are, the CR would
        // add a second, empty line.
        QString shown = text;
        shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
        // The active window becomes the parent, which keeps the box in front of it. With no active
        // window the parent is null and showEvent uses the box's own screen.
        ScreenCentredMessageBox box(iconOf(kind), QGuiApplication::applicationDisplayName(), shown,
                                    QMessageBox::NoButton, QApplication::activeWindow());
        // Plain text: message texts may carry instrument replies or file names.
        box.setTextFormat(Qt::PlainText);
        for (MsgButton button : buttons)
            box.addButton(standardOf(button));
        // The order of the list matters: its first button is the one the Enter key presses, so
        // {No, Yes} makes No the quick answer.
        if (!buttons.isEmpty())
            box.setDefaultButton(standardOf(buttons.first()));
        return buttonOf(box.exec());
    }

    QString openFileName(QWidget *parent, const QString &title, const QString &dir,
                         const QString &filter, const QString &defaultSuffix) override
    {
        // The dialog itself must know the suffix: it refuses a typed name
        // that names no file before the caller could add one.
        QFileDialog dialog(parent, title, dir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(defaultSuffix);
        // The list is checked as well as the result, because constFirst() must not be called on an
        // empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    QString saveFileName(QWidget *parent, const QString &title, const QString &dir,
                         const QString &filter, const QString &defaultSuffix) override
    {
        QFileDialog dialog(parent, title, dir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        // The settings save replaces a file of the chosen name without asking.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    QString saveFileNameAskingToReplace(QWidget *parent, const QString &title, const QString &path,
                                        const QString &filter,
                                        const QString &defaultSuffix) override
    {
        // DontConfirmOverwrite stays unset here, unlike in saveFileName, so Qt asks about an
        // existing file before the dialog is accepted.
        QFileDialog dialog(parent, title, path, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    bool keyHeld(HeldKey key) override { return x11KeyHeld(key); }

    bool primaryButtonDown() override
    {
        // Qt updates this state as it handles events, so a press or release still waiting in the
        // queue is not seen yet.
        return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    }

    bool restartSelf() override
    {
        // The program's name is dropped because startDetached supplies it; passed on, it would
        // reach parseCommandLine as an unexpected argument.
        return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                       QCoreApplication::arguments().mid(1));
    }

    void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }

    QString fileVersion() override { return QStringLiteral(VTLK40_FILE_VERSION); }

    QString portDevice(int number) override { return defaultPortDevice(number); }
};

// Not owned; null means the desktop platform.
Platform *installed = nullptr;

} // namespace

QString Platform::saveFileNameAskingToReplace(QWidget *parent, const QString &title,
                                              const QString &path, const QString &filter,
                                              const QString &defaultSuffix)
{
    // An implementation that does not override this gets the behaviour of its saveFileName, with
    // no added question about replacing a file.
    return saveFileName(parent, title, path, filter, defaultSuffix);
}

int Platform::execDialog(QDialog &dialog)
{
    return dialog.exec();
}

Platform &platform()
{
    // Built at the first call and then kept, even while another platform is installed.
    static DesktopPlatform desktop;
    // Looked up at each call, so a change by setPlatform shows at the next one; a reference taken
    // earlier still names the former object.
    return installed ? *installed : desktop;
}

void setPlatform(Platform *p)
{
    // Only the pointer is kept: p has to outlive its use, and nullptr or another platform must be
    // set before it is destroyed.
    installed = p;
}
