/*
 * Pins how a Meeting behaves as a value and how it is read from and written to JSON: defaults for
 * absent or null members, refusal of malformed ones, the exact keys written, and derived results
 * such as duration and searchable text. Many tests start from the three-member minimal object or
 * from the filled sample meeting, change one member and decode again, so a failure points at that
 * member. readMeeting() is the shared way in, and comparing whole meetings shows that nothing else
 * moved.
 */
#include "RecordSamples.h"
#include "TestSupport.h"
#include "records/Meeting.h"

#include <QTest>

using namespace Samples;

namespace {

// Kept in ascending order because QJsonObject::keys() returns its names sorted and the lists are
// compared directly; a new key has to go in at its sorted place.
const QStringList alwaysWritten{"directoryName", "id", "isArchived", "isFavorite", "language", "microphoneStartOffset",
                                "modifiedAt", "notes", "participants", "startedAt", "status", "systemAudioStartOffset",
                                "tags", "title", "transcript", "transcriptSegments"};

Expected<Meeting, JsonError> readMeeting(const QByteArray& data) { return LocalJSONCoding::decode<Meeting>(data); }
// Goes through bytes on purpose, so an object altered by a test takes the same parsing path as a
// file.
Expected<Meeting, JsonError> readMeeting(const QJsonObject& o) { return readMeeting(QJsonDocument(o).toJson()); }

// Holds just the members that have no default. The identifier is in upper case, so the tests also
// show that the directory name made from it is lower-cased.
const QByteArray minimal = R"({"id": "0B7E4A4C-93D1-4F0E-9C55-1D2E3F405162", "title": "Demo", "startedAt": 762786000})";

QJsonObject minimalObject() { return QJsonDocument::fromJson(minimal).object(); }

// Searches arrays and objects depth first and stops at the first null, so a false result covers
// every level. The tests use it to show that absent values are left out of the output, not written
// as null.
bool containsNull(const QJsonValue& v)
{
    if (v.isNull())
        return true;
    if (v.isArray()) {
        for (const auto& e : v.toArray())
            if (containsNull(e))
                return true;
    } else if (v.isObject()) {
        for (const auto& e : v.toObject())
            if (containsNull(e))
                return true;
    }
    return false;
}

} // namespace

class MeetingRecordTest : public QObject {
    Q_OBJECT
private slots:
    void statusCases()
    {
        using S = Meeting::Status;
        // The comparison is between vectors, so the order of the cases is pinned along with their
        // number.
        QCOMPARE(allCases<S>(), (std::vector{S::recording, S::paused, S::recorded, S::transcribing, S::summarizing, S::ready, S::failed}));
        QCOMPARE(enumFromRawValue<S>("summarizing"), S::summarizing);
        // Raw values match by exact case, and an unknown one yields no value instead of some
        // fallback status.
        QVERIFY(!enumFromRawValue<S>("Ready"));
        QVERIFY(!enumFromRawValue<S>("done"));
    }

