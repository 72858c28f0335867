// Keeping the setup with the data, through the panel on a simulated
// instrument: the snapshot against its schema and the instrument's own dump,
// the program's headless --snapshot, the socket's line, presets and undo.
#include "panelfixture.h"

#include "panel/SelectionList.h"
#include "persistence/SettingsFile.h"
#include "persistence/Snapshot.h"
#include "remote/RemoteServer.h"
#include "tools/PresetsDialog.h"
#include "tools/RestorePreviewDialog.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

// Lists of lines read as text in a failure.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

// A file that can't be opened fails the test but doesn't stop it. Unreadable or malformed JSON
// comes back as an empty object, so the caller's own checks then fail on missing members.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The part of JSON Schema the snapshot's schema uses; every fault is named
// by its place in the document.
void validate(const QJsonValue &v, const QJsonObject &schema, const QString &at,
              QStringList &faults)
{
    // Faults are collected and the walk goes on, so one run names them all. Only a wrong type ends
    // the check of a value, because the later rules assume that the type fits.
    const auto fault = [&](const QString &why) { faults.append(at + ": " + why); };
    if (schema.contains("const") && v != schema.value("const"))
        fault("not the constant");
    if (schema.contains("enum") && !schema.value("enum").toArray().contains(v))
        fault("not one of the enumeration");
    if (schema.contains("type")) {
        const QJsonValue t = schema.value("type");
        // The schema may give one type name or a list of them; the value needs to fit just one.
        const QStringList types =
            t.isArray() ? t.toVariant().toStringList() : QStringList{t.toString()};
        // JSON has a single kind of number, so an integer is a number without a fraction: 3.0
        // passes as an integer and 3.5 does not.
        const auto is = [&v](const QString &type) {
            return (type == "object" && v.isObject()) || (type == "array" && v.isArray()) ||
                   (type == "string" && v.isString()) || (type == "number" && v.isDouble()) ||
                   (type == "integer" && v.isDouble() &&
                    v.toDouble() == std::floor(v.toDouble())) ||
                   (type == "boolean" && v.isBool()) || (type == "null" && v.isNull());
        };
        if (std::none_of(types.cbegin(), types.cend(), is))
            return fault("not of type " + types.join('|'));
    }
    if (schema.contains("pattern") &&
        !QRegularExpression(schema.value("pattern").toString()).match(v.toString()).hasMatch())
        fault("does not match its pattern");
    if (schema.contains("minimum") && v.toDouble() < schema.value("minimum").toDouble())
        fault("below the minimum");
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        const QJsonObject properties = schema.value("properties").toObject();
        for (const QJsonValue &name : schema.value("required").toArray())
            if (!o.contains(name.toString()))
                fault("lacks " + name.toString());
        // A property the schema doesn't list is a fault only where additionalProperties is
        // literally false. If that key is absent, the unknown property passes unchecked.
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (properties.contains(it.key()))
                validate(it.value(), properties.value(it.key()).toObject(), at + "." + it.key(),
                         faults);
            else if (schema.value("additionalProperties") == QJsonValue(false))
                fault("has no property " + it.key());
        }
    }
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (schema.contains("minItems") && a.size() < schema.value("minItems").toInt())
            fault("too few items");
        if (schema.contains("maxItems") && a.size() > schema.value("maxItems").toInt())
            fault("too many items");
        // The same items schema applies to each element, and the index goes into the place, so a
        // fault reads like "$.settings[3].name: not of type string".
        for (qsizetype i = 0; i < a.size(); ++i)
            validate(a.at(i), schema.value("items").toObject(), at + QString("[%1]").arg(i),
                     faults);
    }
}

QStringList schemaFaults(const QJsonObject &snapshot)
{
    // The walk starts at "$", the root of the document. An empty list means no fault was found,
    // and comparing with an empty list makes a failing test print the faults.
    QStringList faults;
    validate(snapshot, readJson(QStringLiteral(VTLK40_SOURCE_DIR "/docs/snapshot.schema.json")),
             "$", faults);
    return faults;
}

