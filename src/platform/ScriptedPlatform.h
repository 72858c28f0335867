#pragma once

#include "platform/Platform.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>

/**
 * A Platform for tests: every answer a person would give comes from a script,
 * and everything shown or asked is recorded. Install it with setPlatform(&p)
 * (ScriptedPlatformScope does that for one scope). Queues are taken from the
 * front; an empty queue falls back to the default beside it.
 */
class ScriptedPlatform : public Platform
{
public:
    /// One message box that was shown.
    struct Shown {
        QString text;
        MsgKind kind = MsgKind::Plain;
        QList<MsgButton> buttons; ///< {Ok} for showMessage
    };

    // --- Script ---
    QList<MsgButton> answers;                  ///< messageDlg answers in turn
    MsgButton defaultAnswer = MsgButton::None; ///< when answers is empty
    QStringList openNames;                     ///< openFileName answers ("" = cancel)
    QStringList saveNames;                     ///< saveFileName answers ("" = cancel)
    QSet<HeldKey> heldKeys;                    ///< keys held while keyQueue is empty
    QMap<HeldKey, QList<bool>> keyQueue;       ///< per-key answers in turn
    bool primaryDown = false;
    QList<bool> restartResults; ///< restartSelf answers in turn
    bool defaultRestartResult = true;
    QString version = QStringLiteral("1.2.3.0");
    QHash<int, QString> ports; ///< overrides; others use defaultPortDevice
    /// Modal dialogs in turn: each gets the dialog (shown is not required) and
    /// returns its result code. When none is left, dialogs are rejected.
    QList<std::function<int(QDialog &)>> dialogHandlers;

    // --- Record ---
    QList<Shown> shown;   ///< every box, in order
    QStringList messages; ///< the texts of every box, in order
    QList<QUrl> openedUrls;
    int restartCount = 0;
    QStringList dialogTitles; ///< window titles of the modal dialogs run
    QStringList fileDialogTitles;
    QStringList openSuffixes;     ///< the default suffix each open dialog was given
    QStringList suggestedPaths;   ///< the path each asking save dialog offered
    QStringList replaceQuestions; ///< existing files it asked about (answered from answers)

    void showMessage(const QString &text) override;
    MsgButton messageDlg(const QString &text, MsgKind kind,
                         const QList<MsgButton> &buttons) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &dir,
                         const QString &filter, const QString &defaultSuffix) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &dir,
                         const QString &filter, const QString &defaultSuffix) override;
    QString saveFileNameAskingToReplace(QWidget *parent, const QString &title, const QString &path,
                                        const QString &filter,
                                        const QString &defaultSuffix) override;
    bool keyHeld(HeldKey key) override;
    bool primaryButtonDown() override { return primaryDown; }
    bool restartSelf() override;
    void openUrl(const QUrl &url) override { openedUrls.append(url); }
    QString fileVersion() override { return version; }
    QString portDevice(int number) override;
    int execDialog(QDialog &dialog) override;
};

/// Installs a ScriptedPlatform for the life of the scope, then restores the desktop one.
class ScriptedPlatformScope
{
public:
    explicit ScriptedPlatformScope(ScriptedPlatform &p) { setPlatform(&p); }
    ~ScriptedPlatformScope() { setPlatform(nullptr); }
    ScriptedPlatformScope(const ScriptedPlatformScope &) = delete;
    ScriptedPlatformScope &operator=(const ScriptedPlatformScope &) = delete;
};
