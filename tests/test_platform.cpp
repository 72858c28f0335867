#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/ScriptedPlatform.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Answers the desktop platform's modal windows as an operator would: while
// one is in front it is handed to answer() at every poll; polled, so it works
// whichever nested event loop the window runs. answer() must not block (a
// timer is not run again while its handler runs): post keys, don't send them.
class ModalAnswerer
{
public:
    explicit ModalAnswerer(std::function<void(QWidget &)> answer) : m_answer(std::move(answer))
    {
        // The handler uses this object, and the timer that calls it is a member, so polling ends
        // when the answerer is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
                m_answer(*modal);
        });
        m_timer.start(10);
    }

private:
    std::function<void(QWidget &)> m_answer;
    QTimer m_timer;
};

} // namespace

TEST(Platform, ScriptedAnswersInTurnAndRecordsWhatWasShown)
{
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope(scripted);
    // Taken from the front, one for each message. The third message finds the list empty and gets
    // MsgButton::None.
    scripted.answers = {MsgButton::Retry, MsgButton::Abort};
    // Each key has its own queue, and each question uses up one entry: false, then true, then
    // false again once it is empty. Space has no queue and reads as not held.
    scripted.keyQueue[HeldKey::LeftShift] = {false, true};

    EXPECT_EQ(
        platform().messageDlg("first", MsgKind::Warning, {MsgButton::Abort, MsgButton::Retry}),
        MsgButton::Retry);
    EXPECT_EQ(platform().messageDlg("second", MsgKind::Warning, {}), MsgButton::Abort);
    EXPECT_EQ(platform().messageDlg("third", MsgKind::Warning, {}), MsgButton::None);
    platform().showMessage("plain");
    EXPECT_EQ(scripted.messages, QStringList({"first", "second", "third", "plain"}));
    EXPECT_EQ(scripted.shown.first().buttons,
              QList<MsgButton>({MsgButton::Abort, MsgButton::Retry}));

    EXPECT_FALSE(platform().keyHeld(HeldKey::LeftShift));
    EXPECT_TRUE(platform().keyHeld(HeldKey::LeftShift));
    EXPECT_FALSE(platform().keyHeld(HeldKey::LeftShift));
    EXPECT_FALSE(platform().keyHeld(HeldKey::Space));

    QDialog dialog;
    dialog.setWindowTitle("Pick");
    // A single handler for two dialogs: the first is accepted by it, the second finds none left
    // and is rejected. Both titles are recorded.
    scripted.dialogHandlers.append([](QDialog &) { return int(QDialog::Accepted); });
    EXPECT_EQ(platform().execDialog(dialog), QDialog::Accepted);
    EXPECT_EQ(platform().execDialog(dialog), QDialog::Rejected);
    EXPECT_EQ(scripted.dialogTitles, QStringList({"Pick", "Pick"}));

    EXPECT_TRUE(platform().restartSelf());
    EXPECT_EQ(scripted.restartCount, 1);
}

TEST(Platform, DesktopKnowsItsVersionAndNoKeysWithoutX11)
{
    setPlatform(nullptr);
    EXPECT_EQ(platform().fileVersion(), "1.2.3.0");
    EXPECT_FALSE(platform().keyHeld(HeldKey::Space)); // offscreen: never held
}

// Centred on the screen, not over the window in front that owns it.
TEST(Platform, DesktopMessageBoxIsCentredOnTheScreen)
{
    setPlatform(nullptr);
    QWidget owner;
    // Near the top left corner, so that a box centred over its owner would lie around (110, 60),
    // away from the middle of the screen.
    owner.setGeometry(10, 10, 200, 100);
    owner.show();
    QApplication::setActiveWindow(&owner);
    // Starts far beyond the limit of 2 checked at the end, so the test cannot pass without a real
    // measurement.
    QPoint offCentre(1000, 1000);
    ModalAnswerer answerer([&](QWidget &modal) {
        // Measured before the click, which closes the box.
        offCentre = modal.frameGeometry().center() - modal.screen()->geometry().center();
        if (auto *box = qobject_cast<QMessageBox *>(&modal))
            box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(platform().messageDlg("centred", MsgKind::Information, {MsgButton::Ok}),
              MsgButton::Ok);
    EXPECT_LE(offCentre.manhattanLength(), 2);
}

// The open dialog finds "bench1.txt" when "bench1" is typed; a dialog that
// refuses the name shows a box, which is recorded and answered.
TEST(Platform, DesktopOpenDialogAddsTheDefaultSuffixToATypedName)
{
    setPlatform(nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("bench1.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QStringList refusals;
    bool typed = false;
    ModalAnswerer answerer([&](QWidget &modal) {
        if (auto *box = qobject_cast<QMessageBox *>(&modal)) {
            refusals << box->text();
            box->reject();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(&modal)) {
            // The name is typed only once. Later polls leave the dialog alone unless a refusal was
            // recorded; then they cancel it, so the test fails with the refusal's text instead of
            // hanging.
            if (typed) {
                if (!refusals.isEmpty())
                    dialog->reject();
                return;
            }
            typed = true;
            // This is the object name of the field in Qt's own file dialog; a native dialog would
            // have no such child.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText("bench1");
            QCoreApplication::postEvent(
                name, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        }
    });
    EXPECT_EQ(platform().openFileName(nullptr, QString(), dir.path(), QString(), "txt"),
              dir.filePath("bench1.txt"));
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
}

TEST(Platform, PortDirectoryNamesEachPort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The target does not exist: the path of the entry is expected all the same, not what it
    // points to.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("COM3")));
    qputenv("VTLK40_PORT_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(defaultPortDevice(3), dir.filePath("COM3"));
    // There is no entry COM100, yet its path comes back: the name is only put together. Numbers
    // outside 1 to 100 give an empty string.
    EXPECT_EQ(defaultPortDevice(100), dir.filePath("COM100"));
    EXPECT_TRUE(defaultPortDevice(0).isEmpty());
    EXPECT_TRUE(defaultPortDevice(101).isEmpty());
    // Unset again so that tests run later in this process do not see the folder.
    qunsetenv("VTLK40_PORT_DIR");
}

TEST(Platform, NumberFormatIgnoresTheUserLocale)
{
    // German writes 1,5 and 1.234.567, so a format that still followed the user's locale would
    // show up. It has to be set before fixProcessNumberFormat(), which must override it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    fixProcessNumberFormat();
    EXPECT_EQ(QLocale().toString(1.5), "1.5");
    EXPECT_EQ(QString::number(0.25), "0.25");
    EXPECT_EQ(groupThousands(1234567), "1,234,567");
    // The minus sign does not count as a digit when the groups are formed, and 999 is the largest
    // number without a comma.
    EXPECT_EQ(groupThousands(-1000), "-1,000");
    EXPECT_EQ(groupThousands(999), "999");
}
