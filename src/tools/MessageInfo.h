#pragma once

#include <QDialog>

#include <chrono>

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

    /// Longest wait for the window system to show the notice.
    static constexpr std::chrono::milliseconds kExposeWait{5000};

    /// Sets the text, shows the window centred on the screen and serves
    /// events until the window system has shown it (at most kExposeWait),
    /// then paints it: the caller blocks right after, and the notice must be
    /// drawn before its work starts.
    void ShowMessageInfo(const QString &text);
    /// Hides the window again.
    void CloseMessageInfo();
    /// True once the operator closed the notice (its frame's close button or
    /// Escape) since it was last shown: the work it stands for may stop.
    bool closedByOperator() const { return m_closedByOperator; }

    QLabel *MessageLabel = nullptr;

public slots:
    void reject() override;

private:
    void centreOnScreen();
    bool isShownOnScreen() const;

    bool m_closedByOperator = false;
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
