// The window picture: the JPEG encoder's settings as another decoder reads
// them, replacing the old file whole, and a file that cannot be written.
#include <gtest/gtest.h>

#include "panel/VTLK40_Main.h"
#include "platform/AppError.h"
#include "testfiles.h"
#include "tools/JpegWriter.h"
#include "tools/ScreenCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{

QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::blue);
    return image;
}

/// What ImageMagick's identify reads from a file ("JPEG sRGB 8 srgb 90 None
/// 333x77": format, colour space, bits a channel, channels, quality,
/// interlace, size), or empty when it is not installed.
QString identifyFile(const QString &path)
{
    if (QStandardPaths::findExecutable("identify").isEmpty())
        return {};
    QProcess p;
    p.start("identify", {"-format", "%m %[colorspace] %z %[channels] %Q %[interlace] %wx%h", path});
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Start-of-frame marker of a JPEG: C0 baseline, C2 progressive.
int frameMarker(const QByteArray &jpeg)
{
    for (qsizetype i = 2; i + 3 < jpeg.size();) {
        if (uchar(jpeg[i]) != 0xFF)
            return -1;
        const int marker = uchar(jpeg[i + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker;
        i += 2 + (uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3]));
    }
    return -1;
}

TEST(JpegWriter, BaselineQuality90TrueColourFullSize)
{
    const QByteArray jpeg = encodeJpeg(testPicture(333, 77));
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF\xE0")) << "JFIF header first";
    EXPECT_EQ(jpeg.mid(6, 5), QByteArray("JFIF", 5));
    EXPECT_EQ(frameMarker(jpeg), 0xC0);

    QTemporaryDir dir;
    const QString path = dir.filePath("picture.jpg");
    writeJpegFile(testPicture(333, 77), path);
    const QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(333, 77));
    EXPECT_FALSE(back.isGrayscale());
    EXPECT_NEAR(qRed(back.pixel(10, 10)), 255, 8);
    EXPECT_NEAR(qBlue(back.pixel(300, 70)), 255, 8);

    const QString info = identifyFile(path);
    if (info.isEmpty())
        GTEST_SKIP() << "ImageMagick identify not installed";
    EXPECT_EQ(info, "JPEG sRGB 8 srgb 90 None 333x77");
}

TEST(JpegWriter, ReplacesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("VTLK40ScreenShot.jpg");
    writeJpegFile(testPicture(40, 30), path);
    writeJpegFile(testPicture(50, 20), path);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"VTLK40ScreenShot.jpg"});
    EXPECT_EQ(QImage(path).size(), QSize(50, 20));
}

TEST(JpegWriter, FileThatCannotBeCreatedRaises)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("VTLK40ScreenShot.jpg");
    for (const QString &path :
         {dir.filePath("VTLK40ScreenShot.jpg"), dir.filePath("missing/VTLK40ScreenShot.jpg")}) {
        try {
            writeJpegFile(testPicture(4, 4), path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const AppError &e) {
            EXPECT_TRUE(e.message().startsWith("Cannot create file \"")) << e.what();
            EXPECT_TRUE(e.message().contains("VTLK40ScreenShot.jpg")) << e.what();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{}) << "no temporary left";
}

// The picture's name is fixed and its folder may be writable by others: a
// link there is replaced itself, and the file it points to stays as it was.
TEST(JpegWriter, ALinkAtTheNameIsReplacedNotFollowed)
{
    QTemporaryDir dir, elsewhere;
    const QString path = dir.filePath("VTLK40ScreenShot.jpg");
    const QString victim = elsewhere.filePath("thesis.txt");
    ASSERT_TRUE(writeTestFile(victim, "precious\n"));
    ASSERT_TRUE(QFile::link(victim, path));

    writeJpegFile(testPicture(40, 30), path);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QImage(path).size(), QSize(40, 30));
    EXPECT_EQ(readTestFile(victim), "precious\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"VTLK40ScreenShot.jpg"});
}

// The menu handler writes the relative name into the working directory.
TEST(ScreenCapture, MenuWritesThePictureInTheWorkingDirectory)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        TMainForm form(TStartup::WindowOnly);
        form.show();
        form.CaptureScreenShot1Click(form.CaptureScreenShot1);
        const QImage picture(dir.filePath("VTLK40ScreenShot.jpg"));
        EXPECT_EQ(picture.size(), form.frameGeometry().size());
    }
    QDir::setCurrent(before);
}

} // namespace
