/*
 * Orders calendars for display with one locale-aware collator, working on a by-value copy, so a
 * caller's list stays as it was unless it was moved in.
 */
#include "CalendarOption.h"

#include <QCollator>
#include <algorithm>

std::vector<CalendarOption> CalendarOption::sorted(std::vector<CalendarOption> options)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(options.begin(), options.end(), [&](const CalendarOption& a, const CalendarOption& b) {
        if (a.sourceTitle != b.sourceTitle)
            return collator.compare(a.sourceTitle, b.sourceTitle) < 0;
        return collator.compare(a.title, b.title) < 0;
    });
    return options;
}
