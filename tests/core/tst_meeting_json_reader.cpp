// MeetingJsonReader against the Qt path (LocalJSONCoding::decode<Meeting>): for any
// bytes, what it gives is what that path gives, or nothing; for what our saver
// writes it gives a meeting (so a silent fall back to the slow path shows here).
#include "records/MeetingFields.h"
#include "records/MeetingJsonReader.h"
#include "store/MeetingStore.h"

#include "RecordSamples.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// The names of the fields in which two meetings differ, by the field table; doubles
// by their bits (a negative zero is not a zero here).
QStringList differingFields(const Meeting& a, const Meeting& b)
{
    // Works through the field table, so a field added there is compared here without a change.
    // Fields are named in the result, which lets a failure say where two meetings differ.
    QStringList out;
    MeetingFields::forEach([&](const auto& row) {
        const auto& x = row.of(a);
        const auto& y = row.of(b);
        bool same = x == y;
        // By == a negative zero equals zero and a NaN differs from itself; the bytes decide both
        // the other way. This holds for fields that are themselves double: numbers inside a
        // Timestamp or a list go by the == of their type.
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, double>)
            same = std::memcmp(&x, &y, sizeof x) == 0;
        if (!same)
            out << QString::fromLatin1(row.name);
    });
    return out;
}

// Gives an empty array if encoding fails, so a caller that needs real bytes has to check for that.
QByteArray saved(const Meeting& m)
{
    auto bytes = LocalJSONCoding::encodeDocument(m.toJson());
    return bytes ? *bytes : QByteArray();
}

Expected<Meeting, JsonError> qtPath(const QByteArray& bytes)
{
    TextScratch scratch;
    return LocalJSONCoding::decode<Meeting>(bytes, &scratch, Timestamp{1000});
}

// The rule itself: the reader gives nothing, or exactly the Qt path's meeting.
// Returns whether it gave one.
bool equalOrDeclined(const QByteArray& bytes, const QString& what)
{
    TextScratch scratch;
    const auto quick = MeetingJsonReader::read(bytes, &scratch);
    if (!quick) {
        // For inspection: with this variable set, the bytes are written to one fixed path, so the
        // last declined input is what remains.
        if (qEnvironmentVariableIsSet("DUMP_DECLINED"))
            TestSupport::writeFile(QStringLiteral("/tmp/parse89-declined.json"), bytes);
        return false;
    }
    const auto slow = qtPath(bytes);
    if (!slow) {
        qWarning().noquote() << what << "read, the Qt path says:" << slow.error().description();
        qWarning().noquote() << bytes.left(600);
        // Called directly because QVERIFY returns without a value, which a function returning bool
        // cannot do. qVerify records the failure and goes on, so the calling loops look at
        // currentTestFailed to stop.
        QTest::qVerify(false, "read where the Qt path fails", "", __FILE__, __LINE__);
        return true;
    }
    const QStringList differing = differingFields(*quick, *slow);
    if (!differing.isEmpty()) {
        qWarning().noquote() << what << "differs in" << differing.join(QLatin1String(", "));
        qWarning().noquote() << bytes.left(600);
    }
    QTest::qVerify(differing.isEmpty(), "equal to the Qt path", "", __FILE__, __LINE__);
    return true;
}

// Random meetings with every field, texts of every kind of character.
class RandomMeetings {
public:
    // A fixed seed repeats the texts and numbers in the same order, but ids come from
    // QUuid::createUuid and differ from run to run. Adding or moving a draw changes what is drawn
    // after it.
    explicit RandomMeetings(quint32 seed) : m_random(seed) {}

