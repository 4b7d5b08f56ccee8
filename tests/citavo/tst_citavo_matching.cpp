#include "CitavoTestSupport.h"
#include "citavo/CitavoMatching.h"

#include <QTest>

using namespace CitavoTest;

namespace {

Participant participant(const QString& name, std::optional<QString> email)
{
    return Participant{QUuid::createUuid(), name, std::move(email), std::nullopt};
}

// Started at 10:00 UTC, no end.
Meeting meeting(std::vector<Participant> participants = {}, const QString& title = QStringLiteral("Demo Acme"))
{
    Meeting m;
    m.title = title;
    m.startedAt = at("2026-03-02T10:00:00Z");
    m.participants = std::move(participants);
    return m;
}

std::vector<QString> uids(const std::vector<CitavoBooking>& bookings)
{
    std::vector<QString> out;
    for (const auto& b : bookings)
        out.push_back(b.uid);
    return out;
}

} // namespace

class CitavoMatchingTest : public QObject {
    Q_OBJECT
private slots:
    void noAddressMakesOneQueryOverTheWindow()
    {
        FakeCitavo fake([](const CitavoHTTPRequest&) -> CitavoHTTPResult {
            return page({booking(QStringLiteral("b1"), QStringLiteral("confirmed"), at("2026-03-02T10:05:00Z"))});
        });
        const auto found = awaitTask(fake.client().matchingBookings(meeting({participant(QStringLiteral("Luis"), std::nullopt),
                                                                        participant(QStringLiteral("Eva"), QStringLiteral("  "))}),
                                                                credentials()));
        QVERIFY(found);
        QCOMPARE(uids(*found), std::vector<QString>{QStringLiteral("b1")});
        QCOMPARE(fake.requests.size(), size_t(1));
        const CitavoHTTPRequest& r = fake.requests.front();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://citavo.example/api/v1/bookings?from=2026-03-02T06:00:00Z&to=2026-03-02T16:00:00Z&limit=100"));
        QVERIFY(!r.body);
        QVERIFY(!r.hasHeader("Idempotency-Key"));
    }

    void addressesAreTrimmedLowerCasedDistinctAndAtMostFive_data()
    {
        QTest::addColumn<QStringList>("emails");
        QTest::addColumn<QStringList>("queried");
        QTest::newRow("case and blanks") << QStringList{" Ana@Example.com ", "ana@example.com\n"}
                                         << QStringList{"ana@example.com"};
        QTest::newRow("seven addresses") << QStringList{"a@x.cl", "b@x.cl", "c@x.cl", "A@x.cl", "d@x.cl", "e@x.cl", "f@x.cl", "g@x.cl"}
                                         << QStringList{"a@x.cl", "b@x.cl", "c@x.cl", "d@x.cl", "e@x.cl"};
        QTest::newRow("plus sign") << QStringList{"ana+ventas@example.com"} << QStringList{"ana+ventas@example.com"};
    }
    void addressesAreTrimmedLowerCasedDistinctAndAtMostFive()
    {
        QFETCH(QStringList, emails);
        QFETCH(QStringList, queried);
        std::vector<Participant> people;
        for (const QString& e : emails)
            people.push_back(participant(QStringLiteral("P"), e));
        // Every address query finds the same booking, so no fallback is made.
        FakeCitavo fake([](const CitavoHTTPRequest&) -> CitavoHTTPResult {
            return page({booking(QStringLiteral("b1"), QStringLiteral("confirmed"), at("2026-03-02T10:00:00Z"))});
        });
        const auto found = awaitTask(fake.client().matchingBookings(meeting(people), credentials()));
        QVERIFY(found);
        QCOMPARE(found->size(), size_t(1)); // found by every query, offered once
        QStringList sent;
        for (const auto& r : fake.requests) {
            sent.append(queryValue(r, QStringLiteral("guestEmail")));
            QVERIFY(r.url.query(QUrl::FullyEncoded).endsWith(QStringLiteral("&limit=100&guestEmail=")
                                                              + QString::fromLatin1(QUrl::toPercentEncoding(sent.last(), ":@"))));
        }
        QCOMPARE(sent, queried);
        if (queried.first().contains(QLatin1Char('+')))
            QVERIFY(fake.requests.front().url.query(QUrl::FullyEncoded).contains(QStringLiteral("ana%2Bventas@example.com")));
    }

