/*
 * Decides from a line's text alone what the panel must ask again after it was sent. The tests run
 * from the harmless to the unknown: joined lines, questions, the run state, commands without
 * effect on settings, then mapped settings. Whatever none of them recognizes costs a full
 * read-back.
 */
#include "state/LineFollow.h"

namespace state
{

namespace
{

// Lines of the command set that change no setting the panel shows.
constexpr const char *kChangesNothing[] = {
    "*SAV",
    Cmd::ShotCountClear,
    Cmd::PeriodCounterClear,
    Cmd::SyncUpdateNow,
};

bool isQuery(QStringView part)
{
    part = part.trimmed();
    const qsizetype blank = part.indexOf(u' ');
    const QStringView header = blank < 0 ? part : part.left(blank);
    // An empty part is no question, so "*IDN?;" leads to a full read-back.
    return !header.isEmpty() && header.endsWith(u'?');
}

} // namespace

LineFollow followOf(QStringView line)
{
    line = line.trimmed();
    if (line.isEmpty())
        return {};
    if (line.contains(u';')) {
        // Joined questions change nothing; anything joined to them may.
        for (QStringView part : line.split(u';'))
            if (!isQuery(part))
                return LineFollow::fullReadBack();
        return {};
    }
    // Must come before the header look-up, or "*IDN?" would fall through to the full read-back.
    if (isQuery(line))
        return {};
    qsizetype blank = 0;
    while (blank < line.size() && line[blank] != u' ' && line[blank] != u'\t')
        ++blank;
    const QStringView header = line.left(blank);
    const QStringView argument = line.mid(blank).trimmed();
    if (header.compare(QLatin1StringView(Cmd::RunState), Qt::CaseInsensitive) == 0) {
        if (argument.compare(u"ON", Qt::CaseInsensitive) == 0 || argument == QLatin1StringView("1"))
            return LineFollow::runState(true);
        if (argument.compare(u"OFF", Qt::CaseInsensitive) == 0 ||
            argument == QLatin1StringView("0"))
            return LineFollow::runState(false);
        return {}; // refused: the poll shows the run state as it is
    }
    // Whole headers are compared, without the argument: "*SAV 3" matches.
    for (const char *unchanged : kChangesNothing)
        if (header.compare(QLatin1StringView(unchanged), Qt::CaseInsensitive) == 0)
            return {};
    if (const std::optional<SettingKey> key = settingOfHeader(header))
        return LineFollow::query(*key);
    return LineFollow::fullReadBack();
}

} // namespace state
