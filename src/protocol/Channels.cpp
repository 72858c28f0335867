/*
 * Translates between channel numbers and their spellings through one table, and holds the
 * program's channel cache. Numbers go to names by index, names to numbers by a search over the
 * forms, and control names by their last digit. Unknown input gives an empty result or -1, except
 * in GetChannelNumber, which falls back to 0.
 */
#include "protocol/Channels.h"

#include <QObject>

TChannelStates ChannelStates;
int ChannelCount = 0;

namespace
{

struct ChannelNames {
    const char *caption; // Sync Source lists
    const char *token;   // command set
    const char *compact; // Shot Counter source list; nullptr for T0
};

// The row index is the channel number, so the order of rows must not change.
constexpr std::array<ChannelNames, kMaxChannelNumber + 1> kNames{{
    {"T0", "T0", nullptr},
    {"Ch A", "CHA", "ChA"},
    {"Ch B", "CHB", "ChB"},
    {"Ch C", "CHC", "ChC"},
    {"Ch D", "CHD", "ChD"},
    {"Ch E", "CHE", "ChE"},
    {"Ch F", "CHF", "ChF"},
    {"Ch G", "CHG", "ChG"},
    {"Ch H", "CHH", "ChH"},
}};

bool validNumber(int n)
{
    // Must pass before kNames is indexed, as a negative number would turn into a huge index.
    return n >= 0 && n <= kMaxChannelNumber;
}

} // namespace

QString GetChSyncName(int chnumber)
{
    return validNumber(chnumber) ? QString::fromLatin1(kNames[std::size_t(chnumber)].caption)
                                 : QString();
}

QString GetChCmdName(int chnumber)
{
    return validNumber(chnumber) ? QString::fromLatin1(kNames[std::size_t(chnumber)].token)
                                 : QString();
}

std::optional<int> findChannelNumber(QStringView channelname)
{
    for (int n = 0; n <= kMaxChannelNumber; ++n) {
        const ChannelNames &names = kNames[std::size_t(n)];
        for (const char *form : {names.caption, names.token, names.compact}) {
            if (form != nullptr && channelname == QLatin1StringView(form))
                return n;
        }
    }
    return std::nullopt;
}

int GetChannelNumber(QStringView channelname)
{
    return findChannelNumber(channelname).value_or(0);
}

int GetChannelIndex(const QStringList &chlisting, int chnum)
{
    const QString caption = GetChSyncName(chnum);
    // Without this check an invalid number would match an empty entry in the list.
    if (caption.isEmpty())
        return -1;
    return int(chlisting.lastIndexOf(caption));
}

std::optional<int> channelOfName(QStringView objectName)
{
    if (objectName.isEmpty())
        return std::nullopt;
    const QChar last = objectName.back();
    // With six panel channels the accepted range is '1' to '6', so a name ending in 0 or 7 gives
    // nothing.
    if (last < QLatin1Char('1') || last > QLatin1Char('0' + kPanelChannels))
        return std::nullopt;
    return last.unicode() - '0';
}

std::optional<int> ChannelOfSender(const QObject *sender)
{
    if (sender == nullptr)
        return std::nullopt;
    return channelOfName(sender->objectName());
}