    void fallbackOnlyWhenAddressQueriesFoundNothing_data()
    {
        QTest::addColumn<QString>("addressStatus"); // status of what the address query returns; empty: nothing
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("empty pages: fallback") << QString() << 3 << QStringList{"fb1", "fb2"};
        QTest::newRow("other statuses: no fallback") << "cancelled" << 2 << QStringList{};
        QTest::newRow("status in capitals dropped") << "Confirmed" << 2 << QStringList{};
    }
    void fallbackOnlyWhenAddressQueriesFoundNothing()
    {
        QFETCH(QString, addressStatus);
        QFETCH(int, calls);
        QFETCH(QStringList, result);
        FakeCitavo fake([&](const CitavoHTTPRequest& r) -> CitavoHTTPResult {
            if (queryValue(r, QStringLiteral("guestEmail")).isEmpty())
                return page({booking(QStringLiteral("fb2"), QStringLiteral("completed"), at("2026-03-02T11:00:00Z")),
                             booking(QStringLiteral("fb1"), QStringLiteral("confirmed"), at("2026-03-02T10:10:00Z")),
                             booking(QStringLiteral("fb3"), QStringLiteral("cancelled"), at("2026-03-02T10:00:00Z"))});
            if (addressStatus.isEmpty())
                return page({});
            return page({booking(QStringLiteral("x"), addressStatus, at("2026-03-02T10:00:00Z"))});
        });
        const auto found = awaitTask(fake.client().matchingBookings(
            meeting({participant(QStringLiteral("Ana"), QStringLiteral("ana@x.cl")),
                     participant(QStringLiteral("Eva"), QStringLiteral("eva@x.cl"))}),
            credentials()));
        QVERIFY(found);
        QCOMPARE(int(fake.requests.size()), calls);
        QStringList got;
        for (const auto& b : *found)
            got.append(b.uid);
        QCOMPARE(got, result);
        if (calls == 3) {
            const CitavoHTTPRequest& fallback = fake.requests.back();
            QVERIFY(!QUrlQuery(fallback.url).hasQueryItem(QStringLiteral("guestEmail")));
            QCOMPARE(queryValue(fallback, QStringLiteral("from")), queryValue(fake.requests.front(), QStringLiteral("from")));
            QCOMPARE(queryValue(fallback, QStringLiteral("to")), queryValue(fake.requests.front(), QStringLiteral("to")));
        }
    }

    void aFailedQueryEndsTheSearch()
    {
        FakeCitavo fake([](const CitavoHTTPRequest& r) -> CitavoHTTPResult {
            if (queryValue(r, QStringLiteral("guestEmail")) == QLatin1String("eva@x.cl"))
                return CitavoHTTPResponse{503, QByteArray("unavailable")};
            return page({booking(QStringLiteral("b1"), QStringLiteral("confirmed"), at("2026-03-02T10:00:00Z"))});
        });
        const auto found = awaitTask(fake.client().matchingBookings(
            meeting({participant(QStringLiteral("Ana"), QStringLiteral("ana@x.cl")),
                     participant(QStringLiteral("Eva"), QStringLiteral("eva@x.cl")),
                     participant(QStringLiteral("Leo"), QStringLiteral("leo@x.cl"))}),
            credentials()));
        QVERIFY(!found);
        QCOMPARE(found.error().integration()->status(), 503);
        QCOMPARE(fake.requests.size(), size_t(2));
    }

    void windowUsesTheEndWhenThereIsOne()
    {
        Meeting m = meeting();
        m.endedAt = at("2026-03-02T11:30:45Z");
        const auto w = CitavoMatching::searchWindow(m);
        QCOMPARE(CitavoJson::formatDate(w.from), QStringLiteral("2026-03-02T06:00:00Z"));
        QCOMPARE(CitavoJson::formatDate(w.to), QStringLiteral("2026-03-02T15:30:45Z"));
    }

