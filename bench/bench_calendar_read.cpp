// Reading the next 14 days from desktop calendars that hold 2,000 single events and 100
// endless daily series (four calendars, each with a quarter of both). Prints the first
// read (which opens the calendars) and the median of the reads after it.
//
//   scripts/test-env build/bench/bench_calendar_read
#include "EdsFixture.h"

#include "calendar/CalendarService.h"
#include "platform/EdsCalendarStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Builds iCalendar text in memory, writes one file per calendar into a temporary folder, registers
// each with the test registry and then times repeated reads through CalendarService on top of
// EdsCalendarStore. One value of now feeds both the generated dates and the start of the read
// window, so the two stay aligned. The calendars must be added before the first read, since the
// reads ask for the ids collected while adding them.
QString icsTime(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")); }

QByteArray calendarFile(int calendar, int singles, int series, const QDateTime& now)
{
    QString out;
    QTextStream s(&out);
    s << "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Merivane//bench//ES\n";
    // The factor 7919 shares no divisor with the 35,040 quarter hours of 365 days, so the 500
    // events of a calendar get distinct starts. With calendar 0 and i = 1 the offset is 7919 -
    // 17472 = -9553 quarter hours, about 99.5 days before now.
    for (int i = 0; i < singles; ++i) {
        // Spread over a year around now, at whole quarter hours.
        const QDateTime start = now.addSecs(qint64((i * 7919 + calendar * 131) % (365 * 96) - 182 * 96) * 900);
        s << "BEGIN:VEVENT\nUID:single-" << calendar << '-' << i << "\nDTSTAMP:" << icsTime(now)
          << "\nDTSTART:" << icsTime(start) << "\nDTEND:" << icsTime(start.addSecs(1800)) << "\nSUMMARY:Reunión " << i
          << "\nLOCATION:Sala " << (i % 12) << "\nDESCRIPTION:Agenda y enlace https://acme.zoom.us/j/" << i
          << "\nATTENDEE;CN=Ana Pérez:mailto:ana%40acme-corp.com\nATTENDEE:mailto:luis" << i << "@gmail.com\nEND:VEVENT\n";
    }
    // The first series starts 400 days ago and the rule has neither COUNT nor UNTIL, so each
    // series is already running and recurs throughout the read window.
    for (int i = 0; i < series; ++i) {
        const QDateTime start = now.addDays(-400 - i).addSecs(qint64(i % 40) * 900);
        s << "BEGIN:VEVENT\nUID:daily-" << calendar << '-' << i << "\nDTSTAMP:" << icsTime(now)
          << "\nDTSTART:" << icsTime(start) << "\nDTEND:" << icsTime(start.addSecs(900))
          << "\nRRULE:FREQ=DAILY\nSUMMARY:Diaria " << i << "\nURL:https://meet.google.com/abc-defg-" << i
          << "\nATTENDEE;CN=Carla:mailto:carla@globex.cl\nEND:VEVENT\n";
    }
    s << "END:VCALENDAR\n";
    return out.toUtf8();
}

// Blocks until the task is done by spinning an event loop, so a QCoreApplication must exist. The
// optional lets T lack a default constructor; the lambda lives until waitFor returns, which keeps
// its captured references valid.
template <typename T>
T run(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); }());
    return std::move(*out);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int calendars = 4, singles = 2000 / calendars, series = 100 / calendars, runs = 15;

    QTemporaryDir dir;
    EdsFixture eds;
    if (!eds.ok()) {
        std::fprintf(stderr, "no calendar registry: %s\n", qPrintable(eds.error()));
        return 1;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSet<QString> ids;
    for (int c = 0; c < calendars; ++c) {
        const QString path = dir.filePath(QStringLiteral("bench-%1.ics").arg(c));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(calendarFile(c, singles, series, now)) < 0)
            return 1;
        // Closing flushes QFile's buffer, so the text has left the process before the calendar is
        // added.
        f.close();
        const QString uid = EdsFixture::uniqueUid(QStringLiteral("bench-%1").arg(c));
        if (!eds.addCalendar(uid, QStringLiteral("Bench %1").arg(c), QStringLiteral("local"), {}, path)) {
            std::fprintf(stderr, "could not create a calendar: %s\n", qPrintable(eds.error()));
            return 1;
        }
        ids.insert(uid);
    }

    CalendarService service(std::make_unique<EdsCalendarStore>());
    const Timestamp from = Timestamp::fromDateTime(now).addingSeconds(-900);
    std::vector<double> times;
    size_t found = 0;
    // Makes 16 reads: the first is taken out below, leaving 15, whose median is element 7 once
    // sorted.
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        found = run(service.upcomingEvents(ids, false, false, from)).size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    std::printf("calendar read, 14 days, %d calendars, %d events, %d endless daily series: %zu occurrences\n",
                calendars, singles * calendars, series * calendars, found);
    std::printf("first read (opens the calendars): %.1f ms\n", first);
    std::printf("median of %d reads: %.1f ms\n", runs, times[times.size() / 2]);
    return 0;
}
