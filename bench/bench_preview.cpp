// What a restore would change, worked out for a large hand-made settings file:
// 40000 headers the panel does not know, each given twice (about 780 KB), as
// a file a careless script writes. Prints min/median/max of several runs
// beside the goal, and reading the same lines into a hash as the yardstick
// of what one pass over them costs.
//   bench_preview [--runs N] [--headers N]

#include "persistence/RestorePreview.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include "benchreport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace
{

int option(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == name)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

template <typename F> double millisecondsOf(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = option(argc, argv, "--runs", 5);
    const int headers = option(argc, argv, "--headers", 40000);
    const QStringList panel{":PULS0:PER 0.001", ":PULS1:DEL 0.000000100"};
    QStringList file;
    qsizetype bytes = 0;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < headers; ++i) {
            file.append(QStringLiteral(":PULS%1:DEL 0.00000%2").arg(i).arg(round + 1));
            bytes += file.constLast().size() + 2;
        }
    std::printf("%d headers each given twice, %lld lines, %lld bytes\n", headers,
                static_cast<long long>(file.size()), static_cast<long long>(bytes));

    std::vector<double> preview;
    std::vector<double> yardstick;
    qsizetype listed = 0;
    for (int run = 0; run < runs; ++run) {
        preview.push_back(millisecondsOf([&] { listed = settingsChanges(panel, file).size(); }));
        yardstick.push_back(millisecondsOf([&] {
            QHash<QString, QString> seen;
            for (const QString &line : file)
                seen.insert(line.section(u' ', 0, 0).toUpper(), line.section(u' ', 1));
        }));
    }
    std::printf("settings listed: %lld\n", static_cast<long long>(listed));
    printFigureHeader();
    const bool met = printAtMost("restore preview of the file (ms)", preview, "ms", 250);
    printFigure("yardstick: the lines into a hash once (ms)", yardstick, "ms", nullptr, false);
    return met ? 0 : 1;
}
