#include "platform/NumberFormat.h"

#include <QLocale>

#include <clocale>

void fixProcessNumberFormat()
{
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");
}

QString groupThousands(qint64 value)
{
    // The C locale has no grouping of its own; the English one uses ",".
    QLocale english(QLocale::English, QLocale::UnitedStates);
    english.setNumberOptions(QLocale::DefaultNumberOptions);
    return english.toString(value);
}

QString dateCommaLongTime(const QDateTime &when)
{
    return QLocale::system().toString(when.date(), QLocale::ShortFormat) + QLatin1Char(',') +
           when.time().toString(QStringLiteral("HH:mm:ss"));
}
