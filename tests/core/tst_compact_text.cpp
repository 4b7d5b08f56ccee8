// The compressed form of a meeting's long texts gives back exactly what it was
// given, compares as the plain values do, and a meeting written and read again
// keeps its transcript and segments whole.
#include "records/Meeting.h"
#include "store/MeetingStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <limits>
#include <optional>

class CompactTextTest : public QObject {
    Q_OBJECT
private slots:
    void textRoundTrip_data();
    void textRoundTrip();
    void segmentsRoundTripAndEquality();
    void transcriptAsSegmentLines_data();
    void transcriptAsSegmentLines();
    void meetingFileKeepsLongTexts();
    void bytesReadInPlaceTwiceAreShared();
};

void CompactTextTest::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QString longText;
    for (int i = 0; i < 4000; ++i)
        longText += QStringLiteral("palabra%1 ñandú café\t").arg(i % 97);
    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("Hola");
    QTest::newRow("long, accents and tabs") << longText;
    QTest::newRow("emoji and NBSP") << (longText + QStringLiteral("🙂\u00A0fin"));
    // A lone surrogate cannot be written as UTF-8: it must still come back as it was.
    QTest::newRow("lone surrogate") << (longText + QChar(0xD800) + QStringLiteral("x"));
    QTest::newRow("short lone surrogate") << QString(QChar(0xDC00));
}

void CompactTextTest::textRoundTrip()
{
    QFETCH(QString, text);
    const CompactText compact(text);
    QCOMPARE(compact.toString(), text);
    QCOMPARE(compact.size(), text.size());
    QCOMPARE(compact.isEmpty(), text.isEmpty());
    QVERIFY(compact == text);
    QVERIFY(compact == CompactText(QString(text.constData(), text.size()))); // equal text held apart
    QVERIFY(!(compact == CompactText(text + QLatin1Char('.'))));
    if (text.size() > 1000)
        QVERIFY(compact.heldBytes() < text.size()); // less than half its UTF-16 size
}

void CompactTextTest::segmentsRoundTripAndEquality()
{
    std::vector<TranscriptSegment> segments;
    for (int i = 0; i < 300; ++i)
        segments.push_back({QUuid::createUuid(), i % 3 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                            QStringLiteral("Segmento %1 con acentos: sí, ñ, ü").arg(i), i * 4.25, 3.5 + i, 0.5f + i / 1000.0f});
    segments[7].text = QString(QChar(0xDBFF)) + QStringLiteral(" suelto");
    segments[8].text.clear();
    segments[9].startTime = std::numeric_limits<double>::denorm_min();
    const CompactSegments compact(segments);
    QCOMPARE(compact.size(), segments.size());
    QCOMPARE(compact.toVector(), segments);
    QVERIFY(compact == segments);

    // Equal in value, different in bits: still equal, as the vectors are.
    std::vector<TranscriptSegment> zero = {segments[0]}, negativeZero = {segments[0]};
    zero[0].startTime = 0.0;
    negativeZero[0].startTime = -0.0;
    QVERIFY(CompactSegments(zero) == CompactSegments(negativeZero));
    QVERIFY(std::signbit(CompactSegments(negativeZero).toVector()[0].startTime));
    auto changed = segments;
    changed[150].confidence = 0.25f;
    QVERIFY(!(CompactSegments(changed) == compact));
    QVERIFY(CompactSegments().empty());
    QCOMPARE(CompactSegments().toVector(), std::vector<TranscriptSegment>());
}

namespace {
QString linesOf(const std::vector<TranscriptSegment>& segments, bool labelled)
{
    QStringList lines;
    for (const TranscriptSegment& s : segments)
        lines << (labelled ? QLatin1Char('[') + displayName(s.speaker) + QStringLiteral("] ") : QString()) + s.text;
    return lines.join(QLatin1Char('\n'));
}
} // namespace

