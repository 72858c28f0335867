#pragma once

#include "platform/Platform.h"

#include <QStringList>

/**
 * The platform of a run with no one at the screen (--snapshot): every
 * question gets its cautious answer (No, Cancel, a rejected dialog), no key
 * is held, nothing is opened or restarted, and every message is kept for
 * the one line the program ends with. The version and the ports are the
 * desktop's.
 */
class HeadlessPlatform final : public Platform
{
public:
    /// Delegates the version and the ports to inner (not owned).
    explicit HeadlessPlatform(Platform &inner) : m_inner(inner) {}

    QStringList messages; ///< every text shown or asked, in order

    void showMessage(const QString &text) override { messages.append(text); }
    MsgButton messageDlg(const QString &text, MsgKind kind,
                         const QList<MsgButton> &buttons) override;
    QString openFileName(QWidget *, const QString &, const QString &, const QString &,
                         const QString &) override
    {
        return {};
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &,
                         const QString &) override
    {
        return {};
    }
    QString saveFileNameAskingToReplace(QWidget *, const QString &, const QString &,
                                        const QString &, const QString &) override
    {
        return {};
    }
    bool keyHeld(HeldKey) override { return false; }
    bool primaryButtonDown() override { return false; }
    bool restartSelf() override { return false; }
    void openUrl(const QUrl &) override {}
    QString fileVersion() override { return m_inner.fileVersion(); }
    QString portDevice(int number) override { return m_inner.portDevice(number); }
    int execDialog(QDialog &dialog) override;

private:
    Platform &m_inner;
};
