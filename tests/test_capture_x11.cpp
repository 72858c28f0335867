// What a real screen with a window manager shows: the window picture has the
// frame and title bar in it, and the terminal makes it 120 pixels taller; the
// message window's notice is on the screen before the work it announces
// starts. Runs under Xvfb from tests/x11/capture.sh; skips itself offscreen.
#include <gtest/gtest.h>

#include "panel/VTLK40_Main.h"
#include "tools/MessageInfo.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

class CaptureOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs an X server with a window manager (tests/x11/capture.sh)";
        ASSERT_TRUE(dir.isValid());
        before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        form = std::make_unique<TMainForm>(TStartup::WindowOnly);
        form->move(40, 30);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        settle();
    }
    void TearDown() override
    {
        form.reset();
        if (!before.isEmpty())
            QDir::setCurrent(before);
    }

    // The window manager adds its frame after mapping and the window sizes
    // itself again then; wait until the outer size holds still.
    void settle()
    {
        QSize last;
        QElapsedTimer t;
        t.start();
        int stable = 0;
        // On a loaded machine the frame can arrive late: a size that holds
        // still without a frame yet is not settled.
        bool framed = false;
        while (t.elapsed() < 10000 && (stable < 5 || !framed)) {
            QTest::qWait(100);
            const QSize now = form->frameGeometry().size();
            framed = now.height() > form->height();
            stable = now == last ? stable + 1 : 0;
            last = now;
        }
    }

    // Mean absolute difference of the channels between client and the
    // picture's part at offset.
    static double meanDifference(const QImage &picture, QPoint offset, const QImage &client)
    {
        const int w = std::min(client.width(), picture.width() - offset.x());
        const int h = std::min(client.height(), picture.height() - offset.y());
        double sum = 0;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                const QRgb a = picture.pixel(offset.x() + x, offset.y() + y);
                const QRgb b = client.pixel(x, y);
                sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                       std::abs(qBlue(a) - qBlue(b));
            }
        return sum / (3.0 * ((w + 1) / 2) * ((h + 1) / 2));
    }

    QString identify(const QString &path)
    {
        QProcess p;
        p.start("identify", {"-format", "%m %z %[channels] %Q %[interlace] %wx%h", path});
        p.waitForFinished(30000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    QString expected(QSize size)
    {
        return QStringLiteral("JPEG 8 srgb 90 None %1x%2").arg(size.width()).arg(size.height());
    }

    QTemporaryDir dir;
    QString before;
    std::unique_ptr<TMainForm> form;
};

TEST_F(CaptureOnScreen, PictureOfTheOuterWindowAndTallerWithTerminal)
{
    if (QStandardPaths::findExecutable("identify").isEmpty())
        GTEST_SKIP() << "ImageMagick identify not installed";
    const QString file = dir.filePath("VTLK40ScreenShot.jpg");
    const QSize outer = form->frameGeometry().size();
    ASSERT_GT(outer.height(), form->height()) << "the window manager draws a title bar";

    form->CaptureScreenShot1->trigger();
    EXPECT_EQ(identify(file), expected(outer));

    // Below the frame's top the picture is the window's client as it draws
    // itself: the frame and title bar sit above and around it.
    const QImage picture = QImage(file).convertToFormat(QImage::Format_RGB32);
    const QImage client = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint offset = form->geometry().topLeft() - form->frameGeometry().topLeft();
    ASSERT_GT(offset.y(), 0);
    EXPECT_LT(meanDifference(picture, offset, client), 12.0);
    EXPECT_GT(meanDifference(picture, {offset.x(), 0}, client), 12.0)
        << "the top rows are the title bar, not the client";

    form->AdvTermEnCheck->setChecked(true);
    settle();
    const QSize tall = form->frameGeometry().size();
    EXPECT_EQ(tall.height() - outer.height(), 120);
    EXPECT_EQ(tall.width(), outer.width());
    form->CaptureScreenShot1->trigger();
    EXPECT_EQ(identify(file), expected(tall));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"VTLK40ScreenShot.jpg"});
}

// The reset and the restore block right after showing the notice; what the
// X server holds for the window then is what the operator sees throughout.
TEST(NoticeOnScreen, DrawnBeforeTheWorkStarts)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs an X server with a window manager (tests/x11/capture.sh)";
    TMessageForm notice;
    notice.ShowMessageInfo(QStringLiteral("Clearing. Please wait..."));
    // No event is served from here on, as in the blocking work.
    const QImage shot =
        notice.screen()->grabWindow(notice.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull()) << "the window is on the screen";
    const QRect label = notice.MessageLabel->geometry().intersected(shot.rect());
    int dark = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 96;
    EXPECT_GT(dark, 100) << "the text is drawn";
    EXPECT_GT(qGray(shot.pixel(3, 3)), 160) << "on the window's light background";
}

} // namespace