    // `unusual`: also texts our saver writes in forms the reader may leave to the Qt
    // path (lone surrogates, noncharacters), numbers of every range, the sales
    // analysis and the research brief.
    Meeting next(bool unusual)
    {
        m_unusual = unusual;
        Meeting m;
        m.id = QUuid::createUuid();
        m.title = text(40);
        m.startedAt = Timestamp{number()};
        if (chance(2))
            m.endedAt = Timestamp{number()};
        m.status = pick(allCases<Meeting::Status>());
        m.directoryName = pick(QStringList{Meeting::defaultDirectoryName(m.id), QStringLiteral("a b/c"),
                                           QStringLiteral(".oculta"), QStringLiteral(".."), QStringLiteral("Reunión 1")});
        if (chance(2))
            m.microphoneFileName = text(12);
        if (chance(2))
            m.systemAudioFileName = text(12);
        m.microphoneStartOffset = number();
        m.systemAudioStartOffset = number();
        m.notes = chance(10) ? text(200000) : text(300);
        setTexts(m);
        setRecords(m);
        m.tags = texts(4, 20);
        m.isFavorite = chance(2);
        m.isArchived = chance(2);
        m.language = pick(allCases<TranscriptionLanguage>());
        m.modifiedAt = Timestamp{number()};
        if (chance(3))
            m.errorMessage = text(80);
        return m;
    }

private:
    // True once in `oneIn` calls on average: bounded(n) gives 0 to n - 1, so chance(2) is an even
    // draw.
    bool chance(int oneIn) { return m_random.bounded(oneIn) == 0; }
    template <typename List>
    auto pick(const List& list) -> std::decay_t<decltype(list[0])>
    {
        // The list must not be empty, as there would be no element to return.
        return list[qsizetype(m_random.bounded(int(std::size(list))))];
    }
    std::optional<QUuid> maybeId() { return chance(2) ? std::optional(QUuid::createUuid()) : std::nullopt; }

    // Whole and fractional seconds, small and large, both signs.
    double number()
    {
        // -0.0 equals 0 by == but has other bits. 9007199254740993 is 2^53 + 1, which a double
        // cannot hold, so the literal becomes 2^53.
        const double plain[] = {0, -0.0, 1, -1, 0.1, 0.5, 2.25, 1e15, 9007199254740993.0, 123456789.123, 1e21, 1.5e-7};
        // The ends of the double range (smallest subnormal, smallest normal, largest) and the
        // bounds of qint64. 9223372036854775807 has no exact double and becomes 2^63, one above
        // the largest qint64.
        const double unusual[] = {1e300, -1e308, 5e-324, 2.2250738585072014e-308, 9223372036854775807.0,
                                  -9223372036854775808.0, 1.7976931348623157e308};
        if (m_unusual && chance(4))
            return pick(unusual);
        if (chance(3))
            return pick(plain);
        if (chance(2))
            return double(qint64(m_random.bounded(2000000000)) - 1000000000);
        // A factor from -0.5 to just under 0.5 times 10^-6 to 10^11, as the upper bound 12 is left
        // out: at most 5 * 10^10 in size.
        return (m_random.generateDouble() - 0.5) * std::pow(10.0, m_random.bounded(-6, 12));
    }

    char32_t character()
    {
        // Ordinary meetings draw 0 to 9, so half of the characters come from the special cases,
        // and case 10 cannot come up. Unusual ones draw 0 to 199: the special cases are then 6 in
        // 200, and most of the text is plain.
        switch (m_random.bounded(m_unusual ? 200 : 10)) {
        case 0: return pick(std::u32string(U"\"\\/\b\f\n\r\t\x01\x1f\x7f"));
        // The length is given because the text starts with a NUL, at which the constructor would
        // otherwise stop. It counts code points and must follow any change to the list.
        case 1: return pick(std::u32string(U"\0ñáéíóúü¿¡ÑÁ€中😀\u00a0\u2028\u200b\uFFFE\uFFFF\uFDD0\U0001FFFF", 22));
        // This range takes two bytes in UTF-8, the next one three and the one from 0x10000 four.
        // The upper bounds are left out, so case 3 ends just before the surrogates.
        case 2: return char32_t(m_random.bounded(0x80, 0x800));
        case 3: return char32_t(m_random.bounded(0x800, 0xD800));
        case 4: return char32_t(m_random.bounded(0x10000, 0x110000));
        case 10: return char32_t(m_random.bounded(0xD800, 0xE000)); // a lone surrogate
        default: return pick(std::u32string(U"abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,:;-[]{}"));
        }
    }

