// Other programs (a sync tool, a text editor, a backup) change, move and delete
// library files while the application runs. The test plays that program on a
// real library folder; each change is followed by an edit in the application.
#include "AppTestSupport.h"
#include "clock/Clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace {
// The clock is fixed at this time while the application edits, so the modification time of the
// expected record is known in advance.
const Timestamp editTime = Timestamp::fromReferenceSeconds(810000000);
// Fixed identifiers let the rows name a certain task: itemA and itemB are in the sample meetings
// from the start, itemC is added by the other program and itemD by the application.
const QUuid itemA = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid itemB = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
const QUuid itemC = QUuid::fromString(QStringLiteral("{55555555-5555-4555-8555-555555555555}"));
const QUuid itemD = QUuid::fromString(QStringLiteral("{66666666-6666-4666-8666-666666666666}"));
const QUuid folderID = QUuid::fromString(QStringLiteral("{77777777-7777-4777-8777-777777777777}"));
const QString goneText = QStringLiteral("Esta reunión ya no está en la biblioteca");

// Fills notes, transcript, segments and summary so that comparing whole records shows any field
// lost on the way. Both sample meetings contain the same two task identifiers, so a task is only
// unique together with its meeting. itemA has index 0 and itemB index 1, which the rows below rely
// on.
Meeting sampleMeeting(const QString& title, double start)
{
    Meeting m = testMeeting(title, Timestamp::fromReferenceSeconds(start));
    m.notes = QStringLiteral("notas de la reunión");
    m.transcriptSegments = {{QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("hola"), 1, 2, 0.9f}};
    m.transcript = QStringLiteral("[Yo] hola");
    MeetingSummary s;
    s.markdown = QStringLiteral("## Resumen");
    s.actionItems = {{itemA, QStringLiteral("Enviar propuesta"), std::nullopt, std::nullopt, false},
                     {itemB, QStringLiteral("Llamar"), std::nullopt, std::nullopt, false}};
    s.generator = QStringLiteral("nube");
    m.summary = s;
    return m;
}

// Two meetings in a library, and the model over it once it has read them.
struct TwoMeetings {
    // The order of these members matters, since they are initialised from top to bottom: the
    // harness is filled from the two records, the model refers to the one the harness started, and
    // the wait needs that model.
    Meeting original = sampleMeeting(QStringLiteral("Demo Acme"), 700000000);
    Meeting other = sampleMeeting(QStringLiteral("Otra"), 600000000);
    LibraryHarness h{{original, other}};
    AppModel& model = h.start();
    // Only kept here, because a failed check cannot end a test from inside an initialiser. Each
    // test verifies it first, before it touches any file.
    bool loaded = QTest::qWaitFor([this] { return !model.isLoadingMeetings(); }, 30000);
};

// What another program does to a meeting's file, on its JSON and, for the
// expectation, on the record.
struct OutsideChange {
    std::function<void(QJsonObject&)> onFile;
    std::function<void(Meeting&)> onRecord;
};
using Edit = std::function<void(AppModel&, const QUuid&)>;
using Expect = std::function<void(Meeting&)>;

// A file that is missing, unreadable or not valid JSON gives an empty object, so callers check for
// that instead of an error.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// An editor writes the file in place; a sync tool writes a copy beside it and renames it over.
bool writeAsAnotherProgram(const QString& path, const QJsonObject& json, bool inPlace)
{
    const QByteArray bytes = QJsonDocument(json).toJson();
    // The copy lies in the same folder as the target, so the rename stays within one file system
    // and replaces the file in a single step.
    const QString target = inPlace ? path : QFileInfo(path).path() + QStringLiteral("/.sync-copy");
    QFile file(target);
    // Truncating matters when the new text is shorter, as the end of the old one would otherwise
    // stay behind it. Comparing the size catches a write that was cut short.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // Closing writes out what is still buffered, so the file is complete before it takes the place
    // of the old one.
    file.close();
    // Uses std::rename because QFile::rename refuses to replace an existing file. When writing in
    // place there is nothing to move and the rename is not tried.
    return inPlace || std::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// Sets one field of one task in the file.
void setTaskField(QJsonObject& meeting, int index, const QString& key, const QJsonValue& value)
{
    // Qt's JSON getters return copies, so changing the task alone would leave the meeting as it
    // was. Each level is put back into the one above: task into array, array into summary, summary
    // into meeting. The index must be that of an existing task.
    QJsonObject summary = meeting.value(QStringLiteral("summary")).toObject();
    QJsonArray items = summary.value(QStringLiteral("actionItems")).toArray();
    QJsonObject item = items[index].toObject();
    item.insert(key, value);
    items[index] = item;
    summary.insert(QStringLiteral("actionItems"), items);
    meeting.insert(QStringLiteral("summary"), summary);
}

// Opens the library afresh and loads it from its files, so the result does not depend on what the
// running model remembers. An empty result means either that loading failed or that no meeting has
// this identifier. The path is the data folder, not the library folder inside it.
std::optional<Meeting> onDisk(const QString& dataPath, const QUuid& id)
{
    const auto loaded = openTestLibrary(dataPath).store.meetings().loadAll();
    if (!loaded)
        return std::nullopt;
    for (const Meeting& m : loaded->meetings)
        if (m.id == id)
            return m;
    return std::nullopt;
}
} // namespace

