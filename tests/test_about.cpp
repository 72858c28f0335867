// The About and message windows: their controls and texts, the values copied
// once at creation, non-modal showing, the web link, and the notice.
#include "panelfixture.h"

#include "tools/About.h"
#include "tools/BuildSettings.h"
#include "tools/MessageInfo.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace
{

// One line of the window: the object names of the caption and value labels, and the height they
// share. Captions stand at x 16 and values at x 216.
struct Row {
    const char *caption;
    const char *captionText;
    const char *value;
    int y;
};
// The order here is also the order of the list valuesOf() returns, so moving a row means moving
// its entry in the expected values too. Texts are compared exactly, including the space at the end
// of "FPGA Version: ".
constexpr Row kRows[] = {
    {"Label5", "Model:", "Modellbl", 100},
    {"Label6", "Serial Number:", "SerialNumlbl", 122},
    {"Label7", "Firmware Version:", "FirmwareVerlbl", 144},
    {"Label8", "FPGA Version: ", "FPGAVerlbl", 166},
    {"Label9", "Software Version:", "SoftwareVerlbl", 188},
};

// findChild() searches all levels below w and gives null when no label has that name.
QLabel *label(QWidget &w, const char *name)
{
    return w.findChild<QLabel *>(QString::fromLatin1(name));
}

// Reads the texts from the labels themselves at each call, so two calls show whether the window
// changed in between.
QStringList valuesOf(TAboutForm &about)
{
    QStringList values;
    for (const Row &row : kRows)
        values << label(about, row.value)->text();
    return values;
}

class AboutWindow : public PanelFixture
{
protected:
    // The base set-up runs first because form is looked at after it; a null form is left alone
    // here.
    void SetUp() override
    {
        PanelFixture::SetUp();
        // The Refresh below waits for each reply as long as a loaded machine
        // needs; a reply that comes is never taken for a missing one.
        if (form)
            form->ComPort->setResponseTime(30000);
    }
};

TEST_F(AboutWindow, ControlsTextsAndPlaces)
{
    TAboutForm about(form->SoftwareVersion, form.get());
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(417, 239));
    for (const Row &row : kRows) {
        QLabel *caption = label(about, row.caption);
        QLabel *value = label(about, row.value);
        // A fatal check: the lines below dereference both pointers.
        ASSERT_TRUE(caption && value) << row.caption;
        EXPECT_EQ(caption->text(), row.captionText);
        EXPECT_EQ(caption->pos(), QPoint(16, row.y));
        EXPECT_EQ(value->pos(), QPoint(216, row.y));
    }
    EXPECT_EQ(about.Label1->text(), "Vostrel Corporation");
    EXPECT_EQ(about.Label4->text(), BuildSettings::MakerWebText);
    EXPECT_TRUE(about.Label4->font().underline());
    EXPECT_EQ(about.Label4->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about.VTLImage->geometry(), QRect(8, 16, 177, 65));
    EXPECT_FALSE(about.VTLImage->pixmap().isNull()) << "the logo resource is built in";
    EXPECT_EQ(about.Button1->text(), "OK");
    EXPECT_EQ(about.Button1->geometry(), QRect(160, 210, 75, 25));
    EXPECT_EQ(about.font().pixelSize(), 13);
}

// Demonstration values at creation; a later identification (Refresh with an
// instrument that answers otherwise) leaves the window as it was.
TEST_F(AboutWindow, ValuesCopiedOnceAtCreation)
{
    platform.version = "1.2.3.0";
    DemoMode = true;
    form->Initialize();
    TAboutForm about(form->SoftwareVersion, form.get());
    const QStringList demo = {"K40", "0", "1.0.0", "1.25", "1.2.3.0"};
    EXPECT_EQ(valuesOf(about), demo);

    // The two asserts show that the refresh really changed the globals, the serial number from 0
    // to 40123 and the FPGA version from 1.25 to 1.3.2. Without that, unchanged labels would prove
    // nothing.
    DemoMode = false;
    form->Up1Click(form->Up1);
    ASSERT_EQ(InstrumentSerial, 40123) << "the refresh identified the simulator";
    ASSERT_EQ(FpgaVersion, "1.3.2");
    // Showing the window must not copy the values again either.
    about.showAbout();
    EXPECT_EQ(valuesOf(about), demo);
}

TEST_F(AboutWindow, NonModalShownTwiceThenHiddenByOk)
{
    TAboutForm about(form->SoftwareVersion, form.get());
    // Constructing the window is enough to set the global pointer; the menu handler below is given
    // no window.
    EXPECT_EQ(AboutForm, &about);
    form->show();
    form->About1Click(form->About1);
    form->About1Click(form->About1);
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(about.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(form->isEnabled());
    QTest::mouseClick(about.Button1, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(valuesOf(about).indexOf("???") < 0);
}

TEST_F(AboutWindow, LinkAndWebSiteMenuOpenTheAddress)
{
    TAboutForm about(form->SoftwareVersion, form.get());
    about.showAbout();
    QTest::mouseClick(about.Label4, Qt::LeftButton);
    form->WebSite1->trigger();
    const QUrl site(QString::fromUtf8(BuildSettings::MakerWebUrl));
    // One entry comes from the label and one from the menu. Comparing the whole list also catches
    // a click that opens the address twice or not at all.
    EXPECT_EQ(platform.openedUrls, QList<QUrl>({site, site}));
}

TEST_F(AboutWindow, MessageWindowCentredWhileTheWorkRuns)
{
    // The window has to exist before the notice below, which is given only a text and shows it
    // here.
    TMessageForm messages(form.get());
    EXPECT_EQ(messages.windowTitle(), "Message");
    EXPECT_EQ(messages.MessageLabel->text(), "Loading. Please wait...");
    EXPECT_EQ(messages.MessageLabel->geometry(), QRect(20, 30, 289, 35));
    EXPECT_EQ(messages.MessageLabel->font().pixelSize(), 29);
    EXPECT_FALSE(messages.isVisible());
    try {
        TMessageInfoScope notice("Clearing. Please wait...");
        EXPECT_TRUE(messages.isVisible());
        EXPECT_FALSE(messages.isModal());
        EXPECT_EQ(messages.MessageLabel->text(), "Clearing. Please wait...");
        // The frame may come late on a loaded machine; the notice is centred
        // once it has one.
        const QPoint screenCentre = messages.screen()->geometry().center();
        EXPECT_TRUE(waitFor([&] {
            // The tolerance is the sum of both axes, so the centre may be one pixel off in x and
            // in y, as rounding odd sizes can make it.
            return (messages.frameGeometry().center() - screenCentre).manhattanLength() <= 2;
        })) << "centred on the screen";
        // Leaving by exception destroys the notice before the handler is entered, so the window
        // must already be hidden after the catch.
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(messages.isVisible()) << "closed also when the work fails";
}

} // namespace
