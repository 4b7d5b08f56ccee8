// A meeting whose packed transcript cannot be read is never written or summarised
// as an empty one: the store refuses the save with a clear message and leaves the
// meeting's four files as they were, and the export, the record's JSON and the
// extractive notes give nothing instead of a text made from no transcript.
#include "DamagedTexts.h"
#include "engines/ExtractiveInsightsEngine.h"
#include "store/MeetingExport.h"
#include "store/MeetingStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {
const QStringList meetingFiles{"meeting.json", "transcript.json", "transcript.md", "notes.md"};

QMap<QString, QByteArray> filesOf(const QString& dir)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : meetingFiles)
        out.insert(name, TestSupport::readFile(dir + QLatin1Char('/') + name));
    return out;
}
} // namespace

using Damage = std::function<std::optional<Meeting>(const Meeting&)>;
Q_DECLARE_METATYPE(Damage)

class UnreadableTranscriptTest : public QObject {
    Q_OBJECT
private slots:
    void neverWrittenOrSummarisedAsEmpty_data();
    void neverWrittenOrSummarisedAsEmpty();
};

void UnreadableTranscriptTest::neverWrittenOrSummarisedAsEmpty_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("segments' frames cut, taken on their headers")
        << Damage([](const Meeting& m) { return DamagedTexts::withCutFrames(m); });
    QTest::newRow("a segments' frame that does not decode")
        << Damage([](const Meeting& m) { return DamagedTexts::withBadFrame(m); });
    QTest::newRow("a plain transcript's frame that does not decode") << Damage([](const Meeting& m) {
        auto damaged = DamagedTexts::withBadTextFrame(m.title);
        if (damaged) {
            // The same meeting, only its texts replaced.
            Meeting out = m;
            out.transcript = damaged->transcript;
            out.transcriptSegments = damaged->transcriptSegments;
            return std::optional<Meeting>(out);
        }
        return damaged;
    });
}

void UnreadableTranscriptTest::neverWrittenOrSummarisedAsEmpty()
{
    QFETCH(Damage, damage);
    QTemporaryDir library;
    const MeetingStore store(library.path(), QStringLiteral("Meetings"));
    const Meeting good = DamagedTexts::transcribed(QStringLiteral("Revisión del presupuesto"));
    QVERIFY(store.save(good));
    const QString dir = store.directoryURL(good)->toLocalFile();
    const QMap<QString, QByteArray> before = filesOf(dir);
    QVERIFY2(before.value("transcript.json").size() > 1000, before.value("transcript.json").constData());

    const std::optional<Meeting> damaged = damage(good);
    QVERIFY(damaged);
    QVERIFY(!damaged->readTexts());
    QVERIFY(damaged->transcript.size() > 0); // the lengths still say there is text

    // Saved whole, or as an edit of the meeting as it was: refused, nothing written.
    const auto saved = store.save(*damaged);
    QVERIFY(!saved);
    QCOMPARE(saved.error().kind(), StoreError::Kind::unreadableTranscript);
    QVERIFY2(saved.error().description().contains(QStringLiteral("transcripción no se pudo leer")),
             qPrintable(saved.error().description()));
    Meeting renamed = *damaged;
    renamed.title = QStringLiteral("Otro título");
    const auto edited = store.saveEdit(good, renamed);
    QVERIFY(!edited);
    QCOMPARE(edited.error().kind(), StoreError::Kind::unreadableTranscript);
    QCOMPARE(filesOf(dir), before);

    // Nothing is made from it either.
    QVERIFY(!LocalJSONCoding::encode(*damaged));
    QVERIFY(!MeetingExport::markdownExport(*damaged, Timestamp{}));
    QVERIFY(!ExtractiveInsightsEngine().summarize(*damaged, Timestamp{}));
    if (!damaged->transcriptSegments.empty())
        QVERIFY(!MeetingExport::transcriptMarkdown(*damaged));

    // The library still holds the meeting whole.
    const auto loaded = store.loadAll();
    QVERIFY(loaded);
    QCOMPARE(loaded->meetings.size(), size_t(1));
    QVERIFY(loaded->meetings.front().transcriptSegments.read() == good.transcriptSegments.read());
    QVERIFY(loaded->meetings.front().transcript.read() == good.transcript.read());
}

QTEST_GUILESS_MAIN(UnreadableTranscriptTest)
#include "tst_unreadable_transcript.moc"