// Qt Test keeps the columns of a row as QVariant, which can only hold types declared this way.
Q_DECLARE_METATYPE(OutsideChange)
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Expect)

class AppOutsideChangesTest : public QObject {
    Q_OBJECT
private slots:
    void changedOutsideThenEdited_data();
    void changedOutsideThenEdited();
    void deletedOutsideThenEdited_data();
    void deletedOutsideThenEdited();
    void libraryGoneWhileRunning_data();
    void libraryGoneWhileRunning();
};

// Each row pairs a change by another program with an edit in the application, and both must
// survive. The seven rows are added twice, with and without an earlier write by the application,
// which gives fourteen runs.
void AppOutsideChangesTest::changedOutsideThenEdited_data()
{
    QTest::addColumn<OutsideChange>("outside");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Expect>("expect"); // the user's change alone
    QTest::addColumn<bool>("afterOwnWrite");

    // The lambdas that use this task run in the test function, after this one has returned, so
    // they capture it by value.
    const ActionItem added{itemD, QStringLiteral("Preparar demo"), QStringLiteral("Ana"), std::nullopt, false};
    struct Row {
        const char* name;
        OutsideChange outside;
        bool inPlace;
        Edit edit;
        Expect expect;
    };
    // The last two rows are the edge cases. In one both sides change the title, so only one value
    // can remain. In the other the file is rewritten with the same content, which must not get in
    // the way of the edit.
    const std::vector<Row> rows = {
        {"notes outside, title in the app",
         {[](QJsonObject& j) { j.insert(QStringLiteral("notes"), QStringLiteral("Escritas en el otro equipo")); },
          [](Meeting& m) { m.notes = QStringLiteral("Escritas en el otro equipo"); }},
         false, [](AppModel& m, const QUuid& id) { m.saveTitle(QStringLiteral("Título nuevo"), id); },
         [](Meeting& m) { m.title = QStringLiteral("Título nuevo"); }},
        {"title outside, task added in the app",
         {[](QJsonObject& j) { j.insert(QStringLiteral("title"), QStringLiteral("Renombrada en el editor")); },
          [](Meeting& m) { m.title = QStringLiteral("Renombrada en el editor"); }},
         true, [added](AppModel& m, const QUuid& id) { m.addActionItem(added, id); },
         [added](Meeting& m) { m.summary->actionItems.push_back(added); }},
        {"tasks outside (one done, one added), notes in the app",
         {[](QJsonObject& j) {
              setTaskField(j, 0, QStringLiteral("isCompleted"), true);
              // The summary is read again after setTaskField has stored its change. A copy taken
              // earlier would not have the completed mark, and putting it back would undo it.
              QJsonObject summary = j.value(QStringLiteral("summary")).toObject();
              QJsonArray items = summary.value(QStringLiteral("actionItems")).toArray();
              ActionItem extra{itemC, QStringLiteral("Revisar contrato"), std::nullopt, std::nullopt, false};
              // Uses the application's own conversion, so the added task reads back equal to the
              // one that onRecord puts into the expected record.
              items.append(extra.toJson());
              summary.insert(QStringLiteral("actionItems"), items);
              j.insert(QStringLiteral("summary"), summary);
          },
          [](Meeting& m) {
              m.summary->actionItems[0].isCompleted = true;
              m.summary->actionItems.push_back({itemC, QStringLiteral("Revisar contrato"), std::nullopt, std::nullopt, false});
          }},
         false, [](AppModel& m, const QUuid& id) { m.saveNotes(QStringLiteral("mis notas"), id); },
         [](Meeting& m) { m.notes = QStringLiteral("mis notas"); }},
        {"task renamed outside, another task ticked in the app",
         {[](QJsonObject& j) { setTaskField(j, 0, QStringLiteral("title"), QStringLiteral("Enviar propuesta firmada")); },
          [](Meeting& m) { m.summary->actionItems[0].title = QStringLiteral("Enviar propuesta firmada"); }},
         true, [](AppModel& m, const QUuid& id) { m.toggleActionItem(id, itemB); },
         [](Meeting& m) { m.summary->actionItems[1].isCompleted = true; }},
        {"folder and tags outside, favourite in the app",
         {[](QJsonObject& j) {
              // The identifier goes into the file as uppercase text without braces and has to come
              // back as the same folder that onRecord sets.
              j.insert(QStringLiteral("folderID"), folderID.toString(QUuid::WithoutBraces).toUpper());
              j.insert(QStringLiteral("tags"), QJsonArray{QStringLiteral("cliente")});
          },
          [](Meeting& m) {
              m.folderID = folderID;
              m.tags = {QStringLiteral("cliente")};
          }},
         false, [](AppModel& m, const QUuid& id) { m.toggleFavorite(id); }, [](Meeting& m) { m.isFavorite = true; }},
        {"title on both sides: the app's edit is the later one",
         {[](QJsonObject& j) { j.insert(QStringLiteral("title"), QStringLiteral("Fuera")); },
          [](Meeting& m) { m.title = QStringLiteral("Fuera"); }},
         false, [](AppModel& m, const QUuid& id) { m.saveTitle(QStringLiteral("Dentro"), id); },
         [](Meeting& m) { m.title = QStringLiteral("Dentro"); }},
        {"copied back unchanged by a sync tool",
         {[](QJsonObject&) {}, [](Meeting&) {}},
         false, [](AppModel& m, const QUuid& id) { m.saveNotes(QStringLiteral("mis notas"), id); },
         [](Meeting& m) { m.notes = QStringLiteral("mis notas"); }},
    };
    // The flag tells whether the application has already written the file in this run, so each
    // change is tried both on a file it has only read and on one it wrote itself.
    for (const Row& row : rows) {
        QTest::addRow("%s, first edit of the run", row.name) << row.outside << row.inPlace << row.edit << row.expect << false;
        QTest::addRow("%s, after an edit of the app", row.name) << row.outside << row.inPlace << row.edit << row.expect << true;
    }
}

