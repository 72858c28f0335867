/*
 * Turns the instrument record and its context into one JSON document. snapshotJson() asks
 * settingJson() for an object per setting key and adds the identity, program, time, port and run
 * state. What is not known is written as null rather than left out, so the keys stay the same from
 * one snapshot to the next. snapshotBytes() then makes text of the result.
 */
#include "persistence/Snapshot.h"

#include "state/SettingNames.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>

// These words go into the document as each setting's state, so changing one changes what a reader
// of the format sees.
QString snapshotStateText(state::State s)
{
    switch (s) {
    case state::State::NotRead:
        return QStringLiteral("not read");
    case state::State::Read:
        return QStringLiteral("read");
    case state::State::Pending:
        return QStringLiteral("pending");
    case state::State::Sent:
        return QStringLiteral("sent");
    case state::State::NotSent:
        return QStringLiteral("not sent");
    }
    return {};
}

namespace
{

// Lets a reader tell an identity field that was not obtained from real text.
QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject settingJson(const state::InstrumentRecord &record, state::SettingKey key)
{
    const state::Entry &e = record.entry(key);
    const state::State s = record.state(key);
    // A line written or waiting is what the instrument was last told.
    const bool told = (s == state::State::Pending || s == state::State::Sent) && e.sent;
    // With "1" known and "2" waiting, the snapshot gives "2" and the state "pending". In the state
    // NotSent the known value is used, even if a sent text is held.
    const std::optional<QString> text = told ? e.sent : e.known;
    QJsonValue value(QJsonValue::Null);
    QJsonValue shown(QJsonValue::Null);
    if (text) {
        // A word is kept as text without its outer blanks. A number that cannot be parsed leaves
        // value null, while shown is still filled from the same text.
        if (state::valueKind(key) == state::ValueKind::Word)
            value = text->trimmed();
        else if (const std::optional<double> number = state::valueNumber(key, *text))
            value = *number;
        shown = state::shownValue(key, *text);
    }
    QJsonObject o;
    o.insert(QStringLiteral("name"), state::settingName(key));
    o.insert(QStringLiteral("header"), state::queryHeader(key));
    o.insert(QStringLiteral("value"), value);
    o.insert(QStringLiteral("unit"), state::unitOf(key));
    o.insert(QStringLiteral("shown"), shown);
    o.insert(QStringLiteral("state"), snapshotStateText(s));
    return o;
}

} // namespace

QString isoTimeWithOffset(const QDateTime &time)
{
    // Always "+hh:mm", never "Z": a reader finds the local time of day.
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so the division works on the size alone: an offset of -12600
    // seconds is 210 minutes and ends as "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

QJsonObject snapshotJson(const state::InstrumentRecord &record, const SnapshotContext &context)
{
    QJsonObject instrument;
    instrument.insert(QStringLiteral("maker"), orNull(context.identity.InstrumentMaker));
    instrument.insert(QStringLiteral("model"), orNull(context.identity.InstrumentModel));
    // A serial number of 0 counts as unknown and becomes null; any other is written as text, not
    // as a number.
    instrument.insert(QStringLiteral("serial"),
                      context.identity.InstrumentSerial
                          ? QJsonValue(QString::number(context.identity.InstrumentSerial))
                          : QJsonValue(QJsonValue::Null));
    instrument.insert(QStringLiteral("firmware"), orNull(context.identity.FirmwareVersion));
    instrument.insert(QStringLiteral("fpga"), orNull(context.identity.FpgaVersion));

    // The array follows keyAt(), so a setting's position is its key index.
    QJsonArray settings;
    for (int i = 0; i < state::kSettingCount; ++i)
        settings.append(settingJson(record, state::keyAt(i)));

    // Stays null when the context carries no run state, which differs from a run object whose
    // running is false.
    QJsonValue run(QJsonValue::Null);
    if (context.run) {
        QJsonObject r;
        r.insert(QStringLiteral("running"), context.run->running);
        // A double holds every quint32 value exactly, so no count is rounded.
        r.insert(QStringLiteral("shots"), double(context.run->shots));
        r.insert(QStringLiteral("measuredPeriod"), context.run->measuredPeriod);
        r.insert(QStringLiteral("fault"), context.run->fault);
        run = r;
    }

    QJsonObject root;
    root.insert(QStringLiteral("format"), QString::fromLatin1(kSnapshotFormat));
    root.insert(QStringLiteral("formatVersion"), kSnapshotFormatVersion);
    root.insert(QStringLiteral("program"),
                QJsonObject{{QStringLiteral("name"), QStringLiteral("vtlk40")},
                            {QStringLiteral("version"), context.version}});
    root.insert(QStringLiteral("time"), isoTimeWithOffset(context.time));
    root.insert(QStringLiteral("port"), context.port);
    root.insert(QStringLiteral("instrument"), instrument);
    root.insert(QStringLiteral("settings"), settings);
    root.insert(QStringLiteral("run"), run);
    return root;
}

QByteArray snapshotBytes(const QJsonObject &snapshot, bool oneLine)
{
    // The compact form has no line end of its own; a caller that needs one must add it.
    return QJsonDocument(snapshot).toJson(oneLine ? QJsonDocument::Compact
                                                  : QJsonDocument::Indented);
}
