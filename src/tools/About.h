#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

/**
 * The About window: the maker's logo, name, address and web link, and the
 * identity of the instrument found at start-up with this program's version.
 *
 * The five values are copied from the process-wide identity and the
 * program's version given at creation, once; a later
 * identification does not change them. Create it after the main window's
 * start-up; it is hidden until shown, and OK or closing only hides it.
 */
class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 417;
    static constexpr int kClientHeight = 239;

    /// Builds the window hidden and fills the values (FormCreate); sets the
    /// global AboutForm to this window while it lives.
    explicit TAboutForm(QString softwareVersion, QWidget *parent = nullptr);
    ~TAboutForm() override;

    /// Shows the window without making it modal, or brings it forward when
    /// it is already shown.
    void showAbout();

    /// Copies the identity and the program's version into the value labels.
    void FormCreate();
    /// OK: hides the window.
    void Button1Click(QObject *Sender);
    /// The web link: opens the maker's web site in the default browser.
    void Label4Click(QObject *Sender);

    QLabel *VTLImage = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Modellbl = nullptr;
    QLabel *SerialNumlbl = nullptr;
    QLabel *FirmwareVerlbl = nullptr;
    QLabel *FPGAVerlbl = nullptr;
    QLabel *SoftwareVerlbl = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();

    const QString m_softwareVersion;
};

/// The program's About window; nullptr before it is created.
extern TAboutForm *AboutForm;

/// Opens the maker's web site in the default browser, not waiting for it.
void openMakerWebSite();
