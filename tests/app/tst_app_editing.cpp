// Meeting edits: each changes its field, stamps the modification time and
// rewrites the meeting's files; a failed write changes nothing in memory.
#include "AppTestSupport.h"
#include "clock/Clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// Later than the 700000000 start of baseMeeting(). edits() sets the clock to it and expects it as
// modifiedAt, and a summary made by adding a task is expected to carry it as generatedAt.
const Timestamp editTime = Timestamp::fromReferenceSeconds(810000000);
// Fixed identifiers, because the row functions built in edits_data() must name the same tasks and
// segments that baseMeeting() creates later, in edits().
const QUuid itemA = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid itemB = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
const QUuid segLate = QUuid::fromString(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
const QUuid segEarly = QUuid::fromString(QStringLiteral("{44444444-4444-4444-8444-444444444444}"));

// The segments are stored out of time order on purpose: the one at 30 s comes first, the one at 5
// s second, while the transcript text has the 5 s line first. A transcript rebuilt in stored order
// would therefore differ from one rebuilt by start time.
Meeting baseMeeting(bool withSummary)
{
    Meeting m = testMeeting(QStringLiteral("Demo Acme"), Timestamp::fromReferenceSeconds(700000000));
    m.notes = QStringLiteral("notas");
    m.transcriptSegments = {{segLate, TranscriptSpeaker::me, QStringLiteral("después"), 30, 2, 0.9f},
                            {segEarly, TranscriptSpeaker::others, QStringLiteral("antes"), 5, 2, 0.9f}};
    m.transcript = QStringLiteral("[Otros] antes\n[Yo] después");
    if (withSummary) {
        MeetingSummary s;
        s.markdown = QStringLiteral("## Resumen");
        // One open task and one completed, so that a row can flip either way: itemA is updated to
        // completed, itemB is toggled back to open.
        s.actionItems = {{itemA, QStringLiteral("Enviar propuesta"), std::nullopt, std::nullopt, false},
                         {itemB, QStringLiteral("Llamar"), std::nullopt, std::nullopt, true}};
        s.followUpEmail = QStringLiteral("Hola");
        s.generator = QStringLiteral("nube");
        m.summary = s;
    }
    return m;
}

using Edit = std::function<void(AppModel&, const QUuid&)>;
using Expect = std::function<void(Meeting&)>;
} // namespace

// QTest columns carry their values as QVariant, which needs these std::function types registered.
// The macro has to stand at global scope, so it follows the unnamed namespace.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Expect)

class AppEditingTest : public QObject {
    Q_OBJECT
private slots:
    void edits_data();
    void edits();
    void failedWriteLeavesMemoryUnchanged();
    void longTextsSurviveEdits_data();
    void longTextsSurviveEdits();
    void upsertKeepsStartOrder();
    void selectMeeting();
};