void AppOutsideChangesTest::changedOutsideThenEdited()
{
    QFETCH(OutsideChange, outside);
    QFETCH(bool, inPlace);
    QFETCH(Edit, edit);
    QFETCH(Expect, expect);
    QFETCH(bool, afterOwnWrite);

    TwoMeetings fixture;
    QVERIFY(fixture.loaded);
    const Meeting& original = fixture.original;
    const Meeting& other = fixture.other;
    AppModel& model = fixture.model;
    // Starts after the library has loaded and lasts for the rest of the test. All edits get the
    // same time, so modifiedAt is set once in the expected record and stays right.
    ScopedClock clock(editTime);
    Meeting expected = original;
    expected.modifiedAt = editTime;
    if (afterOwnWrite) {
        // The file is then the one this run wrote.
        model.setTags({QStringLiteral("previa")}, original.id);
        QVERIFY(!model.errorMessage());
        // The tag has to survive the outside change as well. The exception is the row that changes
        // the tags in the file: there onRecord replaces previa with cliente.
        expected.tags = {QStringLiteral("previa")};
    }

    const QString file = fixture.h.root() + QStringLiteral("/Meetings/") + original.directoryName + QStringLiteral("/meeting.json");
    // Read after the application's own write, so the other program starts from the latest file and
    // keeps everything it does not change.
    QJsonObject json = readJson(file);
    QVERIFY(!json.isEmpty());
    outside.onFile(json);
    QVERIFY(writeAsAnotherProgram(file, json, inPlace));
    outside.onRecord(expected);

    // The model is not told about the change and gets no time to notice it. The edit itself has to
    // take in what the file now holds; writing out the record in memory would lose the other
    // program's work.
    edit(model, original.id);
    // Applied after onRecord, so the application's edit wins where both touch one field. With the
    // title on both sides, the expected record goes from Demo Acme to Fuera and then to Dentro.
    expect(expected);
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(*model.meeting(original.id), expected); // what the window shows
    QCOMPARE(onDisk(fixture.h.data.path(), original.id), expected);
    // The meeting next to it must come through without any difference, its modification time
    // included.
    QCOMPARE(onDisk(fixture.h.data.path(), other.id), other);

    // And the next edit starts from there.
    model.toggleArchive(original.id);
    expected.isArchived = true;
    QCOMPARE(*model.meeting(original.id), expected);
    QCOMPARE(onDisk(fixture.h.data.path(), original.id), expected);
}

