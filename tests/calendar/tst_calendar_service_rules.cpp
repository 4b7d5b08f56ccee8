// The calendar service's own rules: links, companies, colours, accounts, participants,
// and what it asks of the store. A scripted store stands in where the desktop's calendar
// service cannot produce the case (write-only access, a refusal, counting queries).
#include "AwaitTask.h"
#include "calendar/CalendarService.h"

#include <QTest>

#include <optional>

namespace {

// Stands in for the calendar store: a test sets the answers through the public fields and reads
// the counters back afterwards. The service takes ownership of the store, so tests take the raw
// pointer from the unique_ptr before moving it and use that pointer only while the service is
// alive.
class ScriptedStore final : public CalendarStore {
public:
    // The defaults describe a store with full access that grants requests, so a test about sorting
    // or filtering needs no permission setup.
    CalendarAuthorizationStatus status = CalendarAuthorizationStatus::fullAccess;
    Expected<bool, CalendarStoreError> requestAnswer = true;
    std::vector<CalendarStoreCalendar> storeCalendars;
    std::vector<CalendarStoreEvent> storeEvents;
    int requests = 0, calendarReads = 0, eventReads = 0;
    // Holds the identifiers of the latest events() call only. It keeps its old value when no new
    // read happens, so a test that expects no read has to compare eventReads instead.
    std::vector<QString> lastCalendarIDs;

    CalendarAuthorizationStatus authorizationStatus() const override { return status; }
    // Counts the call and returns the scripted answer. It leaves the status field as it was, so a
    // granted request does not turn a notDetermined store into one with full access.
    QCoro::Task<Expected<bool, CalendarStoreError>> requestFullAccess() override
    {
        ++requests;
        auto copy = requestAnswer;
        co_return copy;
    }
    // Derived from the same field as authorizationStatus(), so the two cannot disagree; write-only
    // access counts as no access here. This call is not counted, which lets a permission check
    // pass without showing up as a read.
    QCoro::Task<bool> hasFullAccess() override { co_return status == CalendarAuthorizationStatus::fullAccess; }
    QCoro::Task<std::vector<CalendarStoreCalendar>> calendars() override
    {
        ++calendarReads;
        auto copy = storeCalendars; // GCC 12 moves from a member named in co_return
        co_return copy;
    }
    // Ignores the time window and merely records the calendar identifiers: the whole scripted list
    // comes back whatever is asked for. An event absent from a result was therefore dropped by the
    // service, not by the store.
    QCoro::Task<std::vector<CalendarStoreEvent>> events(Timestamp, Timestamp, std::vector<QString> ids) override
    {
        ++eventReads;
        lastCalendarIDs = ids;
        auto copy = storeEvents;
        co_return copy;
    }
    void setChangeHandler(std::function<void()>) override {}
};

// Builds a black calendar in a local account. The account name is both the source title and, after
// "local:", the source identifier, so calendars given the same name share one account.
CalendarStoreCalendar calendar(const QString& id, const QString& title, const QString& account)
{
    return {id, title, CalendarColor{0, 0, 0}, {account, QStringLiteral("local:") + account, CalendarSourceType::local}};
}

// Builds a half-hour event whose identifier is also its title. It carries a meeting link by
// default, so it passes the service's filter for events without a link or attendees; tests reset
// the url where they need the opposite.
CalendarStoreEvent storeEvent(const QString& id, double start, QString calendarId = QStringLiteral("c1"))
{
    CalendarStoreEvent e;
    e.identifier = id;
    e.title = id;
    e.startDate = Timestamp::fromReferenceSeconds(start);
    e.endDate = Timestamp::fromReferenceSeconds(start + 1800);
    e.calendarIdentifier = std::move(calendarId);
    e.url = QUrl(QStringLiteral("https://zoom.us/j/1"));
    return e;
}

// Keeps the order of the snapshots, unsorted, so comparing the result also checks the order the
// service produced.
QStringList ids(const std::vector<CalendarEventSnapshot>& events)
{
    QStringList out;
    for (const auto& e : events)
        out << e.id;
    return out;
}

} // namespace

class CalendarServiceRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The host alone decides: it must equal a known meeting host or end with a dot followed by
    // one, ignoring letter case. Scheme and path play no part, as the ftp row shows.
    void meetingLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isMeeting");
        QTest::newRow("host itself") << "https://zoom.us/j/1" << true;
        QTest::newRow("sub-domain") << "https://acme.zoom.us/j/1" << true;
        QTest::newRow("letter case") << "https://Meet.Google.COM/abc" << true;
        QTest::newRow("government service") << "https://gov.teams.microsoft.us/l/x" << true;
        // The host does end in "zoom.us", but the character before that is a "t" and not a dot, so
        // a bare suffix comparison would wrongly accept it.
        QTest::newRow("ends with the text, no dot") << "https://notzoom.us/j/1" << false;
        QTest::newRow("host as a prefix") << "https://meet.google.com.example.org/x" << false;
        // In a mailto URL everything after the colon is path, so the host is empty although the
        // text contains a meeting domain.
        QTest::newRow("no host") << "mailto:ana@zoom.us" << false;
        QTest::newRow("any scheme") << "ftp://webex.com/x" << true;
    }
    void meetingLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, isMeeting);
        QCOMPARE(CalendarService::isMeetingURL(QUrl(url)), isMeeting);
    }

    // The sources are tried in the order own link, location, notes, and links that are not
    // meetings are passed over. An empty string in the first three columns means the field stays
    // unset; in the last it means no link is found.
    void meetingLinkSources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own link wins over notes") << "https://meet.google.com/a" << "" << "https://zoom.us/j/2"
                                                  << "https://meet.google.com/a";
        // The own link is not a meeting and "Sala 4" holds no address, so the search reaches the
        // notes.
        QTest::newRow("other own link falls through") << "https://acme.com/agenda" << "Sala 4" << "https://zoom.us/j/2"
                                                      << "https://zoom.us/j/2";
        QTest::newRow("location before notes") << "" << "https://whereby.com/x" << "https://zoom.us/j/2"
                                               << "https://whereby.com/x";
        // The search goes on past the first link in the text, because acme.com is no meeting host,
        // and stops at zoom.us/j/3 before the webex one. The comma behind the address is not part
        // of the result.
        QTest::newRow("first meeting link of a text") << "" << ""
                                                      << "Agenda https://acme.com y luego https://zoom.us/j/3, o https://webex.com/4"
                                                      << "https://zoom.us/j/3";
        // A bare address is recognised too and comes back with http, not https, in front.
        QTest::newRow("address without scheme") << "" << "zoom.us/j/5" << "" << "http://zoom.us/j/5";
        QTest::newRow("closing bracket and full stop") << "" << "" << "(https://zoom.us/j/6)." << "https://zoom.us/j/6";
        // The domain after the at sign is a meeting host, so reading it as a bare address would
        // turn a mail contact into a meeting link.
        QTest::newRow("an e-mail address is no link") << "" << "" << "Escribir a equipo@zoom.us" << "";
        // Here the part before the at sign has a dot and looks like a host itself; neither half
        // may be taken for a link.
        QTest::newRow("dotted e-mail address is no link") << "" << "" << "Escribir a ana.garcia@zoom.us" << "";
        // An at sign alone does not make an address: this one comes after the host, within the
        // path, so the link must survive whole. It ends at the blank before "y listo", and its
        // percent escapes stay encoded.
        QTest::newRow("raw at sign in a link's path")
            << "" << ""
            << "Unirse: https://teams.microsoft.com/l/meetup-join/19:meeting_x@thread.v2/0?context=%7B%7D y listo"
            << "https://teams.microsoft.com/l/meetup-join/19:meeting_x@thread.v2/0?context=%7B%7D";
        QTest::newRow("raw at sign in a path without scheme")
            << "" << "teams.microsoft.com/l/meetup-join/19:meeting_x@thread.v2/0" << ""
            << "http://teams.microsoft.com/l/meetup-join/19:meeting_x@thread.v2/0";
        QTest::newRow("address beside a link") << "" << ""
                                               << "ana@acme.com, https://zoom.us/j/8 o luis@zoom.us"
                                               << "https://zoom.us/j/8";
        QTest::newRow("link inside markup") << "" << "" << "<a href=\"https://teams.live.com/meet/7\">unirse</a>"
                                            << "https://teams.live.com/meet/7";
        QTest::newRow("nothing") << "" << "Sala 1" << "Sin enlace" << "";
    }
    void meetingLinkSources()
    {
        QFETCH(QString, url);
        QFETCH(QString, location);
        QFETCH(QString, notes);
        QFETCH(QString, expected);
        // Fields are assigned only when the row has text, so the service sees an absent field and
        // not one that is present but empty.
        CalendarStoreEvent e;
        if (!url.isEmpty())
            e.url = QUrl(url);
        if (!location.isEmpty())
            e.location = location;
        if (!notes.isEmpty())
            e.notes = notes;
        const std::optional<QUrl> found = CalendarService::meetingURL(e);
        QCOMPARE(found ? found->toString() : QString(), expected);
    }

    // The name comes from the first label of the domain: hyphens become blanks and each word gets
    // one capital followed by lower case. Free-mail domains give no company.
    void companies_data()
    {
        QTest::addColumn<QString>("email"); // "-" for none
        QTest::addColumn<QString>("company"); // "-" for none
        QTest::newRow("none") << "-" << "-";
        QTest::newRow("company domain") << "ana@acme.com" << "Acme";
        QTest::newRow("hyphenated words") << "ana@ACME-corp.io" << "Acme Corp";
        // Only the first label counts, so ventas.globex.cl gives "Ventas" and not the registered
        // name "Globex".
        QTest::newRow("sub-domain label") << "carla@ventas.globex.cl" << "Ventas";
        QTest::newRow("free mail, any case") << "luis@GMail.com" << "-";
        QTest::newRow("each free-mail domain") << "x@proton.me" << "-";
        // Free mail is matched against the whole domain, so an extra label in front is enough to
        // make it a company, named after that label.
        QTest::newRow("free mail sub-domain is a company") << "x@mail.yahoo.com" << "Mail";
        QTest::newRow("last at sign") << "a@b@initech.com" << "Initech";
        // Empty parts around the at signs do not count: "ana@" leaves "ana" as its last part,
        // which becomes the name, while "@@" leaves nothing and gives none.
        QTest::newRow("no domain") << "ana@" << "Ana";
        QTest::newRow("only at signs") << "@@" << "-";
    }
    void companies()
    {
        QFETCH(QString, email);
        QFETCH(QString, company);
        const auto found = CalendarService::companyName(email == u"-" ? std::nullopt : std::optional<QString>(email));
        QCOMPARE(found.value_or(QStringLiteral("-")), company);
    }

    // Channels run from 0 to 1 and are scaled by 255, then cut off rather than rounded: 0.5 gives
    // 127.5, hence 127 or 7F. Without a colour a fixed default is returned.
    void colours_data()
    {
        QTest::addColumn<bool>("hasColor");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::addColumn<QString>("hex");
        QTest::newRow("none") << false << 0.0 << 0.0 << 0.0 << "#7C6BF2";
        QTest::newRow("half truncates") << true << 0.5 << 0.0 << 1.0 << "#7F00FF";
        // 98, 160 and 234 are 62, A0 and EA in hexadecimal. Because the scaling truncates, a
        // product landing just below 98 would print 61, so this row pins the round trip of
        // eight-bit colours.
        QTest::newRow("from eight bits") << true << 98 / 255.0 << 160 / 255.0 << 234 / 255.0 << "#62A0EA";
    }
    void colours()
    {
        QFETCH(bool, hasColor);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        QFETCH(QString, hex);
        const auto color = hasColor ? std::optional<CalendarColor>(CalendarColor{red, green, blue}) : std::nullopt;
        QCOMPARE(CalendarService::hexColor(color), hex);
    }

    // Title and identifier are looked at before the type: a Google or iCloud account reached over
    // CalDAV is reported under its own name. Where neither text gives a hint, the type decides.
    void providers_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<CalendarSourceType>("type");
        QTest::addColumn<QString>("provider");
        QTest::newRow("gmail address") << "ana@gmail.com" << "webdav:1" << CalendarSourceType::calDAV << "google";
        QTest::newRow("google account kind") << "ana@acme.com" << "google:2" << CalendarSourceType::calDAV << "google";
        // Accents and case are ignored in the title, so "GÓOGLE" matches even with an unhelpful
        // identifier and the type other.
        QTest::newRow("accents and case") << "Cuenta GÓOGLE" << "x" << CalendarSourceType::other << "google";
        QTest::newRow("icloud") << "iCloud" << "webdav:3" << CalendarSourceType::calDAV << "iCloud";
        QTest::newRow("local") << "On This Computer" << "local:local-stub" << CalendarSourceType::local << "local";
        QTest::newRow("exchange") << "Oficina" << "ews:4" << CalendarSourceType::exchange << "exchange";
        QTest::newRow("caldav") << "Nextcloud" << "webdav:5" << CalendarSourceType::calDAV << "calDAV";
        QTest::newRow("mobileme type") << "Antigua" << "x" << CalendarSourceType::mobileMe << "iCloud";
        QTest::newRow("subscribed") << "Feriados" << "webcal:6" << CalendarSourceType::subscribed << "subscribed";
        QTest::newRow("birthdays") << "Contactos" << "contacts:7" << CalendarSourceType::birthdays << "birthdays";
        QTest::newRow("other") << "Clima" << "weather:8" << CalendarSourceType::other << "other";
    }
    void providers()
    {
        QFETCH(QString, title);
        QFETCH(QString, identifier);
        QFETCH(CalendarSourceType, type);
        QFETCH(QString, provider);
        QCOMPARE(rawValue(CalendarService::provider({title, identifier, type})), provider);
        QVERIFY(enumFromRawValue<CalendarOption::Provider>(provider).has_value());
        // Raw values are matched with their exact case: "google" parses back into a provider,
        // "Google" does not. Changing the spelling of a raw value would break reading it back.
        QVERIFY(!enumFromRawValue<CalendarOption::Provider>(QStringLiteral("Google")).has_value());
    }

    // The shown name is the trimmed name, else the decoded address, else "Participante". The
    // address counts as an e-mail only if it contains an at sign after decoding.
    void participants_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedEmail"); // "-" for none
        // Decoding comes before the check for an at sign; in the other order "ana%40acme.com"
        // would have no e-mail.
        QTest::newRow("encoded at sign, no name") << "mailto:ana%40acme.com" << "" << "ana@acme.com" << "ana@acme.com";
        QTest::newRow("name trimmed") << "mailto:ana@acme.com" << "  Ana Pérez\n" << "Ana Pérez" << "ana@acme.com";
        QTest::newRow("blank name, no address") << "mailto:" << "  " << "Participante" << "-";
        QTest::newRow("no at sign") << "mailto:sala-3" << "Sala 3" << "Sala 3" << "-";
        // "%zz" is no valid escape, and then the whole address is discarded although it has a
        // plain at sign. With no name either, the placeholder remains.
        QTest::newRow("broken encoding") << "mailto:ana%zz@acme.com" << "" << "Participante" << "-";
        // The scheme is removed wherever it occurs, not just at the start, so the trailing one
        // disappears as well.
        QTest::newRow("every mailto removed") << "mailto:x@y.commailto:" << "" << "x@y.com" << "x@y.com";
        // Unlike the name, the address is neither trimmed nor lower-cased, so the leading blank
        // appears in the e-mail and in the name taken from it.
        QTest::newRow("case kept, blanks kept") << "mailto: Ana@Acme.com" << "" << " Ana@Acme.com" << " Ana@Acme.com";
    }
    void participants()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedEmail);
        const auto people = CalendarService::participants({{address, name}});
        QCOMPARE(people.size(), size_t(1));
        QCOMPARE(people[0].name, expectedName);
        QCOMPARE(people[0].email.value_or(QStringLiteral("-")), expectedEmail);
        QVERIFY(!people[0].id.isNull());
    }

    // The requests column tells how often the store may be asked. With full access it is 0, and
    // the scripted refusal in that row would surface as an error if the service asked anyway.
    void accessRequest_data()
    {
        QTest::addColumn<CalendarAuthorizationStatus>("status");
        QTest::addColumn<bool>("answerGranted");
        QTest::addColumn<bool>("answerFails");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error"); // empty: granted
        QTest::newRow("already full access") << CalendarAuthorizationStatus::fullAccess << false << false << 0 << "";
        QTest::newRow("granted") << CalendarAuthorizationStatus::notDetermined << true << false << 1 << "";
        QTest::newRow("refused") << CalendarAuthorizationStatus::denied << false << false << 1
                                 << "Merivane no tiene acceso de lectura al calendario.";
        // The error column works twice here: accessRequest() scripts this text as the store's
        // failure and then expects the same text back, so it must arrive unchanged and not be
        // replaced by the service's own refusal message.
        QTest::newRow("store failure passed on") << CalendarAuthorizationStatus::writeOnly << false << true << 1
                                                 << "El servicio no respondió";
    }
    void accessRequest()
    {
        QFETCH(CalendarAuthorizationStatus, status);
        QFETCH(bool, answerGranted);
        QFETCH(bool, answerFails);
        QFETCH(int, requests);
        QFETCH(QString, error);
        auto store = std::make_unique<ScriptedStore>();
        ScriptedStore* s = store.get();
        s->status = status;
        s->requestAnswer = answerFails ? Expected<bool, CalendarStoreError>(unexpected(CalendarStoreError{error}))
                                       : Expected<bool, CalendarStoreError>(answerGranted);
        CalendarService service(std::move(store));
        const auto result = awaitTask(service.requestAccess());
        QCOMPARE(s->requests, requests);
        QCOMPARE(result.has_value() ? QString() : result.error().description(), error);
    }

    void withoutFullAccessNothingIsRead_data()
    {
        QTest::addColumn<CalendarAuthorizationStatus>("status");
        QTest::newRow("not determined") << CalendarAuthorizationStatus::notDetermined;
        QTest::newRow("denied") << CalendarAuthorizationStatus::denied;
        QTest::newRow("write only") << CalendarAuthorizationStatus::writeOnly;
    }
    void withoutFullAccessNothingIsRead()
    {
        QFETCH(CalendarAuthorizationStatus, status);
        auto store = std::make_unique<ScriptedStore>();
        ScriptedStore* s = store.get();
        s->status = status;
        // The store does hold a calendar and an event, so an empty result can only come from the
        // permission check.
        s->storeCalendars = {calendar(QStringLiteral("c1"), QStringLiteral("A"), QStringLiteral("X"))};
        s->storeEvents = {storeEvent(QStringLiteral("e1"), 100)};
        CalendarService service(std::move(store));
        QVERIFY(awaitTask(service.availableCalendars()).empty());
        QVERIFY(awaitTask(service.upcomingEvents({}, true, true, Timestamp{}, Timestamp{1e6})).empty());
        // Requests are part of the sum because a read must not ask the user for access as a side
        // effect; that is left to requestAccess().
        QCOMPARE(s->requests + s->calendarReads + s->eventReads, 0);
    }

    // Within Casa, "Alfa" comes before "beta". Calendars 1 and 2 come out as 1, 2 although "Alfa"
    // precedes "Zeta", so titles are not compared across accounts whose names differ in case.
    void optionsSortByAccountThenTitle()
    {
        // Accented names must sort beside their plain letters: by code point "Ámbito" would come
        // after "Trabajo". The default locale is process-wide and stays set for the tests that run
        // after this one.
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Chile)); // names compare as the user reads them
        auto store = std::make_unique<ScriptedStore>();
        ScriptedStore* s = store.get();
        s->storeCalendars = {
            calendar(QStringLiteral("1"), QStringLiteral("Zeta"), QStringLiteral("Trabajo")),
            calendar(QStringLiteral("2"), QStringLiteral("Alfa"), QStringLiteral("trabajo")), // same account name but for case
            calendar(QStringLiteral("3"), QStringLiteral("beta"), QStringLiteral("Casa")),
            calendar(QStringLiteral("4"), QStringLiteral("Alfa"), QStringLiteral("Casa")),
            calendar(QStringLiteral("5"), QStringLiteral("Único"), QStringLiteral("Ámbito")),
        };
        CalendarService service(std::move(store));
        QStringList order;
        for (const CalendarOption& o : awaitTask(service.availableCalendars()))
            order << o.id;
        QCOMPARE(order, (QStringList{"5", "4", "3", "1", "2"}));
    }

    void eventsFilteredAndOrdered()
    {
        auto store = std::make_unique<ScriptedStore>();
        ScriptedStore* s = store.get();
        s->storeCalendars = {calendar(QStringLiteral("c1"), QStringLiteral("A"), QStringLiteral("X")),
                             calendar(QStringLiteral("c2"), QStringLiteral("B"), QStringLiteral("X"))};
        // The all-day and cancelled events both have a link and start before the others, so if
        // either slipped through it would appear near the head of the expected lists.
        auto allDay = storeEvent(QStringLiteral("all-day"), 50);
        allDay.isAllDay = true;
        auto cancelled = storeEvent(QStringLiteral("cancelled"), 60);
        cancelled.isCancelled = true;
        auto plain = storeEvent(QStringLiteral("plain"), 70);
        plain.url.reset();
        // Has no link but one attendee, which is enough to be kept when events with neither are
        // filtered out; "plain" has neither.
        auto withPerson = storeEvent(QStringLiteral("person"), 80);
        withPerson.url.reset();
        withPerson.attendees = {{QStringLiteral("mailto:a@b.com"), {}}};
        // The order is deliberately not chronological: "later" comes first and must move to the
        // end, while the two events at 200 must keep the store's order.
        s->storeEvents = {storeEvent(QStringLiteral("later"), 300), storeEvent(QStringLiteral("tie-first"), 200),
                          storeEvent(QStringLiteral("tie-second"), 200), allDay, cancelled, plain, withPerson};
        CalendarService service(std::move(store));

        // The first flag takes in every calendar, so the empty selection does not matter; the
        // second, false here, drops events with neither link nor attendees. Only "plain" differs
        // between this result and the next.
        QCOMPARE(ids(awaitTask(service.upcomingEvents({}, true, false, Timestamp{}, Timestamp{1e6}))),
                 (QStringList{"person", "tie-first", "tie-second", "later"}));
        QCOMPARE(ids(awaitTask(service.upcomingEvents({}, true, true, Timestamp{}, Timestamp{1e6}))),
                 (QStringList{"plain", "person", "tie-first", "tie-second", "later"}));
        QCOMPARE(s->lastCalendarIDs, (std::vector<QString>{"c1", "c2"}));

        // With the first flag false the selection counts. "gone" matches no calendar in the store
        // and is removed before the read, so only c2 is passed on.
        awaitTask(service.upcomingEvents({QStringLiteral("c2"), QStringLiteral("gone")}, false, true, Timestamp{}, Timestamp{1e6}));
        QCOMPARE(s->lastCalendarIDs, (std::vector<QString>{"c2"}));

        // Nothing chosen that exists: the store is never asked for events.
        const int reads = s->eventReads;
        QVERIFY(awaitTask(service.upcomingEvents({QStringLiteral("gone")}, false, true, Timestamp{}, Timestamp{1e6})).empty());
        // An empty selection with the first flag false means no calendars, not all of them.
        QVERIFY(awaitTask(service.upcomingEvents({}, false, true, Timestamp{}, Timestamp{1e6})).empty());
        QCOMPARE(s->eventReads, reads);
    }

    void snapshotFields()
    {
        CalendarStoreEvent e = storeEvent(QStringLiteral("id-1"), 10, QStringLiteral("cal"));
        e.title = QStringLiteral(" \n ");
        e.calendarTitle = QStringLiteral("Trabajo");
        e.location = QStringLiteral("   "); // blanks are a location
        const auto s = CalendarService::snapshot(e, false);
        QVERIFY(s.has_value());
        QCOMPARE(s->title, QStringLiteral("Reunión sin título"));
        QCOMPARE(s->location, std::optional<QString>(QStringLiteral("   ")));
        QCOMPARE(s->calendarTitle, QStringLiteral("Trabajo"));
        // A null string counts as no location, whereas the blanks above were kept as they were.
        // For the title, blank and absent text both lead to the placeholder.
        e.location = QString();
        e.title.reset();
        QCOMPARE(CalendarService::snapshot(e, false)->location, std::nullopt);
        QCOMPARE(CalendarService::snapshot(e, false)->title, QStringLiteral("Reunión sin título"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included at
// the end because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CalendarServiceRulesTest)
#include "tst_calendar_service_rules.moc"
