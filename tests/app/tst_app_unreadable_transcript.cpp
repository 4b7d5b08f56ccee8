// A meeting the model holds whose packed transcript no longer reads (damaged bytes
// taken on a checksum, a fault in packing): every operation that would export,
// send or summarise it says so in Spanish and does nothing else. Nothing reaches
// the cloud service, the clipboard or a file, the meeting's files in the library
// keep the transcript they hold, and an edit is written on the file's transcript.
#include "../core/DamagedTexts.h"
#include "AppModelTestAccess.h"
#include "AppTestSupport.h"

#include <QFile>
#include <QTest>

namespace {
// Read when used: a copy made while statics start could run before the message exists.
QString unreadable() { return Meeting::unreadableTextsMessage; }

void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class AppUnreadableTranscriptTest : public QObject {
    Q_OBJECT
private slots:
    void reportedNeverWrittenSentOrSummarised();
};

void AppUnreadableTranscriptTest::reportedNeverWrittenSentOrSummarised()
{
    CloudModelHarness h;
    h.cloud.answer(CloudWire::insightsPath,
                   CannedResponse::json(200, CloudWire::insightsBody(QStringLiteral("## Notas"), QStringLiteral("nube"))));
    h.cloud.answer(CloudWire::salesPath,
                   CannedResponse::json(200, CloudWire::salesAnalysisBody(QStringLiteral("Llamar"), QStringLiteral("nube"))));
    h.cloud.answer(CloudWire::usagePath, CannedResponse::json(200, CloudWire::usageBody(1, 600)));
    const Meeting good = DamagedTexts::transcribed(QStringLiteral("Revisión del presupuesto"));
    h.open({good});
    AppModel& model = *h.model;
    const QUuid id = good.id;
    QTRY_VERIFY(!model.isLoadingMeetings() && model.meeting(id));
    const auto damaged = DamagedTexts::withBadFrame(*model.meeting(id));
    QVERIFY(damaged && !damaged->readTexts());
    AppModelTestAccess(model).setMeetings({*damaged});

    const QString folder = h.data.path() + QStringLiteral("/Merivane/Meetings/") + good.directoryName;
    QMap<QString, QByteArray> files;
    for (const char* name : {"meeting.json", "transcript.json", "transcript.md", "notes.md"})
        files.insert(QString::fromLatin1(name), contentOf(folder + QLatin1Char('/') + QLatin1String(name)));
    QVERIFY(files.value("transcript.json").size() > 1000);

    // Each operation shows the failure (checked to be there, then cleared for the next).
    const auto expectError = [&](const QString& part) {
        QTRY_VERIFY2(model.errorMessage() && model.errorMessage()->contains(part),
                     qPrintable(model.errorMessage().value_or(QStringLiteral("(ninguno)"))));
        model.setErrorMessage(std::nullopt);
    };

    finish(model.regenerateSummary(id));
    expectError(QStringLiteral("No se pudieron generar las notas: ") + unreadable());
    QCOMPARE(h.cloud.requestsTo(CloudWire::insightsPath).size(), 0);

    finish(model.analyzeSales(id));
    expectError(unreadable());
    QCOMPARE(h.cloud.requestsTo(CloudWire::salesPath).size(), 0);

    const QString exported = h.data.path() + QStringLiteral("/exportada.md");
    h.handles.desktop->nextSaveFile = exported;
    model.exportMeeting(id);
    expectError(QStringLiteral("No se pudo exportar: ") + unreadable());
    QVERIFY(!QFile::exists(exported));

    model.copyMeeting(id);
    expectError(QStringLiteral("No se pudo copiar la reunión: ") + unreadable());
    model.copyTranscript(id);
    expectError(QStringLiteral("No se pudo copiar la transcripción: ") + unreadable());
    QVERIFY(h.handles.desktop->clipboard.isEmpty());

    // The library holds the meeting as it was, transcript whole.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(contentOf(folder + QLatin1Char('/') + it.key()) == it.value(), qPrintable(it.key()));

    // An edit is made on the file as it is: the user's change lands, the transcript
    // on disk stays, and the meeting shown reads whole again.
    model.saveTitle(QStringLiteral("Otro título"), id);
    QTRY_VERIFY(model.meeting(id) && model.meeting(id)->readTexts());
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(model.meeting(id)->title, QStringLiteral("Otro título"));
    QVERIFY(model.meeting(id)->transcriptSegments.read() == good.transcriptSegments.read());
    const auto stored = h.storedMeeting(id);
    QVERIFY(stored);
    QCOMPARE(stored->title, QStringLiteral("Otro título"));
    QVERIFY(stored->readTexts() && stored->transcriptSegments.read() == good.transcriptSegments.read());
    QCOMPARE(contentOf(folder + QStringLiteral("/transcript.json")), files.value("transcript.json"));
}

QTEST_GUILESS_MAIN(AppUnreadableTranscriptTest)
#include "tst_app_unreadable_transcript.moc"
