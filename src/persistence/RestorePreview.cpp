#include "persistence/RestorePreview.h"

#include "persistence/SettingsImage.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace
{

struct Setting {
    QString header;
    QString value;
};

Setting splitSetting(const QString &line)
{
    const QString t = line.trimmed();
    const qsizetype space = t.indexOf(u' ');
    if (space < 0)
        return {t, QString()};
    return {t.left(space), t.mid(space + 1).trimmed()};
}

bool sameValue(const QString &a, const QString &b)
{
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    if (okA && okB)
        return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    return a == b;
}

} // namespace

SettingsFileOrigin settingsFileOrigin(const QStringList &lines)
{
    static const QRegularExpression caption(
        QStringLiteral(R"(\bModel\s+(\S+)\s+Serial Number:\s*(\S+))"));
    SettingsFileOrigin origin;
    for (const QString &line : lines) {
        if (!isSettingsCommentLine(line))
            continue;
        const auto match = caption.match(line);
        if (match.hasMatch()) {
            origin.known = true;
            origin.model = match.captured(1);
            origin.serial = match.captured(2);
            break;
        }
    }
    return origin;
}

QList<SettingChange> settingsChanges(const QStringList &panel, const QStringList &file)
{
    QHash<QString, QString> now;
    for (const QString &line : panel) {
        if (isSettingsCommentLine(line) || line.trimmed().isEmpty())
            continue;
        const Setting s = splitSetting(line);
        now.insert(s.header, s.value);
    }
    QList<SettingChange> changes;
    QHash<QString, qsizetype> listed; // a setting repeated in the file: its last value counts
    for (const QString &line : file) {
        if (isSettingsCommentLine(line) || line.trimmed().isEmpty())
            continue;
        const Setting s = splitSetting(line);
        const auto known = now.constFind(s.header);
        const bool differs = known == now.cend() || !sameValue(*known, s.value);
        if (const auto at = listed.constFind(s.header); at != listed.cend()) {
            changes.removeAt(*at);
            for (auto &index : listed)
                if (index > *at)
                    --index;
            listed.remove(s.header);
        }
        if (!differs)
            continue;
        listed.insert(s.header, changes.size());
        changes.append({s.header, known == now.cend() ? QStringLiteral("—") : *known, s.value});
    }
    return changes;
}