// Each row pairs an edit made through the model with the same change made by hand on a copy of the
// original meeting. edits() adds the new modification time itself, so a row whose expectation is
// empty still expects the stamp to move.
void AppEditingTest::edits_data()
{
    QTest::addColumn<bool>("withSummary");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Expect>("expect");

    // Created once and captured by value in both functions of a row, so the random identifier is
    // the same in the edit and in the expectation.
    const ActionItem added{QUuid::createUuid(), QStringLiteral("Preparar demo"), QStringLiteral("Ana"), std::nullopt, false};
    QTest::newRow("title trimmed") << true << Edit([](AppModel& m, const QUuid& id) { m.saveTitle(QStringLiteral("  Nuevo\n"), id); })
                                   << Expect([](Meeting& e) { e.title = QStringLiteral("Nuevo"); });
    // Three spaces trim to nothing: the old title stays, yet the meeting is still saved and
    // stamped.
    QTest::newRow("blank title kept") << true << Edit([](AppModel& m, const QUuid& id) { m.saveTitle(QStringLiteral("   "), id); })
                                      << Expect([](Meeting&) {});
    // Notes keep their outer spaces and line break, unlike titles, which are trimmed.
    QTest::newRow("notes as passed") << true << Edit([](AppModel& m, const QUuid& id) { m.saveNotes(QStringLiteral(" a \n"), id); })
                                     << Expect([](Meeting& e) { e.notes = QStringLiteral(" a \n"); });
    // Tags are trimmed and empty ones dropped, but repeats stay: four go in, and "uno", "dos",
    // "uno" come out.
    QTest::newRow("tags cleaned") << true
                                  << Edit([](AppModel& m, const QUuid& id) {
                                         m.setTags({QStringLiteral("  uno "), QString(), QStringLiteral("dos"), QStringLiteral("uno")}, id);
                                     })
                                  << Expect([](Meeting& e) { e.tags = {QStringLiteral("uno"), QStringLiteral("dos"), QStringLiteral("uno")}; });
    // One random identifier serves the folder row and the template row. Nothing in the library has
    // it, so both setters are expected to store what they get without looking it up.
    const QUuid folder = QUuid::createUuid();
    QTest::newRow("folder") << true << Edit([folder](AppModel& m, const QUuid& id) { m.setFolder(folder, id); })
                            << Expect([folder](Meeting& e) { e.folderID = folder; });
    QTest::newRow("template") << true << Edit([folder](AppModel& m, const QUuid& id) { m.setTemplate(folder, id); })
                              << Expect([folder](Meeting& e) { e.templateID = folder; });
    QTest::newRow("favourite") << true << Edit([](AppModel& m, const QUuid& id) { m.toggleFavorite(id); })
                               << Expect([](Meeting& e) { e.isFavorite = true; });
    QTest::newRow("archive") << true << Edit([](AppModel& m, const QUuid& id) { m.toggleArchive(id); })
                             << Expect([](Meeting& e) { e.isArchived = true; });
    QTest::newRow("summary text") << true << Edit([](AppModel& m, const QUuid& id) { m.saveSummaryMarkdown(QStringLiteral("x"), id); })
                                  << Expect([](Meeting& e) { e.summary->markdown = QStringLiteral("x"); });
    // Summary text for a meeting without a summary is dropped; it does not create one, whereas
    // adding a task does.
    QTest::newRow("summary text without summary") << false
                                                  << Edit([](AppModel& m, const QUuid& id) { m.saveSummaryMarkdown(QStringLiteral("x"), id); })
                                                  << Expect([](Meeting&) {});
    QTest::newRow("follow-up") << true << Edit([](AppModel& m, const QUuid& id) { m.saveFollowUpEmail(QStringLiteral("Chao"), id); })
                               << Expect([](Meeting& e) { e.summary->followUpEmail = QStringLiteral("Chao"); });
    // itemB starts completed, so one toggle leaves it open.
    QTest::newRow("toggle task") << true << Edit([](AppModel& m, const QUuid& id) { m.toggleActionItem(id, itemB); })
                                 << Expect([](Meeting& e) { e.summary->actionItems[1].isCompleted = false; });
    QTest::newRow("toggle task without summary") << false << Edit([](AppModel& m, const QUuid& id) { m.toggleActionItem(id, itemA); })
                                                 << Expect([](Meeting&) {});
    // With a summary present only the task list grows: the markdown stays "## Resumen" and gets no
    // line for the new task.
    QTest::newRow("add task") << true << Edit([added](AppModel& m, const QUuid& id) { m.addActionItem(added, id); })
                              << Expect([added](Meeting& e) { e.summary->actionItems.push_back(added); });
    // Without a summary, adding a task makes one. Its markdown is a heading and an unticked line
    // built from the task's title alone, without the "Ana" given with it, and its generator is
    // "manual".
    QTest::newRow("add task creates summary")
        << false << Edit([added](AppModel& m, const QUuid& id) { m.addActionItem(added, id); })
        << Expect([added](Meeting& e) {
               MeetingSummary s;
               s.markdown = QStringLiteral("### Próximos pasos\n- [ ] Preparar demo");
               s.actionItems = {added};
               s.generatedAt = editTime;
               s.generator = QStringLiteral("manual");
               e.summary = s;
           });
    // The update finds the task by its identifier and replaces the other values with those passed,
    // here the title, the name and the completed mark.
    QTest::newRow("update task") << true
                                 << Edit([](AppModel& m, const QUuid& id) {
                                        m.updateActionItem({itemA, QStringLiteral("Enviar contrato"), QStringLiteral("Luis"), std::nullopt, true}, id);
                                    })
                                 << Expect([](Meeting& e) {
                                        e.summary->actionItems[0] = {itemA, QStringLiteral("Enviar contrato"), QStringLiteral("Luis"), std::nullopt, true};
                                    });
    // A fresh identifier matches no task: the list stays as it was and no task is added, but the
    // save and the stamp still happen.
    QTest::newRow("update unknown task") << true
                                         << Edit([](AppModel& m, const QUuid& id) {
                                                m.updateActionItem({QUuid::createUuid(), QStringLiteral("?"), std::nullopt, std::nullopt, true}, id);
                                            })
                                         << Expect([](Meeting&) {});
    // The edited segment is first in storage and last in time. The segments keep their stored
    // order, while the transcript is written by start time, 5 s before 30 s.
    QTest::newRow("speaker rebuilds transcript in time order")
        << true << Edit([](AppModel& m, const QUuid& id) { m.setTranscriptSpeaker(id, segLate, TranscriptSpeaker::others); })
        << Expect([](Meeting& e) {
               // toVector() yields a separate vector, so the changed speaker reaches the meeting
               // only when the whole vector is assigned back.
               auto segments = e.transcriptSegments.toVector();
               segments[0].speaker = TranscriptSpeaker::others;
               e.transcriptSegments = segments;
               e.transcript = QStringLiteral("[Otros] antes\n[Otros] después");
           });
}

