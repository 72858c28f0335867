/*
 * Answers questions and dialogs without showing them: a question's text is kept in messages and
 * the most cautious button offered is returned, while a dialog is rejected without being run.
 */
#include "platform/HeadlessPlatform.h"

#include <QDialog>

MsgButton HeadlessPlatform::messageDlg(const QString &text, MsgKind,
                                       const QList<MsgButton> &buttons)
{
    messages.append(text);
    // Nobody agreed to anything: the answer that goes no further.
    for (const MsgButton careful : {MsgButton::No, MsgButton::Cancel, MsgButton::Abort})
        if (buttons.contains(careful))
            return careful;
    // Reached when no cautious button is offered: Ok alone gives Ok.
    return buttons.isEmpty() ? MsgButton::None : buttons.front();
}

int HeadlessPlatform::execDialog(QDialog &)
{
    return QDialog::Rejected;
}