// The setting as the instrument holds it, compared as the instrument reads.
bool sameValue(const QJsonValue &snapshotValue, const QString &instrument)
{
    if (snapshotValue.isString())
        return snapshotValue.toString().compare(instrument, Qt::CaseInsensitive) == 0;
    const QString word = instrument.toUpper();
    // The snapshot may hold a switch as a number while the instrument says ON or OFF, so the words
    // are turned into 1 and 0 first.
    const double said = word == "ON" ? 1 : word == "OFF" ? 0 : instrument.toDouble();
    const double x = snapshotValue.toDouble();
    // The tolerance is relative, so delays far below a second are still told apart: for 0.000002
    // it is 2e-18. The floor of 1e-9 keeps it above zero when the snapshot's value is 0.
    return std::fabs(x - said) <= 1e-12 * std::max(std::fabs(x), 1e-9);
}

QStringList settingLines(const QStringList &lines)
{
    // Drops comment lines, such as the header of an image, so that the rest can be compared with
    // what was sent.
    QStringList settings;
    for (const QString &line : lines)
        if (!line.contains("//"))
            settings.append(line);
    return settings;
}

// The setting lines among what reached the wire (the status poll's
// queries may come between them).
QStringList settingsSent(const QStringList &wire)
{
    QStringList sent;
    for (const QString &line : wire)
        if (!line.contains('?'))
            sent.append(line);
    return sent;
}

// Looks a setting up by its name and gives the text shown for it, not the raw value. An unknown
// name gives an empty string, so compare with a known text.
QString valueOf(const QJsonObject &snapshot, const QString &name)
{
    for (const QJsonValue &s : snapshot.value("settings").toArray())
        if (s["name"].toString() == name)
            return s["shown"].toString();
    return {};
}

} // namespace

// Starts each test from a panel that has read the whole instrument, with an empty wire log and the
// status timer stopped, so what appears on the wire comes from the test's own steps. The control
// path given to the simulator lets a test ask for the instrument's state without going through the
// panel.
class Setup : public PanelFixture
{
protected:
    QStringList simulatorArguments() const override { return {"--control", controlPath()}; }
    QString controlPath() const { return portDir.filePath("control"); }

    void SetUp() override
    {
        PanelFixture::SetUp();
        // A fatal failure in the base only returns from the base's own function, so without this
        // check the code below would go on with a fixture half set up.
        if (HasFatalFailure())
            return;
        // Presets and memory under a private tree, never the real home.
        ASSERT_TRUE(xdg.isValid());
        // These must be set before the panel initializes and before a test touches presets or
        // memory. Each variable's name also serves as its folder's name.
        for (const char *name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, xdg.filePath(name).toLocal8Bit());
        form->Initialize();
        ASSERT_TRUE(form->linkState().lastReadBackComplete());
        form->StatusTimer->stop();
        // Comes last, so that the lines of the first read-back don't count in a test.
        clearWire();
    }

