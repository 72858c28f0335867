#include "persistence/RestorePreview.h"

#include "persistence/SettingsImage.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

struct Setting {
    QString header; ///< as written
    QString key;    ///< as the instrument reads it: letter case does not count
    QString value;
};

// As the instrument splits a line: the header runs to the first blank or
// tab, the value is the rest with the blanks around it dropped.
Setting splitSetting(const QString &line)
{
    const QString t = line.trimmed();
    qsizetype split = 0;
    while (split < t.size() && t.at(split) != u' ' && t.at(split) != u'\t')
        ++split;
    const QString header = t.left(split);
    return {header, header.toUpper(), t.mid(split).trimmed()};
}

// Words are read in any letter case, and a switch as ON/OFF or 1/0.
QString valueWord(const QString &value)
{
    const QString upper = value.toUpper();
    if (upper == QLatin1String("ON"))
        return QStringLiteral("1");
    if (upper == QLatin1String("OFF"))
        return QStringLiteral("0");
    return upper;
}

bool sameValue(const QString &a, const QString &b)
{
    const QString wordA = valueWord(a);
    const QString wordB = valueWord(b);
    bool okA = false, okB = false;
    const double x = wordA.toDouble(&okA);
    const double y = wordB.toDouble(&okB);
    if (okA && okB)
        return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    return wordA == wordB;
}

bool isSettingLine(const QString &line)
{
    return !isSettingsCommentLine(line) && !line.trimmed().isEmpty();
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
    QHash<QString, Setting> now;
    for (const QString &line : panel)
        if (isSettingLine(line)) {
            Setting s = splitSetting(line);
            now.insert(s.key, std::move(s));
        }
    // A setting given more than once ends with its last value: only that line
    // counts, at its place in the file. One pass finds it, one lists.
    QList<Setting> given;
    given.reserve(file.size());
    QHash<QString, qsizetype> last;
    for (const QString &line : file)
        if (isSettingLine(line)) {
            given.append(splitSetting(line));
            last.insert(given.constLast().key, given.size() - 1);
        }
    QList<SettingChange> changes;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const Setting &s = given.at(i);
        if (last.value(s.key) != i)
            continue;
        const auto known = now.constFind(s.key);
        if (known == now.cend())
            changes.append({s.header, QStringLiteral("—"), s.value});
        else if (!sameValue(known->value, s.value))
            changes.append({known->header, known->value, s.value});
    }
    return changes;
}
