/*
 * Converts what a CalendarStore reports into the records the rest of the program uses: calendar
 * options, and event snapshots with participants and a video-call link. The asynchronous readers
 * check access first, then fetch calendars and, for upcoming events, the events of the chosen
 * ones. Each event passes through snapshot(), which builds on the static rules for participants,
 * company names and meeting links. Those rules hold no state; the only member is the owned store,
 * to which change notices and access requests are also passed.
 */
#include "CalendarService.h"

#include "clock/Clock.h"
#include "engines/MeetingRecommendationEngine.h"
#include "text/TextUtils.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// Stands in when a calendar has no colour; written in the same "#RRGGBB" upper-case form that
// hexColor produces.
const QString fallbackColor = QStringLiteral("#7C6BF2");

// Video-call services whose links make an event a meeting.
const QStringList meetingHosts = {
    QStringLiteral("zoom.us"),
    QStringLiteral("meet.google.com"),
    QStringLiteral("teams.microsoft.com"),
    QStringLiteral("teams.live.com"),
    QStringLiteral("gov.teams.microsoft.us"),
    QStringLiteral("whereby.com"),
    QStringLiteral("webex.com"),
    QStringLiteral("around.co"),
    QStringLiteral("meet.jit.si"),
    QStringLiteral("riverside.fm"),
    QStringLiteral("butter.us"),
    QStringLiteral("demodesk.com"),
};

// Personal mail services: their domain says nothing about the person's company.
const QStringList freeMailDomains = {
    QStringLiteral("gmail.com"),   QStringLiteral("icloud.com"), QStringLiteral("outlook.com"),
    QStringLiteral("hotmail.com"), QStringLiteral("yahoo.com"),  QStringLiteral("proton.me"),
};

// Strict percent-decoding: a stray "%" or bytes that are not UTF-8 make it fail.
std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // Both hex digits must still be there: in "a%4" the "%" is at 1 and 1 + 2 reaches the size
        // 3, so decoding fails instead of reading past the end.
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "%40" gives 4 * 16 + 0 = 64, the byte for "@". The two digits are then skipped here and
        // the "%" by the loop's own step.
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    // The bytes are gathered first and decoded together, because one character may span several
    // escapes ("%C3%B1" is "ñ"). decode() converts only when assigned to the QString, so
    // hasError() has to be asked after that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(out);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Only white space starts a new word, and the other letters are lowered: "ACME labs" becomes "Acme
// Labs". Other separators must be turned into spaces beforehand, as companyName does with hyphens.
QString capitalizedWords(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            out.append(c);
            atWordStart = true;
        } else {
            out.append(atWordStart ? c.toUpper() : c.toLower());
            atWordStart = false;
        }
    }
    return out;
}

int colorChannel(double component)
{
    // The small allowance keeps a channel that came from 8 bits (n / 255) at n.
    const double scaled = std::floor(component * 255.0 + 1e-9);
    // Components outside 0 to 1 are clamped before the conversion to int, so 1.2 (306) ends as 255
    // and a negative one as 0. hexColor relies on this to get two digits per channel.
    return int(std::clamp(scaled, 0.0, 255.0));
}

} // namespace

QString CalendarService::CalendarError::description() const
{
    if (kind == Kind::store)
        return storeMessage;
    return QStringLiteral("Merivane no tiene acceso de lectura al calendario.");
}

CalendarService::CalendarService(std::unique_ptr<CalendarStore> store) : m_store(std::move(store)) {}

void CalendarService::observeChanges(std::function<void()> handler)
{
    m_store->setChangeHandler(std::move(handler));
}

QCoro::Task<Expected<bool, CalendarService::CalendarError>> CalendarService::requestAccess()
{
    // With access already granted the store is not asked again.
    if (m_store->authorizationStatus() == CalendarAuthorizationStatus::fullAccess)
        co_return true;
    const Expected<bool, CalendarStoreError> granted = co_await m_store->requestFullAccess();
    // A failed request and a refusal are kept apart: the first carries the store's text, the
    // second becomes accessDenied. A successful result therefore holds true, never false.
    if (!granted)
        co_return unexpected(CalendarError{CalendarError::Kind::store, granted.error().message});
    if (!*granted)
        co_return unexpected(CalendarError{CalendarError::Kind::accessDenied, {}});
    co_return true;
}

QCoro::Task<std::vector<CalendarOption>> CalendarService::availableCalendars()
{
    // Callers get the same empty list for missing access as for an account without calendars;
    // authorizationStatus() tells the two apart.
    if (!co_await m_store->hasFullAccess())
        co_return std::vector<CalendarOption>{};
    const std::vector<CalendarStoreCalendar> calendars = co_await m_store->calendars();
    std::vector<CalendarOption> options;
    options.reserve(calendars.size());
    for (const CalendarStoreCalendar& c : calendars)
        options.push_back({c.identifier, c.title, c.source.title, hexColor(c.color), provider(c.source)});
    co_return CalendarOption::sorted(std::move(options));
}