// Runs one row on a model opened from a real folder, then compares the whole meeting in memory and
// on disk. Comparing the full record, not just the edited field, also catches an edit that
// disturbs something else.
void AppEditingTest::edits()
{
    QFETCH(bool, withSummary);
    QFETCH(Edit, edit);
    QFETCH(Expect, expect);

    QTemporaryDir data;
    const Meeting original = baseMeeting(withSummary);
    writeTestMeeting(data.path(), original);
    const QString notesPath = data.path() + QStringLiteral("/Merivane/Meetings/") + original.directoryName + QStringLiteral("/notes.md");
    // The check on the removal proves that the file was there under this path; otherwise the
    // exists check after the edit would say nothing about a rewrite.
    QVERIFY(QFile::remove(notesPath)); // rewritten by every save

    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data.path()), openTestLibrary(data.path()));
    // Set after the model is built and before the edit, and held to the end of the test, so the
    // stamp can be compared exactly instead of within a tolerance.
    ScopedClock clock(editTime);
    edit(model, original.id);

    Meeting expected = original;
    expect(expected);
    expected.modifiedAt = editTime;
    QVERIFY(!model.errorMessage());
    QCOMPARE(*model.meeting(original.id), expected);
    // A second library opened on the same folder reads what was really written, independent of
    // what the model holds in memory.
    const auto onDisk = openTestLibrary(data.path()).store.meetings().loadAll();
    QCOMPARE(onDisk->meetings.front(), expected);
    QVERIFY(QFile::exists(notesPath));

    // An identifier no meeting has changes nothing.
    const auto before = model.meetings();
    edit(model, QUuid::createUuid());
    QCOMPARE(model.meetings(), before);
}

// The comparison with the original covers modifiedAt too, so a failed save may leave neither the
// new title nor a new stamp behind.
void AppEditingTest::failedWriteLeavesMemoryUnchanged()
{
    QTemporaryDir data;
    const Meeting original = baseMeeting(true);
    writeTestMeeting(data.path(), original);
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data.path()), openTestLibrary(data.path()));
    // The meeting file's place is taken by a folder: the write fails.
    const QString file = data.path() + QStringLiteral("/Merivane/Meetings/") + original.directoryName + QStringLiteral("/meeting.json");
    // Done after the model has loaded the meeting, so that only the save meets the obstacle. A
    // directory under the file's name blocks the write even for a user whom file permissions would
    // not stop.
    QVERIFY(QFile::remove(file));
    QVERIFY(QDir().mkpath(file));
    model.saveTitle(QStringLiteral("Otro"), original.id);
    QCOMPARE(*model.meeting(original.id), original);
    QVERIFY(model.errorMessage());
    // Only the start of the message is compared; what follows the colon is left open.
    QVERIFY(model.errorMessage()->startsWith(QStringLiteral("No se pudo guardar la reunión: ")));
}

void AppEditingTest::longTextsSurviveEdits_data()
{
    // False leaves the transcript equal to its segments' lines; true changes one line, so that the
    // text can no longer be derived from the segments.
    QTest::addColumn<bool>("ownText");
    QTest::newRow("transcript made of its segments") << false;
    QTest::newRow("transcript of its own") << true;
}

