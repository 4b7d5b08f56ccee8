/*
 * Runs the search engine on a small fixed library of meetings, folders and built-in templates and
 * compares its hits as text rows, so that id, title, subtitle, score and order are checked in one
 * comparison. The fixture functions build fresh values on every call, which lets a test edit its
 * own copy. The table test uses a new index for each row, while other tests keep one engine and
 * index across searches to see that kept folded text does not change a result. Locale and zone are
 * fixed, since dates and collation depend on them.
 */
#include "search/LocalSearchEngine.h"

#include <QTest>

namespace {

const QLocale chile(QLocale::Spanish, QLocale::Chile);
const QTimeZone santiago("America/Santiago");

// Pads n with zeros to the twelve digits of the last group: uuid(7) ends in 000000000007. n must
// not be negative, as a minus sign makes the text no valid UUID and QUuid then gives the null id.
QUuid uuid(int n) { return QUuid(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-%1").arg(n, 12, 10, QLatin1Char('0'))); }
QString uuidText(int n) { return uuid(n).toString(QUuid::WithoutBraces).toUpper(); }

Participant person(int n, const QString& name, std::optional<QString> email, std::optional<QString> company)
{
    return Participant{uuid(n), name, email, company};
}

// 2025-03-04 13:00 UTC: 10:00 in Santiago.
const Timestamp march4{762786000.0};

std::vector<Meeting> library()
{
    // Ana's e-mail comes back in the second meeting in capitals and her company in small letters,
    // which drives the merging of people and the two company hits. Luis has no e-mail, Pedro an
    // empty one and Sofía a blank one.
    Meeting a;
    a.id = uuid(1);
    a.title = QStringLiteral("Reunión semanal");
    a.startedAt = march4;
    a.participants = {person(101, QStringLiteral("Ana"), QStringLiteral("ana@acme.cl"), QStringLiteral("ACME S.A.")),
                      person(102, QStringLiteral("Luis"), std::nullopt, QStringLiteral("Globex"))};
    a.tags = {QStringLiteral("cliente")};

    Meeting b;
    b.id = uuid(2);
    b.title = QStringLiteral("Demo ACME");
    b.startedAt = march4.addingSeconds(86400);
    b.notes = QStringLiteral("Precio acordado.");
    b.participants = {person(201, QStringLiteral("Ana Pérez"), QStringLiteral("ANA@acme.cl"), QStringLiteral("acme s.a.")),
                      person(202, QStringLiteral("Pedro"), QString(), std::nullopt),
                      person(203, QStringLiteral("Sofía"), QStringLiteral("  "), std::nullopt)};

    Meeting c;
    c.id = uuid(3);
    c.title = QStringLiteral("alfa");
    c.startedAt = march4.addingSeconds(2 * 86400);
    c.transcript = QStringLiteral("Mañana hablamos.");
    c.isArchived = true;
    return {a, b, c};
}

std::vector<MeetingFolder> folders()
{
    return {MeetingFolder{uuid(10), QStringLiteral("Reuniones"), march4}, MeetingFolder{uuid(11), QStringLiteral("Beta"), march4},
            MeetingFolder{uuid(12), QStringLiteral("Kwzyx Qvux"), march4}};
}

// "id | title | subtitle | score" of each hit, in order.
QStringList rows(const std::vector<LocalSearchResult>& hits)
{
    QStringList out;
    // The three texts go in with one arg call, so a marker inside one is not filled by the next.
    // The score follows in a second call, so fixture texts must hold no %1 or the like of their
    // own.
    for (const auto& h : hits)
        out << QStringLiteral("%1 | %2 | %3 | %4").arg(h.id, h.title, h.subtitle).arg(h.score);
    return out;
}

QString meetingRow(int n, const QString& title, const QString& subtitle, int score)
{
    return QStringLiteral("meeting-%1 | %2 | %3 | %4").arg(uuidText(n), title, subtitle).arg(score);
}

QString templateRow(int index, int score)
{
    // The index follows the order of the built-in list, so reordering templates there changes the
    // rows expected here.
    const NoteTemplate& t = NoteTemplate::builtIns()[size_t(index)];
    return QStringLiteral("template-%1 | %2 %3 | Plantilla | %4")
        .arg(t.id.toString(QUuid::WithoutBraces).toUpper(), t.symbol, t.name)
        .arg(score);
}

} // namespace

class LocalSearchEngineTest : public QObject {
    Q_OBJECT
private slots:
    // An unknown zone id gives an invalid QTimeZone. Failing here makes Qt Test skip the test
    // functions, instead of showing wrong hours in row after row.
    void initTestCase() { QVERIFY(santiago.isValid()); }

    // The points of the query's words add up, and a hit need not hold them all: "pedro sofia luis"
    // gives the second meeting 2 + 2 for two participants and the first 2 for Luis. "acme" gives
    // the second meeting 8 for its title and 2 for its text, the first just the 2.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        const QString day1 = QStringLiteral("4 mar 2025, 10:00");
        const QString day2 = QStringLiteral("5 mar 2025, 10:00");
        const QString day3 = QStringLiteral("6 mar 2025, 10:00");

        QTest::newRow("empty") << "" << 30 << QStringList{};
        QTest::newRow("white space only") << " \n\t " << 30 << QStringList{};
        QTest::newRow("no match") << "zzz" << 30 << QStringList{};
        // Title 8 + searchable text 2; a folder name 8; templates 5 on name or context.
        QTest::newRow("folded title, folder, templates")
            << "reunion" << 30
            << QStringList{meetingRow(1, "Reunión semanal", day1, 10),
                           QStringLiteral("folder-%1 | Reuniones | Carpeta | 8").arg(uuidText(10)), templateRow(3, 5),
                           templateRow(0, 5)};
        // One person per e-mail (folded), with the data of its last appearance; companies by exact
        // text, so two spellings give two hits with one id; equal scores by title, case aside.
        QTest::newRow("companies and people")
            << "acme" << 30
            << QStringList{meetingRow(2, "Demo ACME", day2, 10), "company-acme s.a. | ACME S.A. | Empresa | 6",
                           "company-acme s.a. | acme s.a. | Empresa | 6",
                           QStringLiteral("person-%1 | Ana Pérez | ANA@acme.cl | 6").arg(uuidText(201)),
                           meetingRow(1, "Reunión semanal", day1, 2)};
        // Empty and blank e-mails do not make one person of Pedro and Sofía, and show no e-mail.
        QTest::newRow("people without usable e-mail")
            << "pedro sofia luis" << 30
            << QStringList{QStringLiteral("person-%1 | Luis | Globex | 6").arg(uuidText(102)),
                           QStringLiteral("person-%1 | Pedro | Persona | 6").arg(uuidText(202)),
                           QStringLiteral("person-%1 | Sofía | Persona | 6").arg(uuidText(203)),
                           meetingRow(2, "Demo ACME", day2, 4), meetingRow(1, "Reunión semanal", day1, 2)};
        QTest::newRow("two words in a folder name") << "KWZ qvu" << 30
                                                    << QStringList{QStringLiteral("folder-%1 | Kwzyx Qvux | Carpeta | 16").arg(uuidText(12))};
        // Repeated words are not merged: the one name scores 8 twice.
        QTest::newRow("one word typed twice") << "beta beta" << 30
                                              << QStringList{QStringLiteral("folder-%1 | Beta | Carpeta | 16").arg(uuidText(11))};
        QTest::newRow("archived meeting, ñ folded") << "manana" << 30 << QStringList{meetingRow(3, "alfa", day3, 2)};
        // Folding is not width-insensitive.
        QTest::newRow("full-width query") << "ＲＥＵＮＩＯＮ" << 30 << QStringList{};
        QTest::newRow("template guidance") << "bloqueos" << 30 << QStringList{templateRow(1, 5), templateRow(3, 5)};
        QTest::newRow("limit 0") << "acme" << 0 << QStringList{};
        // The limit cuts the list after ranking: these are the first two of the five "acme" rows
        // above.
        QTest::newRow("limit 2") << "acme" << 2
                                 << QStringList{meetingRow(2, "Demo ACME", day2, 10), "company-acme s.a. | ACME S.A. | Empresa | 6"};
        // A negative limit counts as zero, not as no limit.
        QTest::newRow("negative limit") << "acme" << -1 << QStringList{};
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        const auto hits = LocalSearchEngine(std::make_shared<MeetingIndex>(), chile, santiago).search(query, library(), folders(), NoteTemplate::builtIns(), limit);
        QCOMPARE(rows(hits), expected);
        // Comparing the two booleans checks both directions: a meeting hit has a meeting id, and a
        // hit of another kind has none.
        for (const auto& h : hits)
            QCOMPARE(h.meetingID.has_value(), h.kind == LocalSearchResult::Kind::meeting);
    }

    // The same meeting object, edited in place between searches, is found by its
    // new text at once and no longer by the old one.
    void editedMeetingSeenAtOnce_data()
    {
        // `field` picks the case in the test's switch. A word in the title scores 8 + 2 = 10, as
        // the title is part of the searchable text too.
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("score");
        QTest::newRow("title") << 0 << 10;
        QTest::newRow("notes") << 1 << 2;
        QTest::newRow("transcript") << 2 << 2;
        QTest::newRow("summary") << 3 << 2;
        QTest::newRow("tag") << 4 << 2;
        QTest::newRow("participant") << 5 << 2;
    }

    void editedMeetingSeenAtOnce()
    {
        QFETCH(int, field);
        QFETCH(int, score);
        // One engine and index serve all the searches below, and the edits go through a reference
        // to the same vector element, so stale kept text would show.
        const LocalSearchEngine engine(std::make_shared<MeetingIndex>(), chile, santiago);
        std::vector<Meeting> meetings = library();
        Meeting& m = meetings[1];
        // The filter drops hits of other kinds, such as the person hit that renaming a participant
        // to Pedro Zorzal can add.
        const auto find = [&] { return rows(engine.search(QStringLiteral("zorzal"), meetings, {}, {}, 10)).filter("meeting-"); };
        // Must come before the edit: it lets the index meet the old text. Without it the edited
        // meeting would be searched for the first time.
        QCOMPARE(find(), QStringList{});
        switch (field) {
        case 0: m.title.append(QStringLiteral(" Zorzal")); break;
        case 1: m.notes.append(QStringLiteral(" ZORZAL")); break;
        case 2: m.transcript = QStringLiteral("Vimos un zorzal."); break;
        case 3: m.summary = MeetingSummary{}; m.summary->markdown = QStringLiteral("- zórzal"); break;
        case 4: m.tags.append(QStringLiteral("zorzal")); break;
        case 5: m.participants[1].name = QStringLiteral("Pedro Zorzal"); break;
        }
        QCOMPARE(find(), QStringList{meetingRow(2, m.title, QStringLiteral("5 mar 2025, 10:00"), score)});
        const Meeting edited = m;
        // Same id, old content: the new word must vanish again, and come back when the edited copy
        // is restored.
        m = library()[1];
        QCOMPARE(find(), QStringList{});
        m = edited;
        QCOMPARE(find().size(), 1);
    }

    // Results from kept folded text equal those from text folded afresh.
    void warmEqualsCold()
    {
        const auto index = std::make_shared<MeetingIndex>();
        const LocalSearchEngine engine(index, chile, santiago);
        const QStringList queries{"acme", "reunion semanal", "mañana", "ana precio", "a", "s.a.", "hablamos. alfa"};
        const std::vector<Meeting> meetings = library();
        QList<QStringList> cold, warm;
        for (const QString& q : queries) {
            // Cleared before every query, so that none profits from text folded for the one
            // before. The warm loop below clears nothing.
            index->clearSearchWords();
            cold.append(rows(engine.search(q, meetings, folders(), NoteTemplate::builtIns(), 50)));
        }
        for (const QString& q : queries)
            warm.append(rows(engine.search(q, meetings, folders(), NoteTemplate::builtIns(), 50)));
        QCOMPARE(warm, cold);
        // Empty lists would be equal too, so the first query must have had hits.
        QVERIFY(!cold[0].isEmpty());
    }

    // Equal scores: ascending title under the locale's collation, case ignored but
    // accents not; titles equal but for case keep their gathering order.
    void collationOrder()
    {
        std::vector<MeetingFolder> list;
        // All names hold the word x, so scores are equal and the title decides. "álamo x" comes in
        // before "Alamo x" but goes out after it, while "alfa x" and "Alfa x" stay as they came.
        // In Spanish ñ is a letter after n, so "ñandú x" follows "nube x".
        const QStringList names{"beta x", "alfa x", "álamo x", "Alfa x", "Alamo x", "ñandú x", "nube x", "Zeta x"};
        for (int i = 0; i < names.size(); ++i)
            list.push_back(MeetingFolder{uuid(i), names[i], march4});
        QStringList titles;
        for (const auto& h : LocalSearchEngine(std::make_shared<MeetingIndex>(), chile, santiago).search(QStringLiteral("x"), {}, list, {}, 30))
            titles << h.title;
        QCOMPARE(titles, (QStringList{"Alamo x", "álamo x", "alfa x", "Alfa x", "beta x", "nube x", "ñandú x", "Zeta x"}));
    }

    void kindsAndEquality()
    {
        QCOMPARE(rawValue(LocalSearchResult::Kind::noteTemplate), QStringLiteral("template"));
        QCOMPARE(enumFromRawValue<LocalSearchResult::Kind>(QStringLiteral("company")), LocalSearchResult::Kind::company);
        QVERIFY(!enumFromRawValue<LocalSearchResult::Kind>(QStringLiteral("Meeting")));
        LocalSearchResult a{QStringLiteral("folder-X"), LocalSearchResult::Kind::folder, "t", "s", std::nullopt, 8};
        LocalSearchResult b = a;
        // Equal values must have equal hashes to work in hashed containers. Unequal ones may share
        // a hash, so hashes are not compared after the score changes.
        QVERIFY(a == b && qHash(a) == qHash(b));
        b.score = 9;
        QVERIFY(a != b);
    }

    // The key is the folded e-mail, or the folded name if the e-mail is missing, empty or blank.
    // Folding drops case and accents alike.
    void personKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email"); // "<none>" for no e-mail
        QTest::addColumn<QString>("expected");
        QTest::newRow("e-mail folded") << "Ana" << "ANA@Acmé.cl" << "ana@acme.cl";
        QTest::newRow("no e-mail") << "Luis Ñúñez" << "<none>" << "luis nunez";
        QTest::newRow("empty e-mail") << "Pedro" << "" << "pedro";
        QTest::newRow("blank e-mail") << "Sofía" << " \t" << "sofia";
    }

    void personKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, expected);
        // A QString column cannot tell a missing e-mail from an empty one, so the mark becomes
        // nullopt here. The id is random, so a key built from it would not match.
        const Participant p{QUuid::createUuid(), name, email == "<none>" ? std::nullopt : std::optional(email), std::nullopt};
        QCOMPARE(LocalSearchEngine::personKey(p, chile), expected);
    }
};

QTEST_APPLESS_MAIN(LocalSearchEngineTest)
#include "tst_local_search_engine.moc"