void CompactTextTest::transcriptAsSegmentLines_data()
{
    QTest::addColumn<std::vector<TranscriptSegment>>("segments");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asLines"); // kept as the segments' lines, no bytes of its own

    std::vector<TranscriptSegment> odd;
    for (int i = 0; i < 200; ++i)
        odd.push_back({QUuid::createUuid(), i % 3 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                       QStringLiteral("Frase %1: año, «cita», 🙂\u00A0y\tfin.").arg(i), i * 2.5, 2.5, 0.8f});
    odd[3].text = QString(QChar(0xD800)) + QStringLiteral(" suelto"); // not UTF-8
    odd[4].text.clear();
    odd[5].text = QStringLiteral("dos\nlíneas");
    odd[6].text = QStringLiteral("[Yo] dentro");
    const QString labelled = linesOf(odd, true);
    const QString bare = linesOf(odd, false);
    auto reordered = odd;
    std::swap(reordered[10], reordered[11]);

    auto utf8 = odd;
    utf8.erase(utf8.begin() + 3);
    QTest::newRow("labelled lines") << odd << labelled << true;
    QTest::newRow("labelled lines, all UTF-8") << utf8 << linesOf(utf8, true) << true;
    QTest::newRow("bare lines, all UTF-8") << utf8 << linesOf(utf8, false) << true;
    QTest::newRow("bare lines") << odd << bare << true;
    std::vector<TranscriptSegment> longer;
    for (int round = 0; round < 12; ++round)
        longer.insert(longer.end(), utf8.begin(), utf8.end());
    QTest::newRow("long labelled lines, all UTF-8") << longer << linesOf(longer, true) << true;
    QTest::newRow("long bare lines, all UTF-8") << longer << linesOf(longer, false) << true;
    longer.insert(longer.begin() + 1500, odd[3]);
    QTest::newRow("long labelled lines") << longer << linesOf(longer, true) << true;
    // Texts told apart as UTF-8 or not a few code units at a time: a lone surrogate,
    // or a pair, at every offset.
    std::vector<TranscriptSegment> surrogates;
    for (int k = 0; k < 9; ++k)
        for (const QString& unit : {QString(QChar(0xD800)), QString(QChar(0xDFFF)), QStringLiteral("🙂")})
            surrogates.push_back({QUuid::createUuid(), k % 2 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                                  QString(k, QLatin1Char('x')) + unit + QString(k % 5, QLatin1Char('y')), k * 1.0, 1.0, 0.5f});
    QTest::newRow("surrogates at every offset") << surrogates << linesOf(surrogates, false) << true;
    QTest::newRow("one segment") << std::vector<TranscriptSegment>(odd.begin(), odd.begin() + 1) << linesOf({odd[0]}, true) << true;
    QTest::newRow("no segments") << std::vector<TranscriptSegment>() << labelled << false;
    QTest::newRow("no text") << odd << QString() << false;
    QTest::newRow("edited by hand") << odd << QString(labelled).replace(QStringLiteral("Frase 7:"), QStringLiteral("Frase siete:")) << false;
    QTest::newRow("line break more") << odd << (labelled + QLatin1Char('\n')) << false;
    QTest::newRow("line break less") << odd << labelled.chopped(linesOf({odd.back()}, true).size() + 1) << false;
    QTest::newRow("other order") << reordered << labelled << false;
    QTest::newRow("other speaker") << odd << QString(labelled).replace(QStringLiteral("[Yo] Frase 0:"), QStringLiteral("[Otros] Frase 0:")) << false;
    QTest::newRow("labels in part") << odd << (QStringLiteral("[Yo] ") + bare) << false;
}