    void score_data()
    {
        QTest::addColumn<double>("secondsApart");
        QTest::addColumn<QString>("guestEmail");
        QTest::addColumn<QString>("bookingTitle");
        QTest::addColumn<int>("score");
        // The meeting: "Demo Acme: propuesta de precios", participant " Ana@Acme.cl" and "leo@acme.cl ".
        const QString nobody = QStringLiteral("otro@example.com");
        QTest::newRow("same minute, guest, two words") << 30.0 << "ana@acme.cl" << "demo / ACME" << 300 + 180 + 50;
        QTest::newRow("59.9 minutes") << 59.9 * 60 << nobody << "x" << 121;
        QTest::newRow("before the start counts the same") << -59.9 * 60 << nobody << "x" << 121;
        QTest::newRow("2 h 59 min 59 s") << 3.0 * 3600 - 1 << nobody << "x" << 1;
        QTest::newRow("3 h 30 s") << 3.0 * 3600 + 30 << nobody << "x" << 0;
        QTest::newRow("guest in other case") << 3.0 * 3600 << "ANA@acme.CL" << "x" << 300;
        QTest::newRow("untrimmed participant gets no guest score") << 3.0 * 3600 << "leo@acme.cl" << "x" << 0;
        QTest::newRow("accents and case fold") << 3.0 * 3600 << nobody << "PROPUESTA — Précios!" << 50;
        QTest::newRow("two-letter words never count") << 3.0 * 3600 << nobody << "de" << 0;
        QTest::newRow("repeated word counts once") << 3.0 * 3600 << nobody << "demo demo demo" << 25;
        QTest::newRow("words split at symbols and emoji") << 3.0 * 3600 << nobody << "acme😀demo" << 50;
    }
    void score()
    {
        QFETCH(double, secondsApart);
        QFETCH(QString, guestEmail);
        QFETCH(QString, bookingTitle);
        QFETCH(int, score);
        Meeting m = meeting({participant(QStringLiteral("Ana"), QStringLiteral(" Ana@Acme.cl")),
                             participant(QStringLiteral("Leo"), QStringLiteral("leo@acme.cl "))},
                            QStringLiteral("Demo Acme: propuesta de precios"));
        m.participants[0].email = QStringLiteral("Ana@Acme.cl"); // the guest case: untrimmed but exact
        const CitavoBooking b = booking(QStringLiteral("b"), QStringLiteral("confirmed"),
                                        m.startedAt.addingSeconds(secondsApart), bookingTitle, guestEmail);
        QCOMPARE(CitavoMatching::matchScore(b, m), score);
    }

    void rankingOrderAndTopFive()
    {
        const Meeting m = meeting({}, QStringLiteral("Demo Acme"));
        // Eight qualifying bookings far enough apart to score by title alone,
        // except the last two, tied on score and split by distance.
        std::vector<CitavoBooking> bookings{
            booking(QStringLiteral("w0"), QStringLiteral("confirmed"), at("2026-03-02T14:00:00Z"), QStringLiteral("otra")),
            booking(QStringLiteral("w1"), QStringLiteral("completed"), at("2026-03-02T14:00:00Z"), QStringLiteral("demo")),
            booking(QStringLiteral("w2"), QStringLiteral("confirmed"), at("2026-03-02T14:00:00Z"), QStringLiteral("demo acme")),
            booking(QStringLiteral("near"), QStringLiteral("confirmed"), at("2026-03-02T09:59:00Z"), QStringLiteral("otra")),
            booking(QStringLiteral("tieFar"), QStringLiteral("confirmed"), at("2026-03-02T13:30:00Z"), QStringLiteral("acme")),
            booking(QStringLiteral("tieNear"), QStringLiteral("confirmed"), at("2026-03-02T06:45:00Z"), QStringLiteral("acme")),
            booking(QStringLiteral("w3"), QStringLiteral("confirmed"), at("2026-03-02T15:00:00Z"), QStringLiteral("otra")),
            booking(QStringLiteral("w4"), QStringLiteral("confirmed"), at("2026-03-02T15:30:00Z"), QStringLiteral("otra")),
            booking(QStringLiteral("gone"), QStringLiteral("cancelled"), at("2026-03-02T10:00:00Z"), QStringLiteral("demo acme")),
        };
        const auto ranked = CitavoMatching::rank(bookings, m);
        // near: 179; w2: 50; tieNear (3h15m) and tieFar (3h30m): 25 each, closer first; w1: 25 but 4 h away.
        QCOMPARE(uids(ranked), (std::vector<QString>{QStringLiteral("near"), QStringLiteral("w2"), QStringLiteral("tieNear"),
                                                     QStringLiteral("tieFar"), QStringLiteral("w1")}));
        // The order received does not matter.
        std::reverse(bookings.begin(), bookings.end());
        QCOMPARE(uids(CitavoMatching::rank(bookings, m)), uids(ranked));
    }
};

QTEST_GUILESS_MAIN(CitavoMatchingTest)
#include "tst_citavo_matching.moc"
