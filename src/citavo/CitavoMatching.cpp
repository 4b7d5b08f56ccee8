/*
 * Finds which bookings are likely to belong to a meeting. searchWindow() and queryAddresses()
 * supply the limits of the search; rank() then filters what came back, scores it with matchScore()
 * and returns the best few. The functions keep no state, so the same input gives the same order.
 */
#include "CitavoMatching.h"

#include "text/TextUtils.h"

#include <algorithm>
#include <cmath>

namespace CitavoMatching {

Window searchWindow(const Meeting& meeting)
{
    // A meeting without an end is taken to last assumedLength seconds, so the window always has
    // both limits.
    const Timestamp end = meeting.endedAt.value_or(meeting.startedAt.addingSeconds(assumedLength));
    return {meeting.startedAt.addingSeconds(-windowBeforeStart), end.addingSeconds(windowAfterEnd)};
}

std::vector<QString> queryAddresses(const Meeting& meeting)
{
    std::vector<QString> out;
    for (const Participant& p : meeting.participants) {
        if (!p.email)
            continue;
        const QString address = p.email->trimmed().toLower();
        if (address.isEmpty() || std::find(out.begin(), out.end(), address) != out.end())
            continue;
        out.push_back(address);
        if (out.size() == maxQueryAddresses)
            break;
    }
    return out;
}

// Splits folded, lower-cased text into a set, so a repeated word counts once and words under
// shortestWord characters are dropped.
QSet<QString> normalizedWords(const QString& text)
{
    const QString folded = TextUtils::fold(text).toLower();
    QSet<QString> words;
    QString current;
    auto flush = [&] {
        if (TextUtils::characterCount(current) >= shortestWord)
            words.insert(current);
        current.clear();
    };
    // Walks code points rather than UTF-16 units, so a letter stored as a surrogate pair stays
    // whole. Marks count as part of a word, so a combining accent does not split it.
    for (const char32_t c : folded.toUcs4()) {
        const auto category = QChar::category(c);
        const bool wordCharacter = QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (wordCharacter)
            current.append(QString::fromUcs4(&c, 1));
        else
            flush();
    }
    // The last word has no separator after it and would be lost without this.
    flush();
    return words;
}

namespace {
double secondsApart(const CitavoBooking& booking, const Meeting& meeting)
{
    return std::fabs(booking.startsAt.secondsSince(meeting.startedAt));
}
} // namespace

int matchScore(const CitavoBooking& booking, const Meeting& meeting)
{
    int score = 0;
    const QString guest = booking.guest.email.toLower();
    for (const Participant& p : meeting.participants)
        if (p.email && p.email->toLower() == guest) {
            // Given once, even if the guest's address appears under two participants.
            score += guestScore;
            break;
        }

    // Whole minutes are deducted: 150 s apart costs 2 points. The floor of 0 keeps a distant
    // booking from losing its guest or title points.
    const double minutes = std::trunc(secondsApart(booking, meeting) / 60.0);
    score += static_cast<int>(std::max(0.0, closenessScore - minutes));

    const QSet<QString> bookingWords = normalizedWords(booking.title);
    const QSet<QString> meetingWords = normalizedWords(meeting.title);
    int shared = 0;
    for (const QString& w : bookingWords)
        if (meetingWords.contains(w))
            ++shared;
    return score + shared * sharedWordScore;
}

std::vector<CitavoBooking> rank(std::vector<CitavoBooking> bookings, const Meeting& meeting)
{
    // Keeps just the two statuses sync() accepts, so no candidate is offered that it would refuse
    // at once.
    std::erase_if(bookings, [](const CitavoBooking& b) {
        return b.status != QLatin1String("confirmed") && b.status != QLatin1String("completed");
    });
    struct Keyed {
        int score;
        double apart;
        CitavoBooking booking;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(bookings.size());
    for (auto& b : bookings) {
        // Both values are read before the booking is moved into the list.
        const int score = matchScore(b, meeting);
        const double apart = secondsApart(b, meeting);
        keyed.push_back({score, apart, std::move(b)});
    }
    // Distance still matters after equal scores: 61 s and 119 s both count as 1 minute, and the
    // nearer wins. Ten minutes before and ten after tie on distance, so the earlier start wins.
    // The uid settles the rest, as std::sort keeps no order among equals.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.apart != b.apart)
            return a.apart < b.apart;
        if (a.booking.startsAt != b.booking.startsAt)
            return a.booking.startsAt < b.booking.startsAt;
        return a.booking.uid < b.booking.uid;
    });
    std::vector<CitavoBooking> out;
    for (std::size_t i = 0; i < keyed.size() && i < maxCandidates; ++i)
        out.push_back(std::move(keyed[i].booking));
    return out;
}

} // namespace CitavoMatching
