#pragma once

#include <QDialog>

class QLabel;

/**
 * The message window: a one-line notice ("Loading. Please wait...") shown,
 * not modal, at the centre of the screen while a long operation runs.
 */
class TMessageForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 326;
    static constexpr int kClientHeight = 100;

    /// Builds the window hidden; sets the global MessageForm to this window
    /// while it lives.
    explicit TMessageForm(QWidget *parent = nullptr);
    ~TMessageForm() override;

    /// Sets the text, shows the window centred on the screen and processes
    /// pending events so that it is drawn before the caller starts its work.
    void ShowMessageInfo(const QString &text);
    /// Hides the window again.
    void CloseMessageInfo();

    QLabel *MessageLabel = nullptr;

private:
    void centreOnScreen();
};

/// The program's message window; nullptr before it is created (and in tests
/// that do not create one).
extern TMessageForm *MessageForm;

/**
 * Shows the message window for the lifetime of the object and closes it at
 * the end, also when the work throws. Does nothing when there is no
 * MessageForm.
 *
 *     TMessageInfoScope notice("Clearing. Please wait...");
 */
class TMessageInfoScope
{
public:
    explicit TMessageInfoScope(const QString &text);
    ~TMessageInfoScope();
    TMessageInfoScope(const TMessageInfoScope &) = delete;
    TMessageInfoScope &operator=(const TMessageInfoScope &) = delete;
};