void CompactTextTest::transcriptAsSegmentLines()
{
    QFETCH(std::vector<TranscriptSegment>, segments);
    QFETCH(QString, text);
    QFETCH(bool, asLines);
    auto packed = std::make_optional<CompactSegments>(segments);
    const CompactText compact = CompactText::linesOf(text, segments, *packed);
    QCOMPARE(compact.toString(), text);
    QCOMPARE(compact.size(), text.size());
    QCOMPARE(compact.heldBytes() == 0, asLines || text.isEmpty());
    // Equal to the same text in every form, and only to it.
    QVERIFY(compact == text);
    QVERIFY(compact == CompactText(text));
    QVERIFY(CompactText(text) == compact);
    QVERIFY(compact == CompactText::linesOf(text, segments, CompactSegments(segments)));
    QVERIFY(!(compact == CompactText(text + QLatin1Char(' '))));
    // Read in pieces, as UTF-8 bytes where it is kept so, each ending in white space
    // but the last: the same text, in this form and as a text of its own.
    for (const CompactText& form : {compact, CompactText(text)}) {
        QString read;
        bool cutInWhiteSpace = true;
        const auto piece = [&](QStringView p) {
            cutInWhiteSpace = cutInWhiteSpace && (read.isEmpty() || read.back().isSpace());
            read += p;
            return false;
        };
        QVERIFY(!form.readPieces([&](QByteArrayView bytes) { return piece(QString::fromUtf8(bytes)); },
                                 [&](QStringView p) { return piece(p); }));
        QCOMPARE(read, text);
        QVERIFY(cutInWhiteSpace);
        // Numbered, always the same pieces under the same numbers; those not wanted
        // are left out or given as they are.
        std::vector<QString> numbered;
        QVERIFY(!form.readPieces(
            [&](qsizetype k, QByteArrayView bytes) {
                numbered.resize(size_t(k + 1));
                numbered[size_t(k)] = QString::fromUtf8(bytes);
                return false;
            },
            [&](qsizetype k, QStringView p) {
                numbered.resize(size_t(k + 1));
                numbered[size_t(k)] = p.toString();
                return false;
            },
            [](qsizetype) { return true; }));
        QCOMPARE(numbered.empty() ? QString() : std::accumulate(numbered.begin(), numbered.end(), QString()), text);
        std::vector<qsizetype> asked, given;
        const auto check = [&](qsizetype k, const QString& p) {
            given.push_back(k);
            return size_t(k) >= numbered.size() || p != numbered[size_t(k)];
        };
        QVERIFY(!form.readPieces([&](qsizetype k, QByteArrayView bytes) { return check(k, QString::fromUtf8(bytes)); },
                                 [&](qsizetype k, QStringView p) { return check(k, p.toString()); },
                                 [&](qsizetype k) {
                                     asked.push_back(k);
                                     return k % 3 == 1;
                                 }));
        for (qsizetype k : given)
            QVERIFY(k % 3 == 1 || std::find(asked.begin(), asked.end(), k) == asked.end() || form.heldBytes() > 0
                    || text.contains(QChar(0xD800)));
        if (text.size() > 100000)
            QVERIFY(numbered.size() > 4);
    }
    if (!segments.empty()) {
        const QString other = linesOf(segments, true).replace(QLatin1Char('F'), QLatin1Char('f'));
        QVERIFY(!(compact == CompactText::linesOf(other, segments, *packed)));
    }
    // Made with a room that keeps the last value made: that one (and its copies) reads
    // back with the room as the very string it was made from, and without it as its
    // own; one made before it of the same segments' bytes in the other form, or of
    // other bytes, still reads as its own.
    std::optional<CompactText> made;
    const QString labelledText = linesOf(segments, true), bareText = linesOf(segments, false);
    {
        TextScratch scratch;
        const TextScratch::KeepingLastMade keeping(scratch);
        const CompactText labelledMade = CompactText::linesOf(labelledText, segments, *packed, &scratch);
        const CompactText bareMade = CompactText::linesOf(bareText, segments, *packed, &scratch);
        made = CompactText::linesOf(text, segments, *packed, &scratch);
        QCOMPARE(made->toString(&scratch), text);
        QVERIFY(text.isEmpty() || CompactText(*made).toString(&scratch).constData() == text.constData());
        QCOMPARE(made->toString(), text);
        QVERIFY(text.isEmpty() || made->toString().constData() != text.constData());
        QCOMPARE(bareMade.toString(&scratch), bareText);
        QCOMPARE(labelledMade.toString(&scratch), labelledText);
        QCOMPARE(compact.toString(&scratch), text);
    }
    QCOMPARE(made->toString(), text);
    QVERIFY(text.isEmpty() || made->toString().constData() != text.constData());
    // The segments replaced (an edit) and gone: the text stays what it was.
    packed.reset();
    QCOMPARE(compact.toString(), text);
    QCOMPARE(made->toString(), text);
}

