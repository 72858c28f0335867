#pragma once

// How every benchmark prints a figure: min / median / max of its runs beside
// the goal, judged by the median, so that one noisy run on a loaded machine
// neither passes nor fails a goal.

#include <algorithm>
#include <cstdio>
#include <vector>

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

inline void printFigureHeader()
{
    std::printf("%-50s %9s %9s %9s %-5s %-12s\n", "figure", "min", "median", "max", "", "goal");
}

/// Prints one figure; goal is the text ("<= 16"), met tells whether the
/// median meets it. Without a goal (goal == nullptr) the figure is for reference.
inline void printFigure(const char *what, const std::vector<double> &runs, const char *unit,
                        const char *goal, bool met)
{
    const Spread s = spreadOf(runs);
    std::printf("%-50s %9.2f %9.2f %9.2f %-5s ", what, s.min, s.median, s.max, unit);
    if (goal)
        std::printf("%-12s %s (%zu runs)\n", goal, met ? "met" : "MISSED", runs.size());
    else
        std::printf("%-12s (%zu runs)\n", "-", runs.size());
    std::fflush(stdout);
}

/// printFigure with the goal given as an upper bound on the median.
inline bool printAtMost(const char *what, const std::vector<double> &runs, const char *unit,
                        double bound)
{
    char goal[32];
    std::snprintf(goal, sizeof goal, "<= %g", bound);
    const bool met = spreadOf(runs).median <= bound;
    printFigure(what, runs, unit, goal, met);
    return met;
}