void AppEditingTest::longTextsSurviveEdits()
{
    // A meeting of real size: its texts are held compressed (a transcript that is
    // its segments' lines as those segments) while the edits that do not touch
    // them rewrite the meeting's files.
    QFETCH(bool, ownText);
    QTemporaryDir data;
    Meeting original = baseMeeting(true);
    std::vector<TranscriptSegment> segments;
    QStringList lines;
    // Even numbers are "me", odd ones "others". Starts rise by 3.7 s, so segment 10 begins at 37 s
    // and stored order equals time order. The text mixes accents, quotes, an emoji and a tab to
    // try both JSON escaping and multi-byte characters.
    for (int i = 0; i < 400; ++i) {
        segments.push_back({QUuid::createUuid(), i % 2 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                            QStringLiteral("Frase %1: año, señal, «cita», 🙂 y\tfin.").arg(i), i * 3.7, 3.25, 0.8f});
        lines << (i % 2 ? QStringLiteral("[Otros] ") : QStringLiteral("[Yo] ")) + segments.back().text;
    }
    // Added to the segment and to its line alike, so the two still agree and ownText alone decides
    // whether the transcript matches its segments. check() expects the character back unchanged
    // from the files.
    segments[5].text += QChar(0xDC00); // a lone surrogate, which UTF-8 cannot carry
    lines[5] += QChar(0xDC00);
    if (ownText)
        lines[200] = QStringLiteral("[Otros] Corregida a mano.");
    QString transcript = lines.join(QLatin1Char('\n'));
    original.transcriptSegments = segments;
    original.transcript = transcript;
    writeTestMeeting(data.path(), original);
    const QString dir = data.path() + QStringLiteral("/Merivane/Meetings/") + original.directoryName;
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data.path()), openTestLibrary(data.path()));
    // No bytes of its own are held when the transcript can be made from the segments. With the
    // corrected line it has to be held as text, so the count is not zero.
    QCOMPARE(model.meeting(original.id)->transcript.heldBytes() == 0, !ownText);
    // Captures by reference, so it compares with the present values of segments and transcript; a
    // step that changes the texts must update both before calling it. A failed QVERIFY2 returns
    // from the lambda alone, and step tells which edit it belongs to.
    auto check = [&](const char* step) {
        QJsonArray segmentsJson;
        for (const TranscriptSegment& segment : segments)
            segmentsJson.append(segment.toJson());
        QVERIFY2(!model.errorMessage(), step);
        QFile file(dir + QStringLiteral("/meeting.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), step);
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY2(json.value(QStringLiteral("transcript")).toString() == transcript, step);
        QVERIFY2(json.value(QStringLiteral("transcriptSegments")).toArray() == segmentsJson, step);
        // The segments are written twice: inside meeting.json beside the transcript, and as a bare
        // array in transcript.json. Both copies must match after each edit.
        QFile transcriptFile(dir + QStringLiteral("/transcript.json"));
        QVERIFY2(transcriptFile.open(QIODevice::ReadOnly), step);
        QVERIFY2(QJsonDocument::fromJson(transcriptFile.readAll()).array() == segmentsJson, step);
        QVERIFY2(model.meeting(original.id)->transcriptSegments.toVector() == segments, step);
        QVERIFY2(model.meeting(original.id)->transcript.toString() == transcript, step);
    };
    model.saveTitle(QStringLiteral("Otro título"), original.id);
    check("title");
    model.setTags({QStringLiteral("cliente")}, original.id);
    check("tags");
    model.addActionItem({QUuid::createUuid(), QStringLiteral("Enviar acta"), std::nullopt, std::nullopt, false}, original.id);
    check("task");

    // Rewritten by someone else meanwhile (another title): the edit still writes every text.
    Meeting elsewhere = *model.meeting(original.id);
    // Saved through another library on the same folder, so the model's idea of the file is out of
    // date when the next edit comes. check() looks at the texts and does not ask which title wins.
    elsewhere.title = QStringLiteral("Cambiada fuera");
    QVERIFY(openTestLibrary(data.path()).store.meetings().save(elsewhere));
    model.toggleFavorite(original.id);
    check("file changed");

    // A speaker changed: segments and transcript are made again from the segments.
    model.setTranscriptSpeaker(original.id, segments[0].id, TranscriptSpeaker::others);
    segments[0].speaker = TranscriptSpeaker::others;
    lines = QStringList();
    for (const TranscriptSegment& segment : segments)
        lines << QLatin1Char('[') + displayName(segment.speaker) + QStringLiteral("] ") + segment.text;
    transcript = lines.join(QLatin1Char('\n'));
    check("speaker");

    // The file vanished meanwhile (another program): the next edit does not bring it back.
    QVERIFY(QFile::remove(dir + QStringLiteral("/meeting.json")));
    // Unlike a failed write, which leaves the meeting in memory, a vanished file makes the model
    // drop the meeting and report an error.
    model.saveTitle(QStringLiteral("Tras borrarla"), original.id);
    QVERIFY(!QFile::exists(dir + QStringLiteral("/meeting.json")));
    QVERIFY(model.errorMessage());
    QVERIFY(!model.meeting(original.id));
}

// Meetings are kept latest start first. B and C share the start 200, and C, added after B, stays
// behind it.
void AppEditingTest::upsertKeepsStartOrder()
{
    QTemporaryDir data;
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data.path()), openTestLibrary(data.path()));
    Meeting a = testMeeting(QStringLiteral("A"), Timestamp::fromReferenceSeconds(300));
    Meeting b = testMeeting(QStringLiteral("B"), Timestamp::fromReferenceSeconds(200));
    Meeting c = testMeeting(QStringLiteral("C"), Timestamp::fromReferenceSeconds(200));
    for (const Meeting& m : {b, a, c})
        model.upsert(m);
    auto titles = [&] {
        QStringList t;
        for (const Meeting& m : model.meetings())
            t << m.title;
        return t.join(QString());
    };
    QCOMPARE(titles(), QStringLiteral("ABC"));
    a.startedAt = Timestamp::fromReferenceSeconds(100); // moved earlier: goes towards the end
    // The identifier is already known, so the entry is replaced and moved, not added again: there
    // are still three titles, with A (100) behind B and C (200).
    model.upsert(a);
    QCOMPARE(titles(), QStringLiteral("BCA"));
}

