/*
 * Builds a small modeless window from fixed pixel positions and fills its five value labels from
 * the identity globals and the version passed in. The constructor runs the sequence: register the
 * resources, create the widgets, copy the values, then publish the window in the global pointer.
 * After that, input only hides the window or opens the web site; the window object and its labels
 * stay as they are until destruction.
 */
#include "tools/About.h"

#include "platform/Platform.h"
#include "protocol/Identity.h"
#include "tools/BuildSettings.h"
#include "widgets/PanelFont.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include <utility>

TAboutForm *AboutForm = nullptr;

void openMakerWebSite()
{
    // The browser's fate is none of ours: no wait, no result, nothing reported.
    platform().openUrl(QUrl(QString::fromUtf8(BuildSettings::MakerWebUrl)));
}

namespace
{

constexpr int kLabelPixels = 13;
constexpr int kCaptionX = 16;
constexpr int kValueX = 216;
// Top edges of the five caption and value rows, 22 pixels apart; the loop in buildWindow indexes
// it by row.
constexpr int kRows[] = {100, 122, 144, 166, 188};

// Sizes the label to its text once. Whoever changes the text or font later must call adjustSize
// again, as no layout does it here.
QLabel *addLabel(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TAboutForm::TAboutForm(QString softwareVersion, QWidget *parent)
    : QDialog(parent), m_softwareVersion(std::move(softwareVersion))
{
    // The logo lives in the core library, which is linked statically.
    Q_INIT_RESOURCE(tools);
    // Both resource sets must be registered before buildWindow, which loads the icon and the logo
    // from resource paths.
    Q_INIT_RESOURCE(vtlk40);
    setObjectName(QStringLiteral("AboutForm"));
    buildWindow();
    // Needs the value labels that buildWindow has just created; before it they are null.
    FormCreate();
    AboutForm = this;
}

TAboutForm::~TAboutForm()
{
    // A newer window may have taken over the global pointer; only the window it still names may
    // clear it.
    if (AboutForm == this)
        AboutForm = nullptr;
}

void TAboutForm::buildWindow()
{
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/vtlk40.png")));
    setModal(false);
    setFont(panelFont(kLabelPixels));
    setFixedSize(kClientWidth, kClientHeight);

    VTLImage = new QLabel(this);
    VTLImage->setObjectName(QStringLiteral("VTLImage"));
    VTLImage->setGeometry(8, 16, 177, 65);
    VTLImage->setPixmap(QPixmap(QString::fromUtf8(BuildSettings::MakerLogo)));

    Label1 = addLabel(this, "Label1", QString::fromUtf8(BuildSettings::MakerName), kValueX, 16);
    Label2 = addLabel(this, "Label2", QString::fromUtf8(BuildSettings::MakerAddress1), kValueX, 32);
    Label3 = addLabel(this, "Label3", QString::fromUtf8(BuildSettings::MakerAddress2), kValueX, 48);
    Label4 = addLabel(this, "Label4", QString::fromUtf8(BuildSettings::MakerWebText), kValueX, 65);
    QFont linkFont = Label4->font();
    linkFont.setUnderline(true);
    Label4->setFont(linkFont);
    QPalette linkPalette = Label4->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(linkPalette);
    Label4->setCursor(Qt::PointingHandCursor);
    // The label was sized before its font changed, so it is measured again; this rectangle is also
    // the clickable area.
    Label4->adjustSize();
    // QLabel has no clicked signal, so its mouse events are watched in eventFilter.
    Label4->installEventFilter(this);

    const char *captions[] = {
        "Model:", "Serial Number:", "Firmware Version:", "FPGA Version: ", "Software Version:"};
    const char *captionNames[] = {"Label5", "Label6", "Label7", "Label8", "Label9"};
    const char *valueNames[] = {"Modellbl", "SerialNumlbl", "FirmwareVerlbl", "FPGAVerlbl",
                                "SoftwareVerlbl"};
    // Addresses of the member pointers, so that one loop can fill them. These arrays and kRows
    // share one row order: index 2 is the firmware caption, its value label and y = 144.
    QLabel **captionLabels[] = {&Label5, &Label6, &Label7, &Label8, &Label9};
    QLabel **valueLabels[] = {&Modellbl, &SerialNumlbl, &FirmwareVerlbl, &FPGAVerlbl,
                              &SoftwareVerlbl};
    for (int row = 0; row < 5; ++row) {
        *captionLabels[row] = addLabel(this, captionNames[row], QString::fromLatin1(captions[row]),
                                       kCaptionX, kRows[row]);
        *valueLabels[row] =
            addLabel(this, valueNames[row], QStringLiteral("???"), kValueX, kRows[row]);
    }

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(160, 210, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

void TAboutForm::FormCreate()
{
    // Same order as the labels below. The globals are read at the time of this call, so a later
    // change to them shows only after another call.
    const QString values[] = {InstrumentModel, QString::number(InstrumentSerial), FirmwareVersion,
                              FpgaVersion, m_softwareVersion};
    QLabel *labels[] = {Modellbl, SerialNumlbl, FirmwareVerlbl, FPGAVerlbl, SoftwareVerlbl};
    for (int row = 0; row < 5; ++row) {
        labels[row]->setText(values[row]);
        labels[row]->adjustSize();
    }
}

void TAboutForm::showAbout()
{
    show();
    raise();
    activateWindow();
}

void TAboutForm::Button1Click(QObject *)
{
    hide();
}

void TAboutForm::Label4Click(QObject *)
{
    openMakerWebSite();
}

// A click counts on release of the left button inside the link. Pressing on the link and letting
// go outside it does nothing, because the position is relative to the label and fails the
// rectangle test. A handled release is consumed; other events take the normal path.
bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        Label4->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
        Label4Click(Label4);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
