#pragma once

// The snapshot: every setting the record holds, with the instrument's
// identity, the program's version, the time and the port, as one JSON
// document a script stores beside its data. Its shape is docs/snapshot.schema.json.

#include "protocol/Identity.h"
#include "state/InstrumentRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

/// The run state and counters the panel's poll last saw.
struct SnapshotRun {
    bool running = false;
    quint32 shots = 0;
    double measuredPeriod = 0; ///< seconds
    int fault = 0;
};

struct SnapshotContext {
    TIdentity identity;
    QString version; ///< the program's own
    QDateTime time;  ///< written with its offset from UTC
    QString port;    ///< "COM5" or the device
    std::optional<SnapshotRun> run;
};

inline constexpr char kSnapshotFormat[] = "vtlk40-snapshot";
inline constexpr int kSnapshotFormatVersion = 1;

/// "2026-12-18T07:15:00.000+01:00": ISO 8601 with the offset from UTC.
QString isoTimeWithOffset(const QDateTime &time);
/// "read", "not read", "pending", "sent", "not sent".
QString snapshotStateText(state::State state);

/**
 * The snapshot document. Each of the 98 settings, in read-back order, gives
 * its name, its query header, its value (a number in its unit, its word, or
 * null when the panel holds none), the unit, the text the panel shows and
 * its state. The value is what the instrument was last told (a line written
 * or waiting) or else what it last said; the state says which.
 */
QJsonObject snapshotJson(const state::InstrumentRecord &record, const SnapshotContext &context);
/// The document as indented UTF-8 text, or on one line (for the socket).
QByteArray snapshotBytes(const QJsonObject &snapshot, bool oneLine = false);