    QString text(int longest)
    {
        // One text in six is empty for certain; the + 1 makes `longest` itself possible. The
        // length counts code points, so the QString may need up to twice as many units.
        const int length = chance(6) ? 0 : int(m_random.bounded(longest + 1));
        QString out;
        out.reserve(length);
        for (int i = 0; i < length; ++i) {
            const char32_t c = character();
            // A surrogate is no character of its own, so it is added as a bare UTF-16 unit instead
            // of being converted.
            if (c >= 0xD800 && c < 0xE000)
                out += QChar(char16_t(c));
            else
                out += QString::fromUcs4(&c, 1);
        }
        return out;
    }
    QStringList texts(int most, int longest)
    {
        QStringList out;
        for (int n = int(m_random.bounded(most + 1)); n > 0; --n)
            out << text(longest);
        return out;
    }

    void setTexts(Meeting& m)
    {
        std::vector<TranscriptSegment> segments;
        const int count = chance(10) ? 3000 : int(m_random.bounded(40));
        for (int i = 0; i < count; ++i)
            segments.push_back({QUuid::createUuid(), chance(2) ? TranscriptSpeaker::me : TranscriptSpeaker::others,
                                text(120), number(), number(), float(m_random.generateDouble())});
        QStringList lines;
        for (const auto& s : segments)
            lines << QLatin1Char('[') + displayName(s.speaker) + QStringLiteral("] ") + s.text;
        // The lines of the segments (kept as them), or a text of its own.
        const QString transcript = chance(2) ? lines.join(QLatin1Char('\n')) : text(chance(10) ? 300000 : 2000);
        // Must be set before the call below, which takes this list as its third argument.
        m.transcriptSegments = segments;
        m.transcript = CompactText::linesOf(transcript, segments, m.transcriptSegments);
    }

    void setRecords(Meeting& m)
    {
        if (chance(2)) {
            // Values in braces are evaluated from left to right, so a seed draws them in one fixed
            // order. Arguments of a plain function call have no such order.
            MeetingSummary s{text(500), texts(3, 40), {}, texts(3, 20), text(200), Timestamp{number()}, text(20)};
            for (int n = int(m_random.bounded(4)); n > 0; --n)
                s.actionItems.push_back({QUuid::createUuid(), text(40), chance(2) ? std::optional(text(10)) : std::nullopt,
                                         chance(2) ? std::optional(Timestamp{number()}) : std::nullopt, chance(2)});
            m.summary = s;
        }
        for (int n = int(m_random.bounded(5)); n > 0; --n)
            m.participants.push_back({QUuid::createUuid(), text(30), chance(2) ? std::optional(text(30)) : std::nullopt,
                                      chance(2) ? std::optional(text(30)) : std::nullopt});
        if (chance(4))
            m.citavoSync = CitavoSyncReceipt{text(10), text(30), text(10), text(64), Timestamp{number()}};
        m.salesPlaybookID = maybeId();
        m.folderID = maybeId();
        m.templateID = maybeId();
        if (chance(2))
            m.calendarEventIdentifier = text(30);
        if (m_unusual && chance(4))
            m.salesAnalysis = Samples::analysis();
        if (m_unusual && chance(4))
            m.researchBrief = Samples::brief();
    }

    QRandomGenerator m_random;
    bool m_unusual = false;
};

