#pragma once

#include "link/PortDiagnosis.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

/**
 * The port picker run by TZRComPort::Pick: a list of the ports that open
 * ("COM1" … "COM100") with OK and Cancel. The device file behind the selected
 * entry is shown under the list and as the entry's tooltip. A port that would
 * not open is listed greyed out with its reason ("COM4 - busy"), so the
 * operator learns why it cannot be chosen.
 */
class TformPickPort : public QDialog
{
    Q_OBJECT
public:
    explicit TformPickPort(QWidget *parent = nullptr);

    /// Adds the entry "COM" + number for the given device file.
    void addPort(int number, const QString &device);
    /// Adds a port that would not open: "COM" + number and the short reason,
    /// not selectable; the full reason is its tooltip.
    void addUnavailablePort(const PortFinding &finding);
    /// Selects the entry of that port; nothing is selected when it is absent.
    void selectPort(int number);
    /// The port number of the selected entry; 0 when nothing is selected.
    int selectedPort() const;

    QGroupBox *GroupBox1 = nullptr;
    QComboBox *listPorts = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QLabel *DeviceLabel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showDevice(int index);

    // The space bar that opened the picker at start-up is still held: its
    // key repeats and its release must not press the focused button.
    bool m_startupSpaceHeld = false;
};
