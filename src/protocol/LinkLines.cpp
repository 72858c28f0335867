#include "protocol/LinkLines.h"

#include <QStringList>

#include <array>

namespace
{

// A keyword of the command language: its short form, and the long one it
// abbreviates (the instrument takes either).
struct Keyword {
    const char *shortForm;
    const char *longForm;
};

bool matches(QStringView word, const Keyword &keyword)
{
    return word.compare(QLatin1StringView(keyword.shortForm), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1StringView(keyword.longForm), Qt::CaseInsensitive) == 0;
}

constexpr Keyword kSystem{"SYST", "SYSTEM"};
constexpr Keyword kCommunicate{"COMM", "COMMUNICATE"};
constexpr Keyword kEcho{"ECH", "ECHO"};
constexpr std::array<Keyword, 2> kInterfaces{{{"USB", "USB"}, {"BLUE", "BLUE"}}};

// The header's keywords: ":SYST:COMM:USB:ECH" is SYST, COMM, USB, ECH.
bool isEchoHeader(const QList<QStringView> &path)
{
    if (path.size() != 4 || !matches(path[0], kSystem) || !matches(path[1], kCommunicate) ||
        !matches(path[3], kEcho))
        return false;
    for (const Keyword &interface : kInterfaces)
        if (matches(path[2], interface))
            return true;
    return false;
}

} // namespace

LinkChange linkChangeOf(QStringView line)
{
    // Joined lines are taken part by part; a part without a leading colon
    // continues from the node of the header before it, as the instrument
    // reads it.
    QList<QStringView> node;
    for (QStringView part : line.split(u';')) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        qsizetype end = 0;
        while (end < part.size() && part[end] != u' ' && part[end] != u'\t')
            ++end;
        QStringView header = part.left(end);
        if (header.startsWith(u'*')) {
            node.clear();
            continue;
        }
        const bool query = header.endsWith(u'?');
        if (query)
            header.chop(1);
        QList<QStringView> path = header.startsWith(u':') ? QList<QStringView>() : node;
        for (QStringView word : header.split(u':', Qt::SkipEmptyParts))
            path.append(word);
        if (!query && isEchoHeader(path))
            return LinkChange::Echo;
        node = path.mid(0, std::max<qsizetype>(0, path.size() - 1));
    }
    return LinkChange::None;
}

QString linkChangeRefusal(LinkChange change)
{
    switch (change) {
    case LinkChange::Echo:
        return QStringLiteral("not sent: the instrument's command echo is part of the link, and "
                              "the panel needs it off to pair each line with its reply");
    case LinkChange::None:
        break;
    }
    return {};
}