// An empty value in the first column stands for the whole folder. The row that moves the folder
// leaves it empty too, since the folder is then just as absent from its old place.
void AppOutsideChangesTest::deletedOutsideThenEdited_data()
{
    QTest::addColumn<QString>("removed"); // below the meeting's folder; empty: the folder
    QTest::addColumn<bool>("movedAway");  // renamed within the library instead of deleted
    QTest::addColumn<bool>("afterOwnWrite");
    QTest::addColumn<Edit>("edit");

    const Edit title = [](AppModel& m, const QUuid& id) { m.saveTitle(QStringLiteral("Nuevo"), id); };
    const Edit task = [](AppModel& m, const QUuid& id) {
        m.addActionItem({QUuid::createUuid(), QStringLiteral("Tarea"), std::nullopt, std::nullopt, false}, id);
    };
    QTest::newRow("meeting.json deleted, title") << QStringLiteral("meeting.json") << false << false << title;
    QTest::newRow("meeting.json deleted after an edit, task") << QStringLiteral("meeting.json") << false << true << task;
    QTest::newRow("folder deleted, task") << QString() << false << false << task;
    QTest::newRow("folder deleted after an edit, title") << QString() << false << true << title;
    QTest::newRow("folder moved away, title") << QString() << true << true << title;
}

void AppOutsideChangesTest::deletedOutsideThenEdited()
{
    QFETCH(QString, removed);
    QFETCH(bool, movedAway);
    QFETCH(bool, afterOwnWrite);
    QFETCH(Edit, edit);

    TwoMeetings fixture;
    QVERIFY(fixture.loaded);
    const Meeting& original = fixture.original;
    const Meeting& other = fixture.other;
    AppModel& model = fixture.model;
    if (afterOwnWrite) {
        // Makes the application write the file first, so that what disappears afterwards is
        // something it saved in this run.
        model.toggleFavorite(original.id);
        QVERIFY(!model.errorMessage());
    }
    const QString meetings = fixture.h.root() + QStringLiteral("/Meetings/");
    const QString folder = meetings + original.directoryName;
    const QString moved = meetings + QStringLiteral("Archivada a mano");
    if (movedAway)
        QVERIFY(QDir().rename(folder, moved));
    else if (removed.isEmpty())
        QVERIFY(QDir(folder).removeRecursively());
    else
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + removed));
    // Taken after the deletion and before the edit, to be compared again later. Hidden files are
    // included, so a leftover temporary file would show up. If the folder itself is gone, the list
    // is empty.
    const QStringList leftBehind = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QSignalSpy listChanged(&model, &AppModel::meetingsChanged);
    // Saving must not create the missing file or folder again, because that would bring back a
    // meeting that was deleted or moved on purpose.
    edit(model, original.id);

    // Told, out of the list, and nothing brought back.
    QVERIFY(model.errorMessage());
    QVERIFY2(model.errorMessage()->contains(goneText), qPrintable(*model.errorMessage()));
    QVERIFY(!model.meeting(original.id));
    QCOMPARE(listChanged.size(), 1);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), leftBehind);
    // The folder still exists only if just the file inside it was removed. An empty list alone
    // could not tell an empty folder from a missing one.
    QCOMPARE(QDir(folder).exists(), !removed.isEmpty());
    if (movedAway) {
        // What the other program moved is as it left it.
        const auto there = openTestLibrary(fixture.h.data.path()).store.meetings().loadAll();
        // One is the untouched meeting, the other is the moved one, which is still readable under
        // its new folder name.
        QCOMPARE(there->meetings.size(), size_t(2));
    }
    // A further edit of it does nothing; the other meeting is edited as usual.
    model.setErrorMessage(std::nullopt);
    // The meeting is no longer in the list, so the same edit finds nothing to change: it reports
    // no second error and writes no file.
    edit(model, original.id);
    QVERIFY(!model.errorMessage());
    QVERIFY(!QFile::exists(folder + QStringLiteral("/meeting.json")));
    model.saveNotes(QStringLiteral("sigue"), other.id);
    QVERIFY(!model.errorMessage());
    QCOMPARE(onDisk(fixture.h.data.path(), other.id)->notes, QStringLiteral("sigue"));
}

