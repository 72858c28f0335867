#pragma once

// The campaign's hands and eyes on the front panel: operator actions as real
// Qt input events on the real widgets, and what every control shows, in the
// instrument's terms.

#include "ChaosCheck.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TMainForm;
class ScriptedPlatform;
class QWidget;
class QTcpSocket;

namespace chaos
{

class ChaosPanel
{
public:
    ChaosPanel(TMainForm &form, ScriptedPlatform &platform, const QString &fileDir);
    ~ChaosPanel();

    /// Performs one operator step (not a fault). False when the step is not
    /// understood.
    bool perform(const Step &step);

    /// Every control with its header, as the instrument would reply.
    std::map<std::string, PanelValue> read() const;
    /// The Run button says the instrument runs ("Stop" shown).
    bool buttonSaysRunning() const;
    /// The line a step sends as a script's or the terminal's, if any.
    static std::string lineOf(const Step &step);
    /// Steps that send the panel's settings (Send back, a restored file).
    static bool sendsBack(const Step &step);
    /// The file the last save wrote, and the one a restore reads.
    QString lastSavedFile() const { return m_lastSaved; }
    /// Whether the last save-file step wrote its file.
    bool lastSaveWrote() const { return m_lastSaveWrote; }

    /// A fault an action brings about in its midst (the line going while a
    /// spin button is held): the campaign's own fault words.
    std::function<void(const std::vector<std::string> &)> injectFault;

private:
    QWidget *named(const std::string &name) const;
    void showPageOf(QWidget *widget);
    void clickTab(const std::string &pageName);
    bool spin(const std::string &name, bool up);
    bool keys(const std::vector<std::string> &words);
    bool list(const std::string &name, bool down);
    bool pick(const std::string &name, int row);
    bool wheel(const std::string &name, bool up);
    bool hold(const std::vector<std::string> &words);
    bool typeTerminal(const QString &line);
    bool check(const std::string &name);
    bool mux(int channel, int item);
    bool button(const std::string &name);
    bool terminal(int which);
    bool bar(const std::string &which);
    bool restoreFile();
    bool script(const std::vector<std::string> &words);

    TMainForm &m_form;
    ScriptedPlatform &m_platform;
    QString m_fileDir;
    QStringList m_savedFiles;
    QString m_lastSaved;
    bool m_lastSaveWrote = false;
    std::unique_ptr<QTcpSocket> m_script; // a script's connection to the command socket
};

} // namespace chaos
