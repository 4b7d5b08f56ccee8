#pragma once
// The commercial outcome of a meeting as Citavo stores it, built on the device
// from the meeting's summary, notes and sales analysis, and the idempotency keys
// that make re-sending it safe.
#include "records/CitavoModels.h"
#include "records/Meeting.h"

#include <optional>
#include <vector>

namespace CitavoOutcome {

constexpr qsizetype summaryLimit = 4000;     // user-perceived characters
constexpr std::size_t objectionLimit = 20;
constexpr qsizetype objectionTextLimit = 500;
constexpr qsizetype nextStepLimit = 500;
constexpr qsizetype fingerprintCharactersInKey = 24;

struct Input {
    QString attendance = QStringLiteral("attended");
    QString outcome; // "proposal_requested", "qualified" or "follow_up"
    QString summary;
    std::vector<QString> objections;
    std::optional<QString> nextStep; // left out of the body when absent

    QJsonObject toJson() const;
    bool operator==(const Input&) const = default;
};

// meetingHasNoSummary when neither the summary's Markdown nor the notes hold text.
Expected<Input, CitavoIntegrationError> input(const Meeting& meeting);

// The body bytes (compact, keys sorted) and their SHA-256 in lower-case hex.
QByteArray body(const Input& input);
QString fingerprint(const QByteArray& body);

// Both keys name the meeting and the booking, so sending a meeting to another
// booking never replays what was stored for the first one.
QString completionKey(const Meeting& meeting, const CitavoBooking& booking);
QString outcomeKey(const Meeting& meeting, const CitavoBooking& booking, const QString& fingerprint);

} // namespace CitavoOutcome