    // The records few meetings hold are kept apart from the value: each copy still
    // holds its own, compares by content and reads back as an optional would.
    void rareRecordsAreValues()
    {
        const Meeting original = meeting();
        Meeting copy = original;
        QCOMPARE(copy, original);
        // Different addresses show that the copy owns its own record; with a shared one, the edit
        // on the next line would reach the original too.
        QVERIFY(&*copy.salesAnalysis != &*original.salesAnalysis);
        copy.salesAnalysis->recommendedNextStep = QStringLiteral("Otra cosa");
        // The three records are changed in different ways: one field replaced, one whole record
        // dropped, one field cleared. The original has to keep all three as they were.
        copy.researchBrief.reset();
        copy.citavoSync->bookingTitle.clear();
        QCOMPARE(original.salesAnalysis->recommendedNextStep, analysis().recommendedNextStep);
        QVERIFY(original.researchBrief && *original.researchBrief == brief());
        QCOMPARE(original.citavoSync->bookingTitle, receipt().bookingTitle);
        QVERIFY(copy != original);
        copy = original; // assigned over records held and absent
        QCOMPARE(copy, original);
        // Only the destination is compared; the moved-from copy is not read again.
        Meeting moved = std::move(copy);
        QCOMPARE(moved, original);
        // Equal content in other blocks is equal; absent equals only absent.
        Meeting other = original;
        // Assigning the plain value builds a separate record, so the equality below can only come
        // from comparing contents.
        other.salesAnalysis = *original.salesAnalysis;
        QCOMPARE(other, original);
        other.salesAnalysis = std::nullopt;
        QVERIFY(other != original && other.salesAnalysis == std::nullopt && !other.salesAnalysis.has_value());
        QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, (void)other.salesAnalysis.value());
        const std::optional<SalesAnalysis> asOptional = original.salesAnalysis;
        QVERIFY(asOptional && original.salesAnalysis == asOptional);
        // Written and read back through the file form unchanged.
        const auto back = readMeeting(original.toJson());
        QVERIFY(back.has_value());
        QCOMPARE(*back, original);
    }

    void minimalFileReadsToDefaults()
    {
        const auto m = readMeeting(minimal);
        // error() is asked for only when decoding failed, hence the conditional around the
        // message.
        QVERIFY2(m.has_value(), m ? "" : qPrintable(m.error().description()));
        // A new Meeting brings its own identifier and directory name, so both are overwritten
        // below before the comparison.
        Meeting expected;
        expected.id = QUuid("0b7e4a4c-93d1-4f0e-9c55-1d2e3f405162");
        expected.title = "Demo";
        expected.startedAt = at();
        expected.directoryName = "0b7e4a4c-93d1-4f0e-9c55-1d2e3f405162";
        // With neither a modification date nor an end in the file, the start date is used.
        expected.modifiedAt = at();
        QCOMPARE(*m, expected);
        // The defaults, spelled out.
        QCOMPARE(m->status, Meeting::Status::recorded);
        QCOMPARE(m->language, TranscriptionLanguage::spanishChile);
        QVERIFY(!m->endedAt && !m->microphoneFileName && !m->systemAudioFileName && !m->summary && !m->salesAnalysis
                && !m->researchBrief && !m->salesPlaybookID && !m->folderID && !m->templateID
                && !m->calendarEventIdentifier && !m->citavoSync && !m->errorMessage);
        QVERIFY(m->notes.isEmpty() && m->transcript.isEmpty() && m->tags.isEmpty());
        QVERIFY(m->transcriptSegments.empty() && m->participants.empty());
        QVERIFY(!m->isFavorite && !m->isArchived);
        QCOMPARE(m->microphoneStartOffset, 0.0);
        QCOMPARE(m->systemAudioStartOffset, 0.0);
        // Its next save gains every defaulted key, and nothing else.
        QCOMPARE(m->toJson().keys(), alwaysWritten);
    }

    void defaultsFromOtherKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<Timestamp>("modifiedAt");
        // The fallback runs from modifiedAt to endedAt to startedAt. Here the end is 762787800,
        // which is 762786000 + 1800, so the modification date becomes at(1800).
        QTest::newRow("modified from end") << "endedAt" << "762787800" << at(1800);
        QTest::newRow("modified as written") << "modifiedAt" << R"("2025-03-04T14:00:00Z")" << at(3600);
        QTest::newRow("end null: from start") << "endedAt" << "null" << at();
    }
    void defaultsFromOtherKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(Timestamp, modifiedAt);
        QJsonObject o = minimalObject();
        // The column holds JSON text, which lets a row supply a number, a quoted string or null
        // through one type.
        o.insert(key, json(value.toUtf8().constData()));
        const auto m = readMeeting(o);
        QVERIFY(m.has_value());
        QCOMPARE(m->modifiedAt, modifiedAt);
    }

    void nullsTakeDefaults()
    {
        QJsonObject o = minimalObject();
        // The identifier, title and start are left out of this list because a null there is
        // refused, as malformedIsRefused() shows.
        for (const char* key : {"endedAt", "status", "directoryName", "microphoneFileName", "microphoneStartOffset", "notes",
                                "transcriptSegments", "summary", "salesAnalysis", "participants", "tags", "isFavorite",
                                "language", "modifiedAt", "errorMessage"})
            o.insert(QLatin1String(key), QJsonValue::Null);
        QCOMPARE(*readMeeting(o), *readMeeting(minimal));
    }

    // A directory name is used as a path component under the library; anything
    // but one plain, visible component falls back to the name made from the identifier.
    void directoryName_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("expected");
        const QString fallback = "0b7e4a4c-93d1-4f0e-9c55-1d2e3f405162";
        QTest::newRow("kept as written") << "Reunión Acme 2025" << "Reunión Acme 2025";
        // The case is not normalised: on a case-sensitive file system the lower-case form would
        // name a different folder.
        QTest::newRow("upper case id kept") << "0B7E4A4C-93D1-4F0E-9C55-1D2E3F405162" << "0B7E4A4C-93D1-4F0E-9C55-1D2E3F405162";
        QTest::newRow("another meeting's id kept") << "aaaaaaaa-93d1-4f0e-9c55-1d2e3f405162" << "aaaaaaaa-93d1-4f0e-9c55-1d2e3f405162";
        QTest::newRow("hidden") << ".hidden" << fallback;
        QTest::newRow("leading dots") << "..hidden" << fallback;
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("dot") << "." << fallback;
        QTest::newRow("dot dot") << ".." << fallback;
        QTest::newRow("parent path") << "../../.ssh" << fallback;
        QTest::newRow("absolute") << "/etc" << fallback;
        QTest::newRow("nested") << "a/b" << fallback;
        QTest::newRow("trailing slash") << "abc/" << fallback;
        // Put together from pieces because a conversion from a plain literal would stop at the NUL
        // and leave only "ab".
        QTest::newRow("nul") << QString("ab") + QChar(u'\0') + "c" << fallback;
    }
    void directoryName()
    {
        QFETCH(QString, written);
        QFETCH(QString, expected);
        QJsonObject o = minimalObject();
        o.insert("directoryName", written);
        const auto m = readMeeting(o);
        QVERIFY(m.has_value());
        QCOMPARE(m->directoryName, expected);
    }

    void fullFileReadsWritesAndReadsBack()
    {
        const auto first = readMeeting(TestSupport::readFile(TestSupport::fixturePath("meeting/full-meeting.json")));
        QVERIFY2(first.has_value(), first ? "" : qPrintable(first.error().description()));
        QCOMPARE(first->startedAt, at());                             // ISO with an offset
        // 45 * 60 + 30.25 is 2730.25 s after the start, so the quarter second has to survive the
        // parsing of the date.
        QCOMPARE(first->endedAt, std::optional(at(45 * 60 + 30.25)));
        QCOMPARE(first->modifiedAt, at(20 * 3600 + 0.5));
        QCOMPARE(first->directoryName, QStringLiteral("Reunión Acme 2025"));
        QCOMPARE(first->language, TranscriptionLanguage::englishUS);
        QVERIFY(!first->errorMessage);                                // null
        QVERIFY(first->salesAnalysis->objections.empty());            // null inside the lenient analysis
        QVERIFY(!first->participants.at(1).email);
        QCOMPARE(first->summary->actionItems.at(0).dueDate, std::optional(at(7 * 86400 - 3600)));

        const auto written = LocalJSONCoding::encode(*first);
        QVERIFY(written.has_value());
        QStringList expectedKeys = alwaysWritten;
        expectedKeys << "calendarEventIdentifier" << "citavoSync" << "endedAt" << "folderID" << "microphoneFileName"
                     << "researchBrief" << "salesAnalysis" << "salesPlaybookID" << "summary" << "systemAudioFileName"
                     << "templateID";
        // The eleven names were appended at the end, while keys() comes back sorted.
        expectedKeys.sort();
        const QJsonObject object = QJsonDocument::fromJson(*written).object();
        QCOMPARE(object.keys(), expectedKeys); // no errorMessage, no unknown "color"
        QVERIFY(!containsNull(object));
        // JSON allows a slash to be written with or without a backslash; the files are expected to
        // hold the plain form.
        QVERIFY(!written->contains("\\/"));
        QCOMPARE(*readMeeting(*written), *first);
    }

    void fullValueRoundTrips()
    {
        const Meeting m = meeting();
        const auto written = LocalJSONCoding::encode(m);
        QVERIFY(written.has_value());
        // The 16 keys that are always written plus the 12 optional ones, all filled in this
        // sample, errorMessage included.
        QCOMPARE(QJsonDocument::fromJson(*written).object().keys().size(), 28);
        QCOMPARE(*readMeeting(*written), m);
    }

    void malformedIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("replacement"); // empty: the member is removed
        // These three have no default, so absence and null are both refused; for the optional and
        // defaulted members a null counts as absent.
        for (const char* key : {"id", "title", "startedAt"}) {
            QTest::addRow("without %s", key) << key << "";
            QTest::addRow("%s null", key) << key << "null";
        }
        // From here on a value is present but wrong, and that refuses the meeting: defaults
        // replace missing or null members, not bad ones.
        QTest::newRow("id not uuid") << "id" << R"("reunion-1")";
        QTest::newRow("start date only") << "startedAt" << R"("2025-03-04")";
        QTest::newRow("status other case") << "status" << R"("Ready")";
        QTest::newRow("status unknown") << "status" << R"("done")";
        QTest::newRow("favourite as text") << "isFavorite" << R"("yes")";
        QTest::newRow("language lower case") << "language" << R"("es-cl")";
        QTest::newRow("notes number") << "notes" << "5";
        QTest::newRow("offset text") << "microphoneStartOffset" << R"("0.5")";
        QTest::newRow("directory number") << "directoryName" << "7";
        QTest::newRow("tags text") << "tags" << R"("cliente")";
        QTest::newRow("folder not uuid") << "folderID" << R"("carpeta")";
        // The path reaches into nested records. A missing required member at depth refuses the
        // whole meeting, not just the record that lacks it.
        QTest::newRow("segment without confidence") << "transcriptSegments[0].confidence" << "";
        QTest::newRow("participant without name") << "participants[1].name" << "";
        QTest::newRow("action item without title") << "summary.actionItems[0].title" << "";
        QTest::newRow("summary without topics") << "summary.topics" << "";
        QTest::newRow("analysis momentum display name") << "salesAnalysis.momentum" << R"("Fuerte")";
        QTest::newRow("brief without generator") << "researchBrief.generator" << "";
        QTest::newRow("receipt without syncedAt") << "citavoSync.syncedAt" << "";
    }
    void malformedIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, replacement);
        const QJsonObject base = meeting().toJson();
        // The unchanged base must decode first; otherwise a row could pass because of some fault
        // unrelated to its own change.
        QVERIFY(readMeeting(base).has_value());
        // Staying empty means removal, while the text "null" gives a value holding JSON null. The
        // two cases must not be merged.
        std::optional<QJsonValue> value;
        if (!replacement.isEmpty())
            value = json(replacement.toUtf8().constData());
        QVERIFY(!readMeeting(mutated(base, path, value)).has_value());
    }

    void notAnObject() { QVERIFY(!readMeeting(QByteArray("[]")).has_value()); }

    void emptyOptionalsWriteTheSixteenKeys()
    {
        Meeting m;
        m.title = "Vacía";
        const QJsonObject o = m.toJson();
        QCOMPARE(o.keys(), alwaysWritten);
        QVERIFY(!containsNull(o));
        QCOMPARE(*readMeeting(o), m);
    }

    void newMeetingsGetTheirOwnDirectory()
    {
        const Meeting a;
        const Meeting b;
        QVERIFY(a.id != b.id);
        QCOMPARE(a.directoryName, Meeting::defaultDirectoryName(a.id));
        // Spelled out as well as compared with defaultDirectoryName(), so a change of format
        // inside that function is noticed here.
        QCOMPARE(a.directoryName, a.id.toString(QUuid::WithoutBraces).toLower());
    }

    void duration_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end"); // NaN: no end
        QTest::addColumn<double>("expected");
        QTest::newRow("half an hour") << 0.0 << 1800.0 << 1800.0;
        QTest::newRow("end before start") << 100.0 << 40.0 << 0.0;
        // Without an end the duration runs to the instant passed in, 95.5 - 0 = 95.5. A start at
        // 200 would give -104.5, and negative results are held at 0.
        QTest::newRow("running") << 0.0 << qQNaN() << 95.5;
        QTest::newRow("starts in the future") << 200.0 << qQNaN() << 0.0;
    }
    void duration()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, expected);
        Meeting m;
        m.startedAt = at(start);
        // NaN is unequal even to itself, so it has to be recognised with qIsNaN() and not by
        // comparison.
        if (!qIsNaN(end))
            m.endedAt = at(end);
        QCOMPARE(m.duration(at(95.5)), expected);
    }

    void searchableText_data()
    {
        QTest::addColumn<Meeting>("meeting");
        QTest::addColumn<QString>("expected");
        Meeting demo;
        demo.title = "Demo";
        demo.tags = {"cliente"};
        Meeting twoTags = demo;
        twoTags.tags = {"a", "b"};
        Meeting ana;
        ana.participants = {Participant{uuid(1), "Ana", std::nullopt, std::nullopt},
                            Participant{uuid(2), "Luis", "l@x.cl", "X"}};
        Meeting everything;
        everything.title = "T";
        everything.notes = "N";
        everything.transcript = "TR";
        // "no" marks the fields that must stay out of the searchable text; if one were included,
        // the "every part" row would fail.
        everything.summary = MeetingSummary{"MD", {"no"}, {}, {"no"}, "no", at(), "no"};
        everything.salesAnalysis = SalesAnalysis{};
        everything.salesAnalysis->momentumRationale = "R";
        everything.researchBrief = MeetingResearchBrief{"P", "C", "W", "S", {}, {}, {}, at(), "no"};
        everything.errorMessage = "no";

        // Eight parts are joined by line breaks, and empty ones keep their line: title, notes,
        // transcript, summary, analysis, brief, participants, tags. That puts seven breaks between
        // "Demo" and "cliente".
        QTest::newRow("title and tag") << demo << "Demo\n\n\n\n\n\n\ncliente";
        QTest::newRow("two tags") << twoTags << "Demo\n\n\n\n\n\n\na b";
        // Each participant gives name, email and company joined by spaces, even when empty. Ana
        // leaves two trailing spaces and the separator before Luis adds the third.
        QTest::newRow("participants") << ana << "\n\n\n\n\n\nAna   Luis l@x.cl X\n";
        // The analysis takes three lines, of which only the first is filled here, hence the two
        // empty lines between "R" and "P". The two breaks at the end belong to the empty
        // participants and tags.
        QTest::newRow("every part") << everything << "T\nN\nTR\nMD\nR\n\n\nP\nC\nW\nS\n\n";
    }
    void searchableText()
    {
        QFETCH(Meeting, meeting);
        QFETCH(QString, expected);
        QCOMPARE(meeting.searchableText(), expected);
    }
};

QTEST_GUILESS_MAIN(MeetingRecordTest)
#include "tst_meeting_record.moc"