// The arguments are taken by value because the coroutine suspends before it uses them: a reference
// to a caller's temporary could dangle by then.
QCoro::Task<std::vector<CalendarEventSnapshot>> CalendarService::upcomingEvents(QSet<QString> selectedCalendarIDs,
                                                                                bool useAllCalendars,
                                                                                bool includeEventsWithoutParticipants,
                                                                                Timestamp from,
                                                                                std::optional<Timestamp> through)
{
    // The default window is counted from the current time, not from `from`.
    const Timestamp end = through.value_or(defaultEnd(Clock::now()));
    if (!co_await m_store->hasFullAccess())
        co_return std::vector<CalendarEventSnapshot>{};

    const std::vector<CalendarStoreCalendar> calendars = co_await m_store->calendars();
    std::vector<QString> calendarIDs;
    // The selection is matched against the calendars the store has now, so a remembered identifier
    // whose calendar is gone drops out here.
    for (const CalendarStoreCalendar& c : calendars)
        if (useAllCalendars || selectedCalendarIDs.contains(c.identifier))
            calendarIDs.push_back(c.identifier);
    // Nothing chosen means no events, and the store is never queried with an empty list of
    // calendars.
    if (calendarIDs.empty())
        co_return std::vector<CalendarEventSnapshot>{};

    const std::vector<CalendarStoreEvent> events = co_await m_store->events(from, end, std::move(calendarIDs));
    std::vector<CalendarEventSnapshot> snapshots;
    snapshots.reserve(events.size());
    for (const CalendarStoreEvent& event : events) {
        if (event.isAllDay || event.isCancelled)
            continue;
        if (auto s = snapshot(event, includeEventsWithoutParticipants))
            snapshots.push_back(std::move(*s));
    }
    // Stable, so events that start at the same moment keep the order in which the store gave them.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const CalendarEventSnapshot& a, const CalendarEventSnapshot& b) { return a.startDate < b.startDate; });
    co_return snapshots;
}

Timestamp CalendarService::defaultEnd(Timestamp now)
{
    // Days are added in local time, so the end keeps the same clock time across a daylight-saving
    // change, when 14 days last an hour more or less than 336 hours.
    const QDateTime later = now.toDateTime().toLocalTime().addDays(14);
    if (!later.isValid())
        return now.addingSeconds(1209600);
    // Reached with a valid local date only; otherwise the end is a fixed 14 * 86400 = 1209600
    // seconds after `now`.
    return Timestamp::fromDateTime(later);
}

std::optional<CalendarEventSnapshot> CalendarService::snapshot(const CalendarStoreEvent& event,
                                                               bool includeEventsWithoutParticipants)
{
    CalendarEventSnapshot s;
    // Participants and link come first because isMeetingLike judges the snapshot at this point,
    // with every other field still at its default. A rule that looked at the title or the dates
    // would need them assigned before the call.
    s.participants = participants(event.attendees);
    s.meetingURL = meetingURL(event);
    if (!includeEventsWithoutParticipants && !MeetingRecommendationEngine::isMeetingLike(s))
        return std::nullopt;
    s.id = event.identifier;
    // Trimmed before the test, so a title made only of spaces also gets the placeholder.
    const QString title = event.title.value_or(QString()).trimmed();
    s.title = title.isEmpty() ? QStringLiteral("Reunión sin título") : title;
    s.startDate = event.startDate;
    s.endDate = event.endDate;
    s.calendarIdentifier = event.calendarIdentifier;
    s.calendarTitle = event.calendarTitle;
    if (event.location && !event.location->isEmpty())
        s.location = event.location;
    return s;
}

// Gives one participant per attendee, in the same order; an attendee with neither name nor address
// is kept under a generic name.
std::vector<Participant> CalendarService::participants(const std::vector<CalendarStoreAttendee>& attendees)
{
    std::vector<Participant> out;
    out.reserve(attendees.size());
    for (const CalendarStoreAttendee& a : attendees) {
        Participant p;
        QString address = a.url;
        address.remove(QStringLiteral("mailto:"));
        if (const auto decoded = percentDecoded(address); decoded && !decoded->isEmpty() && decoded->contains(u'@'))
            p.email = *decoded;
        const QString name = a.name.trimmed();
        p.name = !name.isEmpty() ? name : p.email ? *p.email : QStringLiteral("Participante");
        p.company = companyName(p.email);
        // A new random id on every conversion: the same attendee read twice gets two ids, so they
        // cannot be used to match people between reads.
        p.id = QUuid::createUuid();
        out.push_back(std::move(p));
    }
    return out;
}

// The event's own URL wins over links in the location, and those over links in the notes. Within a
// text the first link to a known service is taken, so an agenda link before it does no harm.
std::optional<QUrl> CalendarService::meetingURL(const CalendarStoreEvent& event)
{
    if (event.url && isMeetingURL(*event.url))
        return event.url;
    for (const std::optional<QString>& text : {event.location, event.notes}) {
        if (!text)
            continue;
        for (const QUrl& link : detectLinks(*text))
            if (isMeetingURL(link))
                return link;
    }
    return std::nullopt;
}