    void TearDown() override
    {
        // The base is torn down while the variables still point at the private tree; unsetting
        // them first would open the real folders to whatever the panel does as it closes.
        PanelFixture::TearDown();
        for (const char *name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            qunsetenv(name);
    }

    QJsonObject instrumentDump()
    {
        const QString dump = portDir.filePath("dump.json");
        // A dump left by an earlier call would satisfy the wait below at once and give old values.
        QFile::remove(dump);
        QFile fifo(controlPath());
        EXPECT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write("dump " + QFile::encodeName(dump) + '\n');
        // Closing flushes the buffered command; without it the wait could run out before the
        // simulator gets its line.
        fifo.close();
        EXPECT_TRUE(waitFor([&] { return QFile::exists(dump) && QFileInfo(dump).size() > 0; }));
        QTest::qWait(50); // written whole before it is renamed, but be sure it is closed
        return readJson(dump);
    }

    /// A dialog answer that accepts the preview and keeps its question.
    std::function<int(QDialog &)> acceptPreview()
    {
        // Any dialog is accepted, but only a restore preview leaves its question. The questions
        // add up over a test in the order of the dialogs, so a second restore is found at index 1.
        return [this](QDialog &dialog) {
            if (auto *preview = qobject_cast<TRestorePreviewDialog *>(&dialog))
                previews.append(preview->question());
            return int(QDialog::Accepted);
        };
    }

    QTemporaryDir xdg;
    QStringList previews;
};

TEST_F(Setup, SnapshotFollowsItsSchemaAndEqualsTheInstrument)
{
    // One setting is changed from the panel, so the snapshot has both kinds of state: "sent" for
    // this header and "read" for the others.
    form->QueuedCommandToPort(":PULS2:DEL 0.000002000");
    tick();
    const QJsonObject snapshot = form->snapshot();
    EXPECT_EQ(schemaFaults(snapshot), QStringList());

    const QJsonObject dump = instrumentDump();
    // The dump is keyed by header, so each setting of the snapshot can be looked up directly. The
    // dump comes from the simulator and not from the panel's record, which makes the comparison
    // independent.
    const QJsonObject held = dump.value("settings").toObject();
    QSet<QString> names;
    for (const QJsonValue &v : snapshot.value("settings").toArray()) {
        const QJsonObject s = v.toObject();
        names.insert(s["name"].toString());
        const QString header = s["header"].toString();
        ASSERT_TRUE(held.contains(header)) << header.toStdString();
        EXPECT_TRUE(sameValue(s["value"], held.value(header).toString()))
            << header.toStdString() << ": " << QJsonDocument(s).toJson().toStdString()
            << " the instrument: " << held.value(header).toString().toStdString();
        EXPECT_EQ(s["state"].toString(), header == ":PULS2:DEL" ? "sent" : "read")
            << header.toStdString();
    }
    // The set drops repeats, so two settings sharing a name would lower the count.
    EXPECT_EQ(names.size(), 98) << "names are unique";
    EXPECT_EQ(valueOf(snapshot, "Ch B Delay"), "2 µs");
    EXPECT_EQ(snapshot["instrument"]["serial"].toString(), dump["serial"].toString());
    EXPECT_EQ(snapshot["instrument"]["model"].toString(), dump["model"].toString());
    EXPECT_EQ(snapshot["port"].toString(), "COM5");
    EXPECT_EQ(snapshot["run"]["running"].toBool(), dump["running"].toBool());
}

TEST_F(Setup, HeadlessSnapshotNeedsNoDisplayAndSaysWhyInOneLine)
{
    form.reset(); // the port is the program's alone
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these gone, a program that tried to open a window would have no display to find, and
    // the test would fail here even on a desktop.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("XDG_RUNTIME_DIR", xdg.path()); // else Qt has a word of its own on stderr
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(VTLK40_APP_PATH, {"--port", sim.linkPath(), "--snapshot", "-"});
    // The exit code and the output mean something only once the program has ended, so a timeout
    // stops the test.
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    QJsonParseError error{};
    // With "-" the snapshot goes to standard output, which must hold the JSON alone: any other
    // text there would break the parse.
    const QJsonObject snapshot =
        QJsonDocument::fromJson(app.readAllStandardOutput(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(schemaFaults(snapshot), QStringList());
    // The program has sent no setting of its own, so each state must be "read".
    for (const QJsonValue &s : snapshot.value("settings").toArray())
        EXPECT_EQ(s["state"].toString(), "read") << s["header"].toString().toStdString();
    EXPECT_TRUE(snapshot["run"].isObject());

    // Now a port that doesn't exist: the run must fail, say so in exactly one line and leave no
    // output file behind.
    app.start(VTLK40_APP_PATH, {"--port", portDir.filePath("nothing-here"), "--snapshot",
                                portDir.filePath("s.json")});
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_NE(app.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_FALSE(QFile::exists(portDir.filePath("s.json")));
}

TEST_F(Setup, TheSocketsSnapshotLineNeverReachesTheInstrument)
{
    // Port 0 lets the system pick a free port, so parallel runs don't collide; the client asks the
    // server which one it got.
    ASSERT_TRUE(form->startRemote("127.0.0.1", 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, form->remoteServer()->port());
    // Sends one line and waits for one whole line back. A reply spread over several lines would be
    // cut at the first, so the snapshot has to come as JSON on a single line.
    const auto ask = [&](const QByteArray &line) {
        client.write(line + '\n');
        EXPECT_TRUE(waitFor([&] { return client.canReadLine(); }));
        return client.readLine();
    };
    const QByteArray reply = ask("#snapshot?");
    EXPECT_TRUE(reply.endsWith('\n'));
    EXPECT_EQ(reply.count('\n'), 1);
    const QJsonObject snapshot = QJsonDocument::fromJson(reply).object();
    EXPECT_EQ(schemaFaults(snapshot), QStringList());
    EXPECT_EQ(valueOf(snapshot, "Ch A Width"), valueOf(form->snapshot(), "Ch A Width"));
    EXPECT_TRUE(ask("#DEL 1").startsWith("?panel unknown line"));
    // Checked after both requests, so it covers the snapshot and the unknown line alike.
    EXPECT_EQ(newWireLines(), QStringList()) << "not a byte of it on the wire";
}

TEST_F(Setup, APresetRecalledPutsItsLinesOnTheWireAndThePanelEqualsTheInstrument)
{
    // Saving happens through the button inside the dialog, so the dialog itself can end as
    // rejected and nothing is recalled yet.
    platform.dialogHandlers = {[](QDialog &dialog) {
        auto &presets = static_cast<TPresetsDialog &>(dialog);
        presets.NameEdit->setText("bench A");
        presets.SaveBtn->click();
        return int(QDialog::Rejected);
    }};
    form->Presets1Click(form->Presets1);
    const QStringList saved = form->record().shownLines();

    // The instrument changes behind the panel's back, and the panel reads it.
    form->QueuedCommandToPort(":PULS3:DEL 0.000001000");
    form->QueuedCommandToPort(":PULS0:PER 0.000500000");
    tick();
    // Reading back makes the two changed values the panel's current ones. The preset then differs
    // from them in exactly two settings, the delay and the period, which is the count the preview
    // must name.
    form->Initialize();
    clearWire();

    // The recall opens two dialogs, first the presets and then the preview, and the handlers stand
    // in that order.
    platform.dialogHandlers = {[](QDialog &dialog) {
                                   auto &presets = static_cast<TPresetsDialog &>(dialog);
                                   EXPECT_EQ(presets.List->topLevelItemCount(), 1);
                                   EXPECT_EQ(presets.List->topLevelItem(0)->text(1), "K40 40123");
                                   presets.List->setCurrentItem(presets.List->topLevelItem(0));
                                   presets.RecallBtn->click();
                                   // The click on the recall button decides the result, so it is
                                   // handed on and not replaced by a fixed answer.
                                   return presets.result();
                               },
                               acceptPreview()};
    form->Presets1Click(form->Presets1);
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews[0], "Restoring the preset bench A changes 2 settings:");
    // The preview counts two changes, yet the whole preset goes out, in its saved order.
    EXPECT_EQ(settingsSent(newWireLines()), settingLines(saved));
    EXPECT_EQ(form->record().image().mid(1), saved.mid(1)) << "read back: as the preset";
    // Asks the instrument itself, since the panel's record alone wouldn't prove that the delay
    // went back from 0.000001 to 0.
    const QJsonObject dump = instrumentDump();
    EXPECT_TRUE(sameValue(QJsonValue(0.0), dump["settings"][":PULS3:DEL"].toString()));
    EXPECT_EQ(form->undoHistory().nextUndo().label, "Recall Preset bench A");
}

TEST_F(Setup, UndoOfADelayStepSendsThePreviousValueOnce)
{
    platform.primaryDown = true; // a step of the spin button
    // Index 2 belongs to the channel whose commands start with :PULS2, shown as Ch B. The new
    // value reaches the wire with the next tick.
    form->ChDelayAdj[2]->setValue(0.000001);
    platform.primaryDown = false;
    tick();
    ASSERT_TRUE(newWireLines().contains(":PULS2:DEL 0.000001000"));
    ASSERT_TRUE(form->Undo1->isEnabled());
    EXPECT_EQ(form->Undo1->text(), "Undo Ch B Delay");

    form->Undo1Click(form->Undo1);
    tick();
    const QStringList wire = newWireLines();
    // Comparing the whole filtered list proves that the value went out once. The space in the
    // pattern keeps the query :PULS2:DEL? out of it.
    EXPECT_EQ(wire.filter(QRegularExpression("^:PULS2:DEL ")), QStringList{":PULS2:DEL 0"});
    EXPECT_TRUE(wire.contains(":PULS2:DEL?")) << "read back after it";
    // The step was the only one in the history, so undo has nothing left and its label moves over
    // to redo.
    EXPECT_FALSE(form->Undo1->isEnabled());
    EXPECT_EQ(form->Redo1->text(), "Redo Ch B Delay");
    EXPECT_EQ(form->ChDelayAdj[2]->value(), 0.0);
}

TEST_F(Setup, UndoOfARestoreSendsThePreviousSettingsAfterItsPreview)
{
    const QStringList before = form->record().image();
    QStringList file = before;
    // The file differs from the panel in this one width, so restoring it and undoing it each
    // change a single setting.
    for (QString &line : file)
        if (line.startsWith(":PULS4:WIDT "))
            line = ":PULS4:WIDT 0.000003";
    const QString path = portDir.filePath("other.txt");
    QString error;
    ASSERT_TRUE(writeSettingsFile(path, file, error));
    platform.openNames = {path};
    platform.dialogHandlers = {acceptPreview()};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    // The label shows that the restore went through and was recorded; without that, the undo below
    // would test nothing.
    ASSERT_EQ(form->Undo1->text(), "Undo Restore Settings From File");
    // Drops the restore's own lines, so that only those of the undo are compared.
    clearWire();

    platform.dialogHandlers = {acceptPreview()};
    form->Undo1Click(form->Undo1);
    // The first question came from the restore and the second from its undo.
    ASSERT_EQ(previews.size(), 2);
    EXPECT_EQ(previews[1], "Undo Restore Settings From File changes 1 setting:");
    const QStringList wire = newWireLines();
    // The old width must return in the very text the image held, not merely as an equal number.
    EXPECT_TRUE(wire.contains(before.filter(QRegularExpression("^:PULS4:WIDT ")).value(0)))
        << wire.join('\n').toStdString();
    EXPECT_EQ(settingsSent(wire), settingLines(before)) << "every setting sent back";
    EXPECT_EQ(form->record().image().mid(1), before.mid(1));
    EXPECT_EQ(form->Redo1->text(), "Redo Restore Settings From File");
}

TEST_F(Setup, MemoryOffersTheTerminalsLinesAndSendsNothingOfIt)
{
    // The folder follows the private state variable set in SetUp. The history has to be on disk
    // before the panel takes up its memory, or there would be nothing to offer.
    const QString folder = xdgFolder(XdgFolder::State);
    QDir().mkpath(folder);
    QFile history(folder + "/terminal-history");
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write(":PULS1:WIDT 0.000000100\n*IDN?\n");
    history.close();

    form->useMemory(std::make_unique<PanelMemory>());
    tick();
    EXPECT_EQ(newWireLines(), QStringList()) << "nothing remembered goes out";
    ASSERT_GE(form->SendEdit->count(), 2);
    // The file's last line is the list's last item, so the order of the history is kept. The edit
    // field stays empty, so nothing old is ready to be sent by mistake.
    EXPECT_EQ(form->SendEdit->itemText(form->SendEdit->count() - 1), "*IDN?");
    EXPECT_TRUE(form->SendEdit->currentText().isEmpty());

    form->AdvTermEnCheck->setChecked(true);
    form->SendEdit->lineEdit()->setText(":PULS0:CCO 0");
    form->SendBtnClick(form->SendBtn);
    tick();
    // A second memory loads from disk while the panel is still open, which shows that the sent
    // line was stored without waiting for the panel to close. It follows the two older lines,
    // hence index 2.
    PanelMemory again;
    again.load();
    EXPECT_EQ(again.history().value(2), ":PULS0:CCO 0");
}