// A small meeting of our saver, with every kind of key and value the reader reads.
QByteArray smallFile()
{
    // Starts from the full sample and cuts it down. The size matters: the test of damaged files
    // reads it once for each possible length, so its cost grows with the square of the size.
    Meeting m = Samples::meeting();
    m.salesAnalysis.reset();
    m.researchBrief.reset();
    m.transcriptSegments = {TranscriptSegment{Samples::uuid(701), TranscriptSpeaker::others, QStringLiteral("Sí, \"ya\"\t/ 😀"), 3725, 2, 0.5f}};
    m.transcript = QStringLiteral("Yo: Hola.\nOtros: ¿Sí?");
    m.summary->markdown = QStringLiteral("- a\n- b");
    m.summary->actionItems.resize(1);
    m.participants.resize(1);
    m.notes = QStringLiteral("x\u0001y");
    return saved(m);
}

} // namespace

class MeetingJsonReaderTest : public QObject {
    Q_OBJECT

private slots:
    void readsOurSaversMeetingsAsTheQtPath();
    void unusualMeetingsReadAsTheQtPathOrDeclined();
    void damagedFilesReadAsTheQtPathOrDeclined();
    void otherShapesAreDeclined();
    void theStoreReadsThroughIt();
};

void MeetingJsonReaderTest::readsOurSaversMeetingsAsTheQtPath()
{
    RandomMeetings random(20261218);
    for (int i = 0; i < 300; ++i) {
        const Meeting m = random.next(false);
        const QByteArray bytes = saved(m);
        QVERIFY(!bytes.isEmpty());
        QVERIFY2(equalOrDeclined(bytes, QStringLiteral("meeting %1").arg(i)), qPrintable(QStringLiteral("meeting %1 declined").arg(i)));
        // The check above passes when a meeting was read but differs, since equalOrDeclined
        // returns true for that too. The recorded failure is what ends the loop at the first bad
        // meeting.
        if (QTest::currentTestFailed())
            return;
    }
    // The sample with every field but the two left to the Qt path.
    QVERIFY(equalOrDeclined(smallFile(), QStringLiteral("sample")));
}

void MeetingJsonReaderTest::unusualMeetingsReadAsTheQtPathOrDeclined()
{
    RandomMeetings random(7);
    int declined = 0;
    for (int i = 0; i < 300 && !QTest::currentTestFailed(); ++i)
        declined += !equalOrDeclined(saved(random.next(true)), QStringLiteral("unusual meeting %1").arg(i));
    QVERIFY(declined > 0); // the generator does reach the Qt path's own cases
    // If all were declined, nothing would have been compared with the Qt path.
    QVERIFY(declined < 300);
}

void MeetingJsonReaderTest::damagedFilesReadAsTheQtPathOrDeclined()
{
    const QByteArray file = smallFile();
    int read = 0;
    // Cut short at every place: only the whole file (and it with less trailing space) reads.
    for (qsizetype n = 0; n <= file.size() && !QTest::currentTestFailed(); ++n)
        read += equalOrDeclined(file.left(n), QStringLiteral("cut at %1").arg(n));
    // The last cut is the full length, so at least that one must be read.
    QVERIFY(read >= 1);
    // One byte changed, anywhere, to anything; then several at once.
    QRandomGenerator random(99);
    read = 0;
    for (int i = 0; i < 20000 && !QTest::currentTestFailed(); ++i) {
        QByteArray bytes = file;
        // The first 15000 rounds change one place, the other 5000 up to four, as a place may be
        // drawn twice.
        for (int k = i < 15000 ? 1 : 4; k > 0; --k) {
            const auto at = qsizetype(random.bounded(int(bytes.size())));
            // One time in three a random byte, which may happen to be the old one; otherwise one
            // flipped bit, which always changes the byte and often gives a related character:
            // 0x7B, an opening brace, with bit 5 flipped is 0x5B, an opening bracket.
            bytes[at] = random.bounded(3) == 0 ? char(random.bounded(256)) : char(bytes[at] ^ (1 << random.bounded(8)));
        }
        read += equalOrDeclined(bytes, QStringLiteral("changed (%1)").arg(i));
    }
    QVERIFY(read > 100); // changes inside texts and numbers still read
    // Random bytes, and random pieces of JSON.
    const QList<QByteArray> pieces{"{", "}", "[", "]", ",", ":", " ", "\"", "\\", "\"id\"", "\"title\"", "\"startedAt\"",
                                   "1", "-0", "1e5", "true", "null", "\"6F1C2A3B-4D5E-4F60-8A7B-000000000700\"",
                                   "\"transcriptSegments\"", "\"tags\"", "\\u00e9", "\xc3\xb1", "\xed\xa0\x80"};
    // Odd rounds join random bytes, even rounds join the pieces, which get further into the
    // grammar. The last piece is a surrogate coded as UTF-8, which is not valid there. The result
    // is not used: declining is fine, disagreeing with the Qt path is not.
    for (int i = 0; i < 20000 && !QTest::currentTestFailed(); ++i) {
        QByteArray bytes;
        for (int n = int(random.bounded(40)); n > 0; --n)
            bytes += i % 2 ? QByteArray(1, char(random.bounded(256))) : pieces[random.bounded(int(pieces.size()))];
        equalOrDeclined(bytes, QStringLiteral("random"));
    }
}

