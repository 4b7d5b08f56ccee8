/*
 * Derives the ranked list of sales to-dos from the meetings passed in. One template,
 * forEachPriority(), holds the rules for what makes an entry and reports each through a callback;
 * count() only tallies those calls, while priorities() builds objects from them and then sorts.
 * Since both use the same walk, the number and the list agree for the same arguments. Nothing is
 * kept between calls.
 */
#include "SalesPriority.h"

#include <algorithm>

QString displayName(SalesPriorityKind kind)
{
    switch (kind) {
    case SalesPriorityKind::overdueTask:
        return QStringLiteral("Vencidas");
    case SalesPriorityKind::upcomingTask:
        return QStringLiteral("Próximas");
    case SalesPriorityKind::dealRisk:
        return QStringLiteral("En riesgo");
    case SalesPriorityKind::needsAnalysis:
        return QStringLiteral("Por analizar");
    }
    return {};
}

int sortRank(SalesPriorityKind kind)
{
    switch (kind) {
    case SalesPriorityKind::overdueTask:
        return 0;
    case SalesPriorityKind::upcomingTask:
        return 1;
    case SalesPriorityKind::dealRisk:
        return 2;
    case SalesPriorityKind::needsAnalysis:
        return 3;
    }
    return 3;
}

namespace {

QString canonical(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

// An entry without a task ends in the word "meeting", which no UUID can equal, so a meeting's own
// entry cannot share an id with one of its tasks. As the kind is part of the id, a task that goes
// from upcoming to overdue gets a different id.
SalesPriority::SalesPriority(SalesPriorityKind kind, const QUuid& meetingID, const std::optional<QUuid>& actionItemID,
                             const QString& title, const QString& detail, const std::optional<Timestamp>& date)
    : kind(kind)
    , meetingID(meetingID)
    , actionItemID(actionItemID)
    , title(title)
    , detail(detail)
    , date(date)
    , m_id(rawValue(kind) + QLatin1Char(':') + canonical(meetingID) + QLatin1Char(':')
           + (actionItemID ? canonical(*actionItemID) : QStringLiteral("meeting")))
{
}

namespace SalesPriorityEngine {

namespace {
// Calls `found(kind, meeting, task)` for each entry of `meetings` at `now` (task null
// for the meeting's own entries), in the order they are made.
template <class Found>
void forEachPriority(const std::vector<Meeting>& meetings, Timestamp now, const QTimeZone& timeZone, Found&& found)
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone();
    // Days are calendar days in the user's zone: on a day that starts at 01:00
    // because of a daylight-saving change, that is its start.
    const QDate today = now.toDateTime().toTimeZone(zone).date();
    const QDateTime todayStart = today.startOfDay(zone);
    // If today is 10 March, the horizon is the start of 17 March: a task due on the 16th at 23:59
    // is upcoming, one due on the 17th at 00:00 gives no entry. Adding days to the date, not
    // seconds to an instant, keeps this true in a week with a clock change.
    const QDateTime horizonStart = today.addDays(7).startOfDay(zone);
    const Timestamp startOfToday = todayStart.isValid() ? Timestamp::fromDateTime(todayStart) : now;
    const Timestamp horizon =
        horizonStart.isValid() ? Timestamp::fromDateTime(horizonStart) : now.addingSeconds(7 * 86400);

    for (const Meeting& m : meetings) {
        if (m.isArchived)
            continue;
        if (m.summary) {
            for (const ActionItem& item : m.summary->actionItems) {
                // A task without a due date can be neither overdue nor upcoming. Skipping it here
                // also makes the dereferences below valid.
                if (item.isCompleted || !item.dueDate)
                    continue;
                // The limit is the start of the day, not the present moment: a task due today at
                // 09:00 is still upcoming at 15:00 and turns overdue when the next day starts.
                if (*item.dueDate < startOfToday)
                    found(SalesPriorityKind::overdueTask, m, &item);
                else if (*item.dueDate < horizon)
                    found(SalesPriorityKind::upcomingTask, m, &item);
            }
        }
        // A meeting gives at most one entry of its own. Once it has an analysis its transcript is
        // not looked at, even if the momentum is neither low nor medium and nothing is reported.
        if (m.salesAnalysis) {
            const SalesAnalysis& a = *m.salesAnalysis;
            if (a.momentum == DealMomentum::low || a.momentum == DealMomentum::medium)
                found(SalesPriorityKind::dealRisk, m, nullptr);
        } else if (!m.transcript.isEmpty() || !m.transcriptSegments.empty()) {
            found(SalesPriorityKind::needsAnalysis, m, nullptr);
        }
    }
}
} // namespace

qsizetype count(const std::vector<Meeting>& meetings, Timestamp now, const QTimeZone& timeZone)
{
    qsizetype n = 0;
    forEachPriority(meetings, now, timeZone, [&n](SalesPriorityKind, const Meeting&, const ActionItem*) { ++n; });
    return n;
}

std::vector<SalesPriority> priorities(const std::vector<Meeting>& meetings, Timestamp now, const QTimeZone& timeZone)
{
    std::vector<SalesPriority> entries;
    forEachPriority(meetings, now, timeZone, [&entries](SalesPriorityKind kind, const Meeting& m, const ActionItem* item) {
        // A null item marks a meeting's own entry. The next branch may dereference salesAnalysis
        // because forEachPriority() reports dealRisk only where it is set.
        if (item)
            entries.emplace_back(kind, m.id, item->id, item->title, m.title, item->dueDate);
        else if (kind == SalesPriorityKind::dealRisk)
            entries.emplace_back(kind, m.id, std::nullopt, m.title,
                                 m.salesAnalysis->recommendedNextStep.isEmpty() ? m.salesAnalysis->momentumRationale
                                                                                : m.salesAnalysis->recommendedNextStep,
                                 m.startedAt);
        else
            entries.emplace_back(kind, m.id, std::nullopt, m.title, needsAnalysisDetail, m.startedAt);
    });

    std::stable_sort(entries.begin(), entries.end(), [](const SalesPriority& a, const SalesPriority& b) {
        if (sortRank(a.kind) != sortRank(b.kind))
            return sortRank(a.kind) < sortRank(b.kind);
        const Timestamp da = a.date.value_or(Timestamp{});
        const Timestamp db = b.date.value_or(Timestamp{});
        // Both entries have the same kind by now, since unequal kinds differ in rank and were
        // settled above. Testing a alone therefore gives the same direction whichever way round
        // the two are compared.
        if (a.kind == SalesPriorityKind::dealRisk || a.kind == SalesPriorityKind::needsAnalysis)
            return da > db;
        return da < db;
    });
    return entries;
}

} // namespace SalesPriorityEngine