void CompactTextTest::meetingFileKeepsLongTexts()
{
    QTemporaryDir dir;
    const MeetingStore store(dir.path());
    Meeting m;
    m.title = QStringLiteral("Larga");
    std::vector<TranscriptSegment> segments;
    QStringList lines;
    for (int i = 0; i < 400; ++i) {
        segments.push_back({QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("Frase número %1, «citada».").arg(i),
                            i * 2.0, 2.0, 0.75f});
        lines << QStringLiteral("[Yo] ") + segments.back().text;
    }
    m.transcriptSegments = segments;
    m.transcript = lines.join(QLatin1Char('\n'));
    QVERIFY(store.save(m));
    const auto loaded = store.loadAll();
    QVERIFY(loaded && loaded->meetings.size() == 1);
    const Meeting& back = loaded->meetings.front();
    QCOMPARE(back.transcript.toString(), lines.join(QLatin1Char('\n')));
    QCOMPARE(back.transcript.heldBytes(), 0); // read back as its segments' lines
    QCOMPARE(back.transcriptSegments.toVector(), segments);
    QCOMPARE(back, m);
    // Saved again as it was read: the file holds the same texts.
    QVERIFY(store.save(back));
    const auto again = store.loadAll();
    QVERIFY(again && again->meetings.size() == 1);
    QCOMPARE(again->meetings.front().transcript.toString(), lines.join(QLatin1Char('\n')));
    QCOMPARE(again->meetings.front(), m);
}

// A cache's file mapped once and read twice (the list, then the meeting's entry):
// both readings view the same bytes and are known equal without unpacking them;
// equal bytes held apart are not taken for the same ones.
void CompactTextTest::bytesReadInPlaceTwiceAreShared()
{
    QString longText;
    for (int i = 0; i < 2000; ++i)
        longText += QStringLiteral("precio en la reunión %1, ").arg(i % 53);
    std::vector<TranscriptSegment> segments;
    for (int i = 0; i < 50; ++i)
        segments.push_back({QUuid::createUuid(), TranscriptSpeaker::others, QStringLiteral("línea %1").arg(i), i * 2.0, 1.5, 0.9f});
    const QByteArray textForm = CompactText(longText).packedForm(), segmentsForm = CompactSegments(segments).packedForm();
    const auto mapped = std::make_shared<const QByteArray>(textForm + segmentsForm);
    const QByteArrayView textBytes = QByteArrayView(*mapped).first(textForm.size());
    const QByteArrayView segmentBytes = QByteArrayView(*mapped).sliced(textForm.size());
    const QByteArray apart(mapped->constData(), mapped->size()); // equal bytes elsewhere

    const auto text = CompactText::fromPackedForm(textBytes, mapped), again = CompactText::fromPackedForm(textBytes, mapped);
    const auto textApart = CompactText::fromPackedForm(QByteArrayView(apart).first(textForm.size()), mapped);
    const auto copied = CompactText::fromPackedForm(textBytes);
    QVERIFY(text && again && textApart && copied);
    QVERIFY(text->sharesBytesWith(*again));
    QVERIFY(!text->sharesBytesWith(*textApart) && !text->sharesBytesWith(*copied));
    QVERIFY(*text == *textApart && *text == *copied && text->toString() == longText);

    const auto lines = CompactSegments::fromPackedForm(segmentBytes, mapped), linesAgain = CompactSegments::fromPackedForm(segmentBytes, mapped);
    const auto linesCopied = CompactSegments::fromPackedForm(segmentBytes);
    QVERIFY(lines && linesAgain && linesCopied);
    QVERIFY(lines->sharesBytesWith(*linesAgain) && !lines->sharesBytesWith(*linesCopied));
    QVERIFY(*lines == *linesCopied && *lines == segments);

    QVERIFY(!CompactText().sharesBytesWith(*text));
    QVERIFY(CompactText().sharesBytesWith(CompactText()));
}

QTEST_GUILESS_MAIN(CompactTextTest)
#include "tst_compact_text.moc"
