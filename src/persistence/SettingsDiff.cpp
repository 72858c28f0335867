/*
 * Compares two lists of setting lines by header. Each list is first reduced to one value per
 * header; the second is then walked for new or changed settings and the first for those that have
 * gone. Values and headers are compared as exact text, so "5e-6" and "0.000005" count as
 * different.
 */
#include "persistence/SettingsDiff.h"

#include "persistence/SettingsImage.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

// Headers in first-seen order with their last values.
std::vector<std::pair<QString, QString>> settingsOf(const QStringList &lines)
{
    std::vector<std::pair<QString, QString>> settings;
    for (const QString &line : lines) {
        if (isSettingsCommentLine(line) || line.trimmed().isEmpty())
            continue;
        // Only a blank splits the line, not a tab; a line without one is all header, with an empty
        // value.
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const QString header = blank < 0 ? line : line.left(blank);
        const QString value = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        // A repeated header keeps its first place but takes the later value: A 1, B 2, A 3 gives A
        // 3, B 2.
        auto it = std::find_if(settings.begin(), settings.end(),
                               [&header](const auto &s) { return s.first == header; });
        if (it == settings.end())
            settings.emplace_back(header, value);
        else
            it->second = value;
    }
    return settings;
}

} // namespace

QList<SettingDifference> settingsDifferences(const QStringList &before, const QStringList &now)
{
    const auto was = settingsOf(before);
    const auto is = settingsOf(now);
    // Null means the header is absent, which an empty value alone could not show.
    const auto find = [](const auto &settings, const QString &header) -> const QString * {
        for (const auto &s : settings)
            if (s.first == header)
                return &s.second;
        return nullptr;
    };
    QList<SettingDifference> differences;
    for (const auto &[header, value] : is) {
        const QString *old = find(was, header);
        if (!old || *old != value)
            differences.append({header, old ? *old : QString(), value});
    }
    for (const auto &[header, value] : was)
        if (!find(is, header))
            differences.append({header, value, QString()});
    return differences;
}
