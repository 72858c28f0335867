#include "tools/MessageInfo.h"

#include "panel/PanelFont.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TMessageForm *MessageForm = nullptr;

TMessageForm::TMessageForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MessageForm"));
    setWindowTitle(QStringLiteral("Message"));
    setModal(false);
    setFixedSize(kClientWidth, kClientHeight);

    MessageLabel = new QLabel(QStringLiteral("Loading. Please wait..."), this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setTextFormat(Qt::PlainText);
    MessageLabel->setFont(panelFont(29));
    MessageLabel->setGeometry(20, 30, 289, 35);

    MessageForm = this;
}

TMessageForm::~TMessageForm()
{
    if (MessageForm == this)
        MessageForm = nullptr;
}

void TMessageForm::centreOnScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect placed(QPoint(0, 0), frameGeometry().size());
    placed.moveCenter(screen->geometry().center());
    move(placed.topLeft());
}

void TMessageForm::ShowMessageInfo(const QString &text)
{
    MessageLabel->setText(text);
    centreOnScreen();
    show();
    raise();
    // The caller blocks right after: let the notice be mapped and painted
    // first, centred again once the frame it got is known.
    QCoreApplication::processEvents();
    centreOnScreen();
    repaint();
    QCoreApplication::processEvents();
}

void TMessageForm::CloseMessageInfo()
{
    hide();
    QCoreApplication::processEvents();
}

TMessageInfoScope::TMessageInfoScope(const QString &text)
{
    if (MessageForm)
        MessageForm->ShowMessageInfo(text);
}

TMessageInfoScope::~TMessageInfoScope()
{
    if (MessageForm)
        MessageForm->CloseMessageInfo();
}
