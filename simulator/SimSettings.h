#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QJsonObject>

#include <vector>

namespace sim
{

/// How a setting's argument is written and how the instrument keeps it.
enum class ValueKind {
    Seconds, ///< kept in whole nanoseconds, snapped to the timing resolution
    Volts,   ///< kept in hundredths of a volt
    Count,   ///< a decimal integer within [min, max]
    Flag,    ///< "0"/"1" or "OFF"/"ON", replied as 0 or 1
    Token,   ///< one of the listed words, kept as its index
};

/// One stored setting of the instrument: its header, the form of its
/// argument and the range the instrument accepts.
struct SettingDef {
    QByteArray header; ///< canonical upper-case header without "?"
    ValueKind kind = ValueKind::Count;
    qint64 min = 0;
    qint64 max = 0;
    QByteArrayList tokens;
    qint64 defaultValue = 0;
    int channel = 0;       ///< 0 for the system, 1 to 8 for an output channel
    bool isPeriod = false; ///< its minimum follows the resolution
    bool isSync = false;   ///< a channel may not count from itself
    bool isResolution = false;
};

/// One complete set of settings, the unit of the storage slots.
using SettingsRecord = QHash<QByteArray, qint64>;

/// Outcome of parsing an argument for a setting.
enum class ParseResult { Ok, Malformed, OutOfRange };

/// The table of every stored setting, system first, then channels 1 to 8.
class SettingsTable
{
public:
    static constexpr int kChannels = 8;

    explicit SettingsTable(int defaultResolution);

    const std::vector<SettingDef> &defs() const { return m_defs; }
    const SettingDef *find(const QByteArray &upperHeader) const;

    /// The factory settings (slot 0).
    SettingsRecord defaults() const;

    /// Parses text as an argument of def; the resolution and channel checks
    /// use the other settings of context.
    ParseResult parse(const SettingDef &def, const QByteArray &text, const SettingsRecord &context,
                      qint64 *value) const;
    /// The reply to the query of def.
    static QByteArray format(const SettingDef &def, qint64 value);

    /// Record as {header: reply text}; fromJson starts from the defaults and
    /// takes every entry that parses, so an edited or older file still loads.
    QJsonObject toJson(const SettingsRecord &record) const;
    SettingsRecord fromJson(const QJsonObject &object) const;

private:
    void add(SettingDef def);

    std::vector<SettingDef> m_defs;
    QHash<QByteArray, int> m_index;
};

/// Parses a switch argument: "1"/"ON" is true, "0"/"OFF" false.
bool parseFlag(const QByteArray &text, bool *on);
/// Nanoseconds as seconds with nine decimals, exactly ("-0.000002500").
QByteArray formatNanoseconds(qint64 ns);

} // namespace sim