void MeetingJsonReaderTest::otherShapesAreDeclined()
{
    // Valid files the Qt path reads, in forms our saver never writes.
    const QByteArray file = smallFile();
    // Each case is made from the good file by replacing text. QByteArray::replace changes all
    // occurrences, so an added key lands in each object that opens with a brace and a line break,
    // not just in the outermost one.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a key twice", QByteArray(file).replace("{\n", "{\n    \"title\": \"otro\",\n")},
        {"an unknown key", QByteArray(file).replace("{\n", "{\n    \"nuevo\": 1,\n")},
        {"null", QByteArray(file).replace("\"evt-42@calendario\"", "null")},
        {"an escaped key", QByteArray(file).replace("\"title\"", "\"t\\u0069tle\"")},
        {"a date as text", QByteArray(file).replace("\"modifiedAt\": 762795000.5", "\"modifiedAt\": \"2025-03-04T15:30:00Z\"")},
        {"a byte order mark", "\xef\xbb\xbf" + file},
        {"a lone surrogate", QByteArray(file).replace("\"bk_123\"", "\"bk\\ud800\"")},
    };
    for (const auto& c : cases) {
        // A replacement that finds nothing leaves the file as it was, for instance after a change
        // in how the saver writes. This shows that the case still tests something.
        QVERIFY2(c.bytes != file, c.what);
        // The Qt path must accept the bytes, so the reader declines them for their form and not
        // because they are broken.
        QVERIFY2(qtPath(c.bytes).has_value(), c.what);
        TextScratch scratch;
        QVERIFY2(!MeetingJsonReader::read(c.bytes, &scratch), c.what);
    }
}

void MeetingJsonReaderTest::theStoreReadsThroughIt()
{
    // A meeting our store saved: what it reads is the Qt path's meeting.
    QTemporaryDir dir;
    const MeetingStore store(dir.path());
    Meeting m = Samples::meeting();
    m.salesAnalysis.reset();
    m.researchBrief.reset();
    QVERIFY(store.save(m).has_value());
    const QString folder = m.directoryName;
    const QByteArray bytes = TestSupport::readFile(dir.path() + QLatin1Char('/') + folder + QStringLiteral("/meeting.json"));
    TextScratch scratch;
    // The bytes as they lie on disk must suit the reader, not just those encoded in memory.
    QVERIFY(MeetingJsonReader::read(bytes, &scratch).has_value());
    const auto outcome = store.loadFolder(folder);
    QVERIFY(outcome.meeting.has_value());
    auto expected = qtPath(bytes);
    QVERIFY(expected.has_value());
    // The store's meeting is expected to carry the folder it was loaded from, whatever the bytes
    // alone give for it, so the expected one gets the same name before the comparison.
    expected->directoryName = folder;
    QCOMPARE(differingFields(*outcome.meeting, *expected), QStringList());
}

QTEST_GUILESS_MAIN(MeetingJsonReaderTest)
#include "tst_meeting_json_reader.moc"
