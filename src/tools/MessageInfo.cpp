#include "tools/MessageInfo.h"

#include "widgets/PanelFont.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>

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

bool TMessageForm::isShownOnScreen() const
{
    const QWindow *window = windowHandle();
    return window && window->isExposed();
}

void TMessageForm::ShowMessageInfo(const QString &text)
{
    m_closedByOperator = false;
    MessageLabel->setText(text);
    centreOnScreen();
    show();
    raise();
    // The caller blocks right after. Processing the events once is not enough:
    // the window manager maps the window a little later, and a paint before
    // that is lost, leaving a blank frame for the whole operation. Wait for
    // the window to be exposed, then paint it at once, centred again now that
    // the frame it got is known.
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents();
    while (!isShownOnScreen() && waited.elapsed() < kExposeWait.count()) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    centreOnScreen();
    repaint();
    QCoreApplication::processEvents();
}

void TMessageForm::CloseMessageInfo()
{
    hide();
    QCoreApplication::processEvents();
}

void TMessageForm::reject()
{
    m_closedByOperator = true;
    QDialog::reject();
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
