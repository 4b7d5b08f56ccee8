#pragma once
// How a meeting is matched to Citavo bookings: which addresses are searched, in
// what window, and how the bookings found are scored and ordered. Everything
// here is deterministic, so the same meeting and answers give the same list.
#include "records/CitavoModels.h"
#include "records/Meeting.h"

#include <QSet>
#include <vector>

namespace CitavoMatching {

constexpr double windowBeforeStart = 14400;   // 4 h
constexpr double assumedLength = 7200;        // 2 h, for a meeting without an end
constexpr double windowAfterEnd = 14400;      // 4 h
constexpr std::size_t maxQueryAddresses = 5;
constexpr std::size_t maxCandidates = 5;
constexpr int guestScore = 300;
constexpr int closenessScore = 180;           // minus whole minutes apart, not below 0
constexpr int sharedWordScore = 25;
constexpr qsizetype shortestWord = 3;

struct Window {
    Timestamp from;
    Timestamp to;
};
Window searchWindow(const Meeting& meeting);

// The participants' addresses, trimmed and lower-cased, blanks dropped, each
// once, in the participants' order; the first five.
std::vector<QString> queryAddresses(const Meeting& meeting);

// Folded (case and accents), split at everything that is not a letter, mark or
// number, words of at least three user-perceived characters.
QSet<QString> normalizedWords(const QString& text);

// 300 for a guest who is a participant (addresses lower-cased, not trimmed),
// 180 minus whole minutes between the starts (not below 0), 25 per shared title word.
int matchScore(const CitavoBooking& booking, const Meeting& meeting);

// Keeps "confirmed" and "completed" bookings, best score first; ties go to the
// closer start, then the earlier start, then the smaller uid. At most five.
std::vector<CitavoBooking> rank(std::vector<CitavoBooking> bookings, const Meeting& meeting);

} // namespace CitavoMatching