// The second argument says whether the sidebar follows the selection to the place that lists the
// meeting.
void AppEditingTest::selectMeeting()
{
    QTemporaryDir data;
    Meeting live = testMeeting(QStringLiteral("Viva"), Timestamp::fromReferenceSeconds(500));
    Meeting archived = testMeeting(QStringLiteral("Archivada"), Timestamp::fromReferenceSeconds(400));
    archived.isArchived = true;
    writeTestMeeting(data.path(), live);
    writeTestMeeting(data.path(), archived);
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data.path()), openTestLibrary(data.path()));

    // Starts away from the meeting list with search open, so the first call shows both effects of
    // passing false: the destination stays, and search closes.
    model.setSelectedDestination(SidebarDestination::people());
    model.setIsSearchPresented(true);
    model.selectMeeting(live.id, false);
    QCOMPARE(model.selectedMeetingID(), std::optional(live.id));
    QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::people()));
    QVERIFY(!model.isSearchPresented());

    model.selectMeeting(live.id, true);
    QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::meetings()));
    // An archived meeting is revealed where it is listed.
    model.selectMeeting(archived.id, true);
    QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::archive()));
    QCOMPARE(model.selectedMeeting()->id, archived.id);

    // An identifier without a meeting is still taken as the selection. selectedMeeting() then has
    // nothing to return, so callers must expect an empty result while an identifier is set.
    const QUuid unknown = QUuid::createUuid();
    model.selectMeeting(unknown, false);
    QCOMPARE(model.selectedMeetingID(), std::optional(unknown));
    QVERIFY(!model.selectedMeeting());
    QVERIFY(!model.errorMessage());

    // A track name the store refuses cannot be opened; the selection stays.
    Meeting broken = testMeeting(QStringLiteral("Rota"), Timestamp::fromReferenceSeconds(600));
    // The name climbs out of the meeting's folder. errorMessage was empty just above, so the
    // message checked below comes from this meeting.
    broken.microphoneFileName = QStringLiteral("../fuera.caf");
    model.upsert(broken);
    model.selectMeeting(broken.id, false);
    QCOMPARE(model.selectedMeetingID(), std::optional(broken.id));
    QVERIFY(model.errorMessage());
    QVERIFY(model.errorMessage()->startsWith(QStringLiteral("No se pudo abrir el audio: ")));
}

// Runs the tests with a QCoreApplication: there is an event loop, but no display is needed.
QTEST_GUILESS_MAIN(AppEditingTest)
#include "tst_app_editing.moc"
