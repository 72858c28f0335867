/*
 * Plays the part of the user from prepared queues and keeps a record of what was asked. The calls
 * that ask something note the request first and then take an answer through takeOr. Message boxes
 * and the replace question draw on the same answers queue, and both save dialogs share saveNames,
 * so a script must list its entries in the order the calls come.
 */
#include "platform/ScriptedPlatform.h"

#include "platform/PortMap.h"

#include <QDialog>
#include <QFileInfo>

namespace
{

template <typename T> T takeOr(QList<T> &queue, const T &fallback)
{
    return queue.isEmpty() ? fallback : queue.takeFirst();
}

} // namespace

void ScriptedPlatform::showMessage(const QString &text)
{
    shown.append({text, MsgKind::Plain, {MsgButton::Ok}});
    messages.append(text);
}

MsgButton ScriptedPlatform::messageDlg(const QString &text, MsgKind kind,
                                       const QList<MsgButton> &buttons)
{
    shown.append({text, kind, buttons});
    messages.append(text);
    return takeOr(answers, defaultAnswer);
}

QString ScriptedPlatform::openFileName(QWidget *, const QString &title, const QString &,
                                       const QString &, const QString &defaultSuffix)
{
    fileDialogTitles.append(title);
    openSuffixes.append(defaultSuffix);
    return takeOr(openNames, QString());
}

QString ScriptedPlatform::saveFileName(QWidget *, const QString &title, const QString &,
                                       const QString &, const QString &)
{
    fileDialogTitles.append(title);
    return takeOr(saveNames, QString());
}

QString ScriptedPlatform::saveFileNameAskingToReplace(QWidget *, const QString &title,
                                                      const QString &path, const QString &,
                                                      const QString &)
{
    fileDialogTitles.append(title);
    suggestedPaths.append(path);
    const QString chosen = takeOr(saveNames, QString());
    // A cancelled dialog or a new file asks nothing and leaves the answers queue untouched.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return chosen;
    replaceQuestions.append(chosen);
    // Anything but Yes counts as a cancel. With answers {Yes, No}, this question uses up Yes and
    // the next messageDlg gets No.
    return takeOr(answers, defaultAnswer) == MsgButton::Yes ? chosen : QString();
}

bool ScriptedPlatform::keyHeld(HeldKey key)
{
    auto queue = keyQueue.find(key);
    // A queue of {true, false} answers two calls; from the third on heldKeys decides.
    if (queue != keyQueue.end() && !queue->isEmpty())
        return queue->takeFirst();
    return heldKeys.contains(key);
}

bool ScriptedPlatform::restartSelf()
{
    ++restartCount;
    return takeOr(restartResults, defaultRestartResult);
}

QString ScriptedPlatform::portDevice(int number)
{
    const auto it = ports.constFind(number);
    return it != ports.constEnd() ? *it : defaultPortDevice(number);
}

int ScriptedPlatform::execDialog(QDialog &dialog)
{
    dialogTitles.append(dialog.windowTitle());
    if (dialogHandlers.isEmpty())
        return QDialog::Rejected;
    // The handler leaves the queue before it runs, so a dialog opened inside it gets the next one.
    return dialogHandlers.takeFirst()(dialog);
}
