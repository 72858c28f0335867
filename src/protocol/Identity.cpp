#include "protocol/Identity.h"

#include <limits>
#include <optional>

QString InstrumentMaker;
QString InstrumentModel;
int InstrumentSerial = 0;
QString FirmwareVersion;
QString FpgaVersion;
int FirmwareMajor = 0;
bool DemoMode = false;

namespace
{

// Replies shorter than this cannot hold the four fields.
constexpr qsizetype kShortestIdn = 11;

QString trimRight(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].unicode() <= 32)
        --end;
    return text.left(end).toString();
}

// Splits off the text before `sep`; the rest continues after it. Without the
// separator the part before is empty and the rest stays whole.
QString takeBefore(QString &rest, QChar sep)
{
    const qsizetype at = rest.indexOf(sep);
    if (at < 0)
        return {};
    const QString head = trimRight(QStringView(rest).left(at));
    rest = rest.mid(at + 1);
    return head;
}

// Decimal 32-bit integer; leading blanks and a sign allowed, nothing else.
std::optional<int> toInt32(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

} // namespace

TIdentity currentIdentity()
{
    return {InstrumentMaker, InstrumentModel, InstrumentSerial,
            FirmwareVersion, FpgaVersion,     FirmwareMajor};
}

void setCurrentIdentity(const TIdentity &id)
{
    InstrumentMaker = id.InstrumentMaker;
    InstrumentModel = id.InstrumentModel;
    InstrumentSerial = id.InstrumentSerial;
    FirmwareVersion = id.FirmwareVersion;
    FpgaVersion = id.FpgaVersion;
    FirmwareMajor = id.FirmwareMajor;
}

void resetIdentity()
{
    setCurrentIdentity({});
    DemoMode = false;
}

TIdentity parseIdnReply(const QString &reply, const TIdentity &before)
{
    TIdentity id = before;
    QString rest = trimRight(reply);
    if (rest.size() < kShortestIdn) {
        id.InstrumentMaker.clear();
        id.InstrumentModel.clear();
        id.FirmwareVersion.clear();
        id.FpgaVersion.clear();
        id.InstrumentSerial = 0;
        return id;
    }

    id.InstrumentMaker = takeBefore(rest, QLatin1Char(','));
    id.InstrumentModel = takeBefore(rest, QLatin1Char(','));
    const auto serial = toInt32(takeBefore(rest, QLatin1Char(',')));
    if (!serial)
        return id;
    id.InstrumentSerial = *serial;

    id.FirmwareVersion = takeBefore(rest, QLatin1Char('-'));
    id.FpgaVersion = rest;
    // Another kind of device may answer with any version text: its major
    // number is then unknown, and 0 keeps the fault query (major 2 and up) off.
    QString version = id.FirmwareVersion;
    id.FirmwareMajor = toInt32(takeBefore(version, QLatin1Char('.'))).value_or(0);
    return id;
}