void AppOutsideChangesTest::libraryGoneWhileRunning_data()
{
    QTest::addColumn<bool>("deleted"); // else moved; either way it comes back whole later
    QTest::newRow("library moved") << false;
    QTest::newRow("library deleted, then restored from a backup") << true;
}

void AppOutsideChangesTest::libraryGoneWhileRunning()
{
    QFETCH(bool, deleted);
    TwoMeetings fixture;
    QVERIFY(fixture.loaded);
    const Meeting& first = fixture.original;
    const Meeting& second = fixture.other;
    AppModel& model = fixture.model;
    // A folder is created while the library is in place, so that the list checked at the end has
    // an entry from before, during and after the absence.
    model.createFolder(QStringLiteral("Clientes"));
    QVERIFY(!model.errorMessage());

    const QString library = fixture.h.root();
    const QString elsewhere = fixture.h.data.path() + QStringLiteral("/Merivane.movido");
    if (deleted) {
        // The backup the user will bring back.
        QVERIFY(QDir().mkpath(elsewhere));
        // Even in the deleted case the library is only renamed, one level deeper, so what comes
        // back later is exactly what was there.
        QVERIFY(QDir().rename(library, elsewhere + QStringLiteral("/copia")));
        QVERIFY(!QDir(library).exists());
    } else {
        QVERIFY(QDir().rename(library, elsewhere));
    }

    // Every kind of write while it is gone: a meeting edit and a list saved whole.
    ScopedClock clock(editTime);
    model.saveTitle(QStringLiteral("Mientras no estaba"), first.id);
    QVERIFY(model.errorMessage());
    QVERIFY2(model.errorMessage()->contains(QStringLiteral("La biblioteca ya no está en «") + library + QStringLiteral("»")),
             qPrintable(*model.errorMessage()));
    // The refused edit is taken back in memory too, so the window does not show a title that was
    // never saved.
    QCOMPARE(model.meeting(first.id)->title, first.title);
    // A failed write must not leave a new, empty library at the old path. It would hide the loss
    // and be in the way when the real one comes back.
    QVERIFY(!QFileInfo::exists(library));
    model.setErrorMessage(std::nullopt);
    // The message was cleared before this call, so the error found next is its own. Unlike a
    // meeting edit, the new folder stays in the model's list although it could not be saved.
    model.createFolder(QStringLiteral("Proveedores"));
    QVERIFY(model.errorMessage());
    QVERIFY(model.errorMessage()->contains(QStringLiteral("La biblioteca ya no está en")));
    QVERIFY(!QFileInfo::exists(library));
    model.setErrorMessage(std::nullopt);
    model.toggleFavorite(second.id);
    QVERIFY(model.errorMessage());
    QVERIFY(!QFileInfo::exists(library));
    // Both meetings stay listed: they are not lost, only out of reach.
    QCOMPARE(model.meetings().size(), size_t(2));

    // Back where it was: writes resume into the one library.
    QVERIFY(QDir().rename(deleted ? elsewhere + QStringLiteral("/copia") : elsewhere, library));
    model.setErrorMessage(std::nullopt);
    model.saveTitle(QStringLiteral("De vuelta"), first.id);
    // The folder list is saved as a whole, so this write also carries Proveedores, which failed to
    // reach the disk earlier.
    model.createFolder(QStringLiteral("Socios"));
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

    const OpenedLibrary reopened = openTestLibrary(fixture.h.data.path());
    const auto meetings = reopened.store.meetings().loadAll();
    QCOMPARE(meetings->meetings.size(), size_t(2));
    // None of the interrupted writes may have left a meeting that cannot be read.
    QVERIFY(meetings->unreadable.empty());
    // Only the title and the time differ from the start. The title tried while the library was
    // away must not turn up on disk.
    Meeting expected = first;
    expected.title = QStringLiteral("De vuelta");
    expected.modifiedAt = editTime;
    QCOMPARE(onDisk(fixture.h.data.path(), first.id), expected);
    // The favourite mark set during the absence was refused, so the second meeting is still
    // exactly as it was created.
    QCOMPARE(onDisk(fixture.h.data.path(), second.id), second);
    const auto folders = reopened.store.loadFolders();
    QVERIFY(folders);
    QStringList folderNames;
    for (const MeetingFolder& f : *folders)
        folderNames << f.name;
    // The list as the user left it, the one made while it was away included.
    QCOMPARE(folderNames, (QStringList{QStringLiteral("Clientes"), QStringLiteral("Proveedores"), QStringLiteral("Socios")}));
}

QTEST_GUILESS_MAIN(AppOutsideChangesTest)
#include "tst_app_outside_changes.moc"