bool CalendarService::isMeetingURL(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    // The dot in front of the service's name makes the match end at a label: "us02web.zoom.us"
    // counts as "zoom.us", "notzoom.us" does not.
    return std::any_of(meetingHosts.begin(), meetingHosts.end(), [&](const QString& h) {
        return host == h || host.endsWith(u'.' + h);
    });
}

std::optional<QString> CalendarService::companyName(const std::optional<QString>& email)
{
    if (!email)
        return std::nullopt;
    const QStringList pieces = email->split(u'@', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.last().isEmpty())
        return std::nullopt;
    // The text after the last "@" is the domain. Its first label names the company:
    // "ana@north-wind.com" gives "north-wind", then "north wind", then "North Wind".
    const QString domain = pieces.last();
    if (freeMailDomains.contains(domain.toLower()))
        return std::nullopt;
    const QStringList labels = domain.split(u'.', Qt::SkipEmptyParts);
    // A domain made only of dots leaves no labels, and first() must not be called on an empty
    // list.
    QString label = labels.isEmpty() ? domain : labels.first();
    label.replace(u'-', u' ');
    return capitalizedWords(label);
}

QString CalendarService::hexColor(const std::optional<CalendarColor>& color)
{
    if (!color)
        return fallbackColor;
    // Each channel is padded to two hex digits, so 5 is written "05" and the text always has seven
    // characters.
    return QStringLiteral("#%1%2%3")
        .arg(colorChannel(color->red), 2, 16, QChar(u'0'))
        .arg(colorChannel(color->green), 2, 16, QChar(u'0'))
        .arg(colorChannel(color->blue), 2, 16, QChar(u'0'))
        .toUpper();
}

CalendarOption::Provider CalendarService::provider(const CalendarStoreSource& source)
{
    // Names are tested before the type because a provider can be reached through a general
    // protocol: a calDAV source titled "Google" is reported as google. The type decides only when
    // no name matches.
    const QString key = TextUtils::fold(source.title + u' ' + source.sourceIdentifier).toLower();
    if (key.contains(QStringLiteral("google")) || key.contains(QStringLiteral("gmail")))
        return CalendarOption::Provider::google;
    if (key.contains(QStringLiteral("icloud")) || key.contains(QStringLiteral("mobileme")))
        return CalendarOption::Provider::iCloud;
    switch (source.type) {
    case CalendarSourceType::local: return CalendarOption::Provider::local;
    case CalendarSourceType::exchange: return CalendarOption::Provider::exchange;
    case CalendarSourceType::calDAV: return CalendarOption::Provider::calDAV;
    case CalendarSourceType::mobileMe: return CalendarOption::Provider::iCloud;
    case CalendarSourceType::subscribed: return CalendarOption::Provider::subscribed;
    case CalendarSourceType::birthdays: return CalendarOption::Provider::birthdays;
    case CalendarSourceType::other: break;
    }
    return CalendarOption::Provider::other;
}

std::vector<QUrl> CalendarService::detectLinks(const QString& text)
{
    // Matches either an explicit scheme or a bare host whose last label has two or more letters:
    // "zoom.us/j/1" qualifies, "v1.2" does not. The lookbehind stops a bare match from starting
    // inside a word, a path or the domain of an address. The rest runs up to white space, a quote
    // or an angle bracket.
    static const QRegularExpression linkPattern(
        QStringLiteral(R"((?:\b(?:https?|ftp)://|(?<![\w.@/-])(?=[a-z0-9-]+(?:\.[a-z0-9-]+)*\.[a-z]{2,}\b))[^\s<>"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Links are found first, so an "@" inside one (a meeting path, a query) stays part
    // of it. Without a scheme, an "@" before the path makes the text an e-mail
    // address ("ana.garcia@zoom.us"), whose domain is no web link.
    static const QRegularExpression addressWithoutScheme(QStringLiteral(R"(^[^/?#]*@)"));
    static const QRegularExpression schemePrefix(QStringLiteral(R"(^(?:https?|ftp)://)"),
                                                 QRegularExpression::CaseInsensitiveOption);

    std::vector<QUrl> links;
    for (auto it = linkPattern.globalMatch(text); it.hasNext();) {
        QString candidate = it.next().captured();
        const bool hasScheme = schemePrefix.match(candidate).hasMatch();
        if (!hasScheme && addressWithoutScheme.match(candidate).hasMatch())
            continue;
        // Sentence punctuation and an unbalanced closing bracket are not part of a link.
        while (!candidate.isEmpty()) {
            const QChar last = candidate.back();
            if (QStringLiteral(".,;:!?").contains(last)) {
                candidate.chop(1);
            } else if ((last == u')' && candidate.count(u'(') < candidate.count(u')'))
                       || (last == u']' && candidate.count(u'[') < candidate.count(u']'))) {
                candidate.chop(1);
            } else {
                break;
            }
        }
        if (candidate.isEmpty())
            continue;
        // Without a scheme QUrl would read "zoom.us/j/1" as a relative path with no host, and the
        // check below would drop it.
        if (!hasScheme)
            candidate.prepend(QStringLiteral("http://"));
        const QUrl url(candidate, QUrl::TolerantMode);
        if (url.isValid() && !url.host().isEmpty())
            links.push_back(url);
    }
    return links;
}
