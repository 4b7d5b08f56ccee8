#pragma once
// The "Hoy" list of a salesperson, derived afresh from the library on every
// call: open tasks overdue or due within the coming week, deals whose sales
// reading shows weak momentum, and meetings with a transcript but no reading.
#include "records/Meeting.h"

#include <QTimeZone>
#include <optional>
#include <vector>

enum class SalesPriorityKind { overdueTask, upcomingTask, dealRisk, needsAnalysis };
MERIVANE_JSON_ENUM(SalesPriorityKind, {SalesPriorityKind::overdueTask, QStringLiteral("overdueTask")},
                   {SalesPriorityKind::upcomingTask, QStringLiteral("upcomingTask")},
                   {SalesPriorityKind::dealRisk, QStringLiteral("dealRisk")},
                   {SalesPriorityKind::needsAnalysis, QStringLiteral("needsAnalysis")});
QString displayName(SalesPriorityKind kind); // "Vencidas", "Próximas", "En riesgo", "Por analizar"
int sortRank(SalesPriorityKind kind);        // 0 to 3, in case order

// One entry of the list. Its id is fixed at creation from the kind and the
// identifiers; later changes of the other fields leave it as it was.
class SalesPriority {
public:
    SalesPriority(SalesPriorityKind kind, const QUuid& meetingID, const std::optional<QUuid>& actionItemID,
                  const QString& title, const QString& detail, const std::optional<Timestamp>& date);

    // "<kind>:<meeting UUID>:<action item UUID>" or "<kind>:<meeting UUID>:meeting".
    const QString& id() const { return m_id; }

    SalesPriorityKind kind;
    QUuid meetingID;
    std::optional<QUuid> actionItemID; // only on task entries
    QString title;
    QString detail;
    std::optional<Timestamp> date; // the due date of a task, the meeting's start otherwise

    bool operator==(const SalesPriority&) const = default;

private:
    QString m_id;
};

namespace SalesPriorityEngine {

// Every entry for `now`, days taken in `timeZone` (the user's by default):
// overdue tasks (due before the start of today), upcoming ones (due before the
// start of the day 7 days ahead), deals at risk, meetings needing analysis.
// Sorted by kind; tasks soonest due first, meeting entries latest meeting first;
// otherwise in the order made. Archived meetings give nothing.
std::vector<SalesPriority> priorities(const std::vector<Meeting>& meetings, Timestamp now,
                                      const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// How many entries priorities() gives, without making them: a count shown beside
// the list's name is asked for at every change of the library.
qsizetype count(const std::vector<Meeting>& meetings, Timestamp now,
                const QTimeZone& timeZone = QTimeZone::systemTimeZone());

inline const QString needsAnalysisDetail = QStringLiteral("La transcripción está lista para una lectura comercial.");

} // namespace SalesPriorityEngine
