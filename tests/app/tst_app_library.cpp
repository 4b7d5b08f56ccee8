// Folders, templates, playbooks, the playbook of a meeting, archiving by age,
// export and copies, over a real library folder.
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "clock/Clock.h"
#include "store/FileIO.h"
#include "store/MeetingExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <time.h>

namespace {

// The parse result is dereferenced unchecked, so pass only well-formed ISO 8601 literals; the
// calls here use the Z suffix, which makes the times UTC whatever TZ says.
Timestamp at(const char* iso) { return *Timestamp::parseIso8601(QString::fromLatin1(iso)); }

// Each call makes a new id, so a test that compares sections later must keep the ones it passed
// in, as templatesNeedANameAndSections does.
TemplateSection section(const QString& title)
{
    return TemplateSection{QUuid::createUuid(), title, QStringLiteral("Qué va aquí.")};
}

// The caller gets a playbook with a fresh id on each call. Passing the same object twice therefore
// tests a repeated id, while a second call gives a playbook the model does not know.
SalesPlaybook customPlaybook(const QString& name)
{
    SalesPlaybook p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.symbol = QStringLiteral("🎯");
    p.context = QStringLiteral("Ventas a pymes");
    return p;
}

// Adds ways to look at the library from outside the model: paths of its files, and a second store
// that loads from disk what the model claims to have saved.
struct Harness : LibraryHarness {
    using LibraryHarness::LibraryHarness;
    QString file(const QString& name) const { return root() + QLatin1Char('/') + name; }
    // Opens another store on the same data directory, so a comparison with the model shows that
    // the change reached the files and not just memory.
    LocalLibraryStore reopened() const { return openTestLibrary(data.path()).store; }
    std::vector<Meeting> meetingsOnDisk() const
    {
        // A failed load turns into an empty list, so a comparison with expected meetings fails as
        // an ordinary test failure.
        auto loaded = reopened().meetings().loadAll();
        return loaded ? loaded->meetings : std::vector<Meeting>{};
    }
};

} // namespace

// Qt Test runs the private slots in order, initTestCase first, and calls each function once per
// row of its _data partner. The functions share nothing but the time zone set at the start.
class AppLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void foldersAreTrimmedAndSavedWhole();
    void templatesNeedANameAndSections();
    void playbooksAreAddedOnceAndBuiltInsNeverChange();
    void listsThatCannotBeSavedStayInMemory();
    void choosingAPlaybookKeepsOnlyItsOwnAnalysis_data();
    void choosingAPlaybookKeepsOnlyItsOwnAnalysis();
    void archivingByAgeCountsCalendarDays_data();
    void archivingByAgeCountsCalendarDays();
    void safeFileNames_data();
    void safeFileNames();
    void exportWritesTheMarkdownExport();
    void copiesPutOnePlainStringOnTheClipboard_data();
    void copiesPutOnePlainStringOnTheClipboard();
    void revealShowsTheLibraryFolder();
};

void AppLibraryTest::initTestCase()
{
    // Archiving counts days in the user's zone; this one leaves summer time on 25 October 2026.
    qputenv("TZ", "Europe/Madrid");
    // Makes the C library read TZ again; without it a zone that was already loaded could stay in
    // use.
    tzset();
}

// Blank names are refused before anything is written, but equal names are allowed: folders are
// told apart by id. Creating one must not move the user's selection.
void AppLibraryTest::foldersAreTrimmedAndSavedWhole()
{
    // Pins the clock so that createdAt can be compared exactly.
    ScopedClock clock(at("2026-03-02T12:00:00Z"));
    Harness h;
    AppModel& model = h.start();
    const auto selected = model.selectedDestination();

    // Trims to an empty name, so no folder is added and folders.json is not even created.
    model.createFolder(QStringLiteral(" \n\t "));
    QVERIFY(model.folders().empty());
    QVERIFY(!QFile::exists(h.file(QStringLiteral("folders.json"))));

    model.createFolder(QStringLiteral("  Clientes\n"));
    model.createFolder(QStringLiteral("Clientes"));
    QCOMPARE(model.folders().size(), size_t(2));
    QCOMPARE(model.folders()[0].name, QStringLiteral("Clientes"));
    QCOMPARE(model.folders()[0].createdAt, at("2026-03-02T12:00:00Z"));
    QVERIFY(model.folders()[0].id != model.folders()[1].id);
    QCOMPARE(model.selectedDestination(), selected);
    QCOMPARE(*h.reopened().loadFolders(), model.folders());
    QVERIFY(!model.errorMessage());
    QVERIFY(!model.noticeMessage());
}

// Creation checks its input and updating does not: createTemplate wants a non-blank name and at
// least one section, while updateTemplate replaces the entry with the same id as it stands.
void AppLibraryTest::templatesNeedANameAndSections()
{
    Harness h;
    AppModel& model = h.start();
    const size_t builtIns = NoteTemplate::builtIns().size();

    // A built-in is never changed nor written.
    NoteTemplate builtIn = model.templates().front();
    builtIn.name = QStringLiteral("Cambiada");
    model.updateTemplate(builtIn);
    QCOMPARE(model.templates(), NoteTemplate::builtIns());
    QVERIFY(!QFile::exists(h.file(QStringLiteral("templates.json"))));

    // Each of these two calls breaks just one condition, first the sections and then the name, so
    // each check is tested by itself.
    model.createTemplate(QStringLiteral("Sin secciones"), QStringLiteral("🧩"), QString(), {});
    model.createTemplate(QStringLiteral("   "), QStringLiteral("🧩"), QString(), {section(QStringLiteral("A"))});
    QCOMPARE(model.templates().size(), builtIns);

    const std::vector<TemplateSection> sections{section(QStringLiteral("Contexto")), section(QStringLiteral("Acuerdos"))};
    // The three texts are treated differently: the name is trimmed, the empty symbol becomes 📝,
    // and the context keeps its outer spaces.
    model.createTemplate(QStringLiteral(" Demo técnica "), QString(), QStringLiteral("  contexto tal cual "), sections);
    QCOMPARE(model.templates().size(), builtIns + 1);
    NoteTemplate created = model.templates().back();
    QCOMPARE(created.name, QStringLiteral("Demo técnica"));
    QCOMPARE(created.symbol, QStringLiteral("📝"));
    QCOMPARE(created.meetingContext, QStringLiteral("  contexto tal cual "));
    QCOMPARE(created.sections, sections);
    QVERIFY(!created.isBuiltIn);

    created.name = QString(); // replaced whole, unchecked
    created.sections.clear();
    model.updateTemplate(created);
    QCOMPARE(model.templates().back(), created);
    // Same content under an id that is not in the list: an update must not add an entry, so the
    // count stays at builtIns + 1.
    NoteTemplate unknown = created;
    unknown.id = QUuid::createUuid();
    model.updateTemplate(unknown);
    QCOMPARE(model.templates().size(), builtIns + 1);
    QCOMPARE(*h.reopened().loadTemplates(), model.templates());
}

// The id decides everything here. A playbook keeps the id its caller gave it, and creating one
// whose id is already in the list, built-in or own, does nothing.
void AppLibraryTest::playbooksAreAddedOnceAndBuiltInsNeverChange()
{
    Harness h;
    AppModel& model = h.start();
    const size_t builtIns = SalesPlaybook::builtIns().size();

    // A copy with a new name but still the id of the built-in, so both the update and the creation
    // must be ignored and no file written.
    SalesPlaybook builtIn = model.salesPlaybooks().front();
    builtIn.name = QStringLiteral("Cambiado");
    model.updateSalesPlaybook(builtIn);
    model.createSalesPlaybook(builtIn);
    QCOMPARE(model.salesPlaybooks(), SalesPlaybook::builtIns());
    QVERIFY(!QFile::exists(h.file(QStringLiteral("sales-playbooks.json"))));

    SalesPlaybook own = customPlaybook(QStringLiteral("Pymes"));
    model.createSalesPlaybook(own);
    model.createSalesPlaybook(own);
    QCOMPARE(model.salesPlaybooks().size(), builtIns + 1);
    QCOMPARE(model.salesPlaybooks().back(), own);

    own.context = QStringLiteral("Ventas a grandes cuentas");
    model.updateSalesPlaybook(own);
    // A fresh id matches no entry, so the update is dropped instead of appended.
    model.updateSalesPlaybook(customPlaybook(QStringLiteral("Nadie")));
    QCOMPARE(model.salesPlaybooks().size(), builtIns + 1);
    QCOMPARE(model.salesPlaybooks().back(), own);
    QCOMPARE(*h.reopened().loadSalesPlaybooks(), model.salesPlaybooks());
}

// A failed save must not lose the user's change: the new item stays in the model, an error is
// shown, and the damaged file keeps its bytes.
void AppLibraryTest::listsThatCannotBeSavedStayInMemory()
{
    Harness h;
    // Unreadable list files: the store refuses to write over them.
    QVERIFY(QDir().mkpath(h.root()));
    // The files must be damaged before start(), so that the model meets them already unreadable
    // when it opens the library.
    for (const char* name : {"folders.json", "templates.json", "sales-playbooks.json"}) {
        const QFileInfo corrupt(h.file(QString::fromLatin1(name)));
        QVERIFY(FileIO::writeAtomically(corrupt.absolutePath(), corrupt.fileName(), "{ roto"));
    }
    AppModel& model = h.start();

    model.createFolder(QStringLiteral("Clientes"));
    // Only the prefix is compared, as the rest depends on the cause. The three prefixes differ, so
    // each later check also shows that a new error replaced the previous one.
    QVERIFY(model.errorMessage()->startsWith(QStringLiteral("No se pudieron guardar las carpetas: ")));
    QCOMPARE(model.folders().size(), size_t(1));

    model.createTemplate(QStringLiteral("Demo"), QString(), QString(), {section(QStringLiteral("A"))});
    QVERIFY(model.errorMessage()->startsWith(QStringLiteral("No se pudieron guardar las plantillas: ")));
    QCOMPARE(model.templates().back().name, QStringLiteral("Demo"));

    model.createSalesPlaybook(customPlaybook(QStringLiteral("Pymes")));
    QVERIFY(model.errorMessage()->startsWith(QStringLiteral("No se pudieron guardar los playbooks: ")));
    QCOMPARE(model.salesPlaybooks().back().name, QStringLiteral("Pymes"));

    for (const char* name : {"folders.json", "templates.json", "sales-playbooks.json"})
        QCOMPARE(TestSupport::readFile(h.file(QString::fromLatin1(name))), QByteArray("{ roto"));
}

// An analysis survives only if its playbook equals the chosen one, and having no playbook counts
// as a value too: none against none keeps it, none against A drops it. The last row expects false
// because there was no analysis to keep.
void AppLibraryTest::choosingAPlaybookKeepsOnlyItsOwnAnalysis_data()
{
    QTest::addColumn<int>("analysedWith"); // -1: no analysis, 0: an analysis naming no playbook, 1: playbook A
    QTest::addColumn<int>("chosen");       // 0: none, 1: A, 2: B
    QTest::addColumn<bool>("analysisKept");
    QTest::newRow("the playbook of the analysis") << 1 << 1 << true;
    QTest::newRow("another playbook") << 1 << 2 << false;
    QTest::newRow("none, analysis names a playbook") << 1 << 0 << false;
    QTest::newRow("none, analysis names none") << 0 << 0 << true;
    QTest::newRow("a playbook, analysis names none") << 0 << 1 << false;
    QTest::newRow("no analysis") << -1 << 2 << false;
}

void AppLibraryTest::choosingAPlaybookKeepsOnlyItsOwnAnalysis()
{
    QFETCH(int, analysedWith);
    QFETCH(int, chosen);
    QFETCH(bool, analysisKept);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Turns the row's number into an id; 0 gives nullopt, which serves both as "no playbook
    // chosen" and as an analysis that names none.
    const auto playbook = [&](int which) -> std::optional<QUuid> {
        return which == 1 ? std::optional(a) : which == 2 ? std::optional(b) : std::nullopt;
    };

    Meeting m = testMeeting(QStringLiteral("Demo"), at("2026-03-02T10:00:00Z"));
    if (analysedWith >= 0) {
        SalesAnalysis analysis;
        analysis.playbookID = playbook(analysedWith);
        analysis.recommendedNextStep = QStringLiteral("Enviar propuesta");
        m.salesAnalysis = analysis;
    }
    Harness h({m});
    AppModel& model = h.start();
    // Were the model to restamp modifiedAt, it would carry this time; the test expects the choice
    // of a playbook to leave the field alone.
    ScopedClock clock(at("2026-03-05T09:00:00Z"));

    model.setSalesPlaybook(playbook(chosen), m.id);

    const Meeting* current = model.meeting(m.id);
    QCOMPARE(current->salesPlaybookID, playbook(chosen));
    QCOMPARE(current->salesAnalysis.has_value(), analysisKept);
    QCOMPARE(current->modifiedAt, m.modifiedAt);
    QCOMPARE(h.meetingsOnDisk(), std::vector<Meeting>{*current});

    model.setSalesPlaybook(a, QUuid::createUuid()); // matches nothing
    QVERIFY(!model.errorMessage());
}

void AppLibraryTest::archivingByAgeCountsCalendarDays_data()
{
    QTest::addColumn<std::optional<qint64>>("days");
    QTest::addColumn<QStringList>("archived"); // newly archived
    // Now is 10 November 2026, 12:00 in Madrid; 30 calendar days earlier is
    // 11 October, 12:00 summer time, 10:00 UTC, an hour later than 30 × 24 h.
    QTest::newRow("30 days") << std::optional<qint64>(30) << QStringList{"old", "never ended"};
    // The cutoff is now itself and the comparison is strict: "ends now" ends exactly at 11:00 UTC
    // and stays, as does "ends later".
    QTest::newRow("0 days") << std::optional<qint64>(0) << QStringList{"old", "an hour past 30 days", "never ended", "yesterday"};
    QTest::newRow("none") << std::optional<qint64>() << QStringList{};
    // So many days cannot be subtracted from a date; even in seconds, 10^15 × 86,400 is about 8.6
    // × 10^19 and overflows 64 bits. Nothing may be archived, yet the setting is still stored.
    QTest::newRow("beyond the calendar") << std::optional<qint64>(Q_INT64_C(1000000000000000)) << QStringList{};
}

void AppLibraryTest::archivingByAgeCountsCalendarDays()
{
    QFETCH(std::optional<qint64>, days);
    QFETCH(QStringList, archived);
    const Timestamp now = at("2026-11-10T11:00:00Z");

    // Takes the wanted end and starts the meeting 1800 s earlier, relying on testMeeting to make
    // it half an hour long: for an end at 09:30 the start is 09:00. The fixed January modifiedAt
    // makes any later stamp visible.
    auto ended = [](const char* title, const char* end) {
        Meeting m = testMeeting(QString::fromLatin1(title), at(end).addingSeconds(-1800));
        m.modifiedAt = at("2026-01-01T00:00:00Z");
        return m;
    };
    std::vector<Meeting> meetings{
        ended("old", "2026-10-11T09:30:00Z"),
        ended("an hour past 30 days", "2026-10-11T10:30:00Z"),
        ended("yesterday", "2026-11-09T11:00:00Z"),
        ended("ends now", "2026-11-10T11:00:00Z"),
        ended("ends later", "2026-11-10T11:30:00Z"),
        ended("already archived", "2026-01-05T10:00:00Z"),
    };
    // Without an end the meeting must still age: it began on 1 October, before the 30-day cutoff
    // of 11 October, and is expected to be archived.
    Meeting running = testMeeting(QStringLiteral("never ended"), at("2026-10-01T10:00:00Z"));
    running.endedAt.reset();
    running.modifiedAt = at("2026-01-01T00:00:00Z");
    meetings.push_back(running);
    // Index 5 is "already archived", so this depends on the order of the list above; a meeting
    // inserted before it would shift the mark.
    meetings[5].isArchived = true;

    Harness h(meetings);
    AppModel& model = h.start();
    // Both the cutoff and the modifiedAt of newly archived meetings come from the clock, so it
    // must be pinned before the days are set.
    ScopedClock clock(now);

    model.setAutomaticArchiveDays(days);

    // The day count is kept in autoDeleteTranscriptDays. Whatever the name suggests, the effect
    // checked here is that meetings get archived.
    QCOMPARE(model.settings().autoDeleteTranscriptDays, days);
    QCOMPARE(h.reopened().loadSettings()->autoDeleteTranscriptDays, days);
    QVERIFY(!model.errorMessage());
    const std::vector<Meeting> onDisk = h.meetingsOnDisk();
    QCOMPARE(onDisk, model.meetings());
    for (const Meeting& m : model.meetings()) {
        const bool newlyArchived = archived.contains(m.title);
        // Its end in January is past the cutoff of the 30-day and 0-day rows, but archiving must
        // skip it: a second pass would overwrite modifiedAt.
        if (m.title == QLatin1String("already archived")) {
            QVERIFY(m.isArchived);
            QCOMPARE(m.modifiedAt, at("2026-01-01T00:00:00Z"));
            continue;
        }
        QVERIFY2(m.isArchived == newlyArchived, qPrintable(m.title));
        QCOMPARE(m.modifiedAt, newlyArchived ? now : at("2026-01-01T00:00:00Z"));
    }
}

// Ten characters are each replaced by one hyphen, without merging neighbours, and blanks at the
// ends are trimmed. A title with nothing but such characters and blanks falls back to "Reunión",
// so the name is never empty.
void AppLibraryTest::safeFileNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Demo con Acme" << "Demo con Acme";
    QTest::newRow("slash between words") << "Acme/Globex" << "Acme-Globex";
    QTest::newRow("each of the ten") << "a/b:c\\d?e%f*g|h\"i<j>k" << "a-b-c-d-e-f-g-h-i-j-k";
    QTest::newRow("two adjacent") << "Q1//Q2" << "Q1--Q2";
    QTest::newRow("blank ends trimmed") << "  \tRevisión: plan \n" << "Revisión- plan";
    // Only blanks are trimmed, so the hyphen that replaced the final question mark remains.
    QTest::newRow("separator at an end stays") << "¿Cerramos?" << "¿Cerramos-";
    QTest::newRow("dots and accents kept") << "v1.2 ñandú" << "v1.2 ñandú";
    QTest::newRow("empty") << "" << "Reunión";
    QTest::newRow("blanks") << " \n " << "Reunión";
    // Replacing gives " - - - ", which holds no text of its own, hence the fallback.
    QTest::newRow("separators and blanks") << " / : ? " << "Reunión";
}

void AppLibraryTest::safeFileNames()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(AppModel::safeFileName(title), name);
}

// Runs four exports in one model: cancelled, successful over an existing file, failed, and one for
// a title that leaves no usable name.
void AppLibraryTest::exportWritesTheMarkdownExport()
{
    Meeting m = testMeeting(QStringLiteral("Demo: Acme/Globex"), at("2026-03-02T10:00:00Z"));
    m.notes = QStringLiteral("Mis notas con ñ y «comillas»");
    m.participants = {Participant{QUuid::createUuid(), QStringLiteral("Ana"), std::nullopt, std::nullopt}};
    m.transcriptSegments = {TranscriptSegment{QUuid::createUuid(), TranscriptSpeaker::others, QStringLiteral("Hola"), 3, 2, 0.9f}};
    Harness h({m});
    AppModel& model = h.start();
    const QString target = h.data.path() + QStringLiteral("/exportada.md");

    // Cancelled: nothing written, nothing said.
    model.exportMeeting(m.id);
    // The suggested name goes through safeFileName: in "Demo: Acme/Globex" the colon and the slash
    // become hyphens and the space stays.
    QCOMPARE(h.handles.desktop->dialogTitles, QStringList{"|Demo- Acme-Globex.md"});
    QVERIFY(!model.noticeMessage());
    QVERIFY(!model.errorMessage());

    h.handles.desktop->nextSaveFile = target;
    // Puts old content at the target, so the comparison below also proves that the export replaces
    // an existing file completely.
    QVERIFY(FileIO::writeAtomically(QFileInfo(target).absolutePath(), QFileInfo(target).fileName(), "contenido anterior"));
    model.exportMeeting(m.id);
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("Reunión exportada.")));
    const auto dir = h.reopened().meetings().directoryURL(m);
    // The exported file must match, byte for byte, the notes.md that the store keeps in the
    // meeting's own folder.
    QCOMPARE(TestSupport::readFile(target), TestSupport::readFile(dir->toLocalFile() + QStringLiteral("/notes.md")));
    QCOMPARE(TestSupport::readFile(target), MeetingExport::markdownExport(m, Clock::now()).value().toUtf8());

    // The parent folder does not exist, so the write fails and the error path is reached.
    h.handles.desktop->nextSaveFile = h.data.path() + QStringLiteral("/no/existe/x.md");
    // Clears the notice of the successful export; otherwise it would still be set and the check
    // for no notice after the failure would mean nothing.
    model.setNoticeMessage(std::nullopt);
    model.exportMeeting(m.id);
    QVERIFY(model.errorMessage()->startsWith(QStringLiteral("No se pudo exportar: ")));
    QVERIFY(!model.noticeMessage());

    Meeting untitled = testMeeting(QStringLiteral(" * / "), at("2026-03-03T10:00:00Z"));
    model.saveMeeting(untitled);
    // Back to a cancelled dialog, as only the suggested name matters for this meeting.
    h.handles.desktop->nextSaveFile.reset();
    model.exportMeeting(untitled.id);
    QCOMPARE(h.handles.desktop->dialogTitles.last(), QStringLiteral("|Reunión.md"));
}

// An empty text and a missing one differ: with an empty transcript or e-mail the clipboard
// receives an empty string and a notice appears, while a missing summary or meeting leaves both
// untouched.
void AppLibraryTest::copiesPutOnePlainStringOnTheClipboard_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("meetingKind");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("notice"); // empty: nothing copied, no notice
    // Segments are ordered by start time, not by position in the list, and hours appear only when
    // needed: 3 s gives 00:03, while 3725 s = 3600 + 2 × 60 + 5 gives 01:02:05.
    const QString markdownTranscript = QStringLiteral("**[00:03] Otros:** Hola\n\n**[01:02:05] Yo:** Adiós");
    QTest::newRow("meeting") << "meeting" << "full" << "<export>" << "Reunión copiada en Markdown.";
    QTest::newRow("timed transcript") << "transcript" << "full" << markdownTranscript << "Transcripción copiada.";
    QTest::newRow("plain transcript") << "transcript" << "plain" << "texto sin tiempos" << "Transcripción copiada.";
    QTest::newRow("no transcript") << "transcript" << "empty" << "" << "Transcripción copiada.";
    QTest::newRow("follow-up e-mail") << "email" << "full" << "Hola Ana, gracias." << "Borrador copiado.";
    QTest::newRow("empty follow-up e-mail") << "email" << "plain" << "" << "Borrador copiado.";
    QTest::newRow("no summary") << "email" << "empty" << "" << "";
    QTest::newRow("unknown meeting") << "meeting" << "unknown" << "" << "";
}

void AppLibraryTest::copiesPutOnePlainStringOnTheClipboard()
{
    QFETCH(QString, operation);
    QFETCH(QString, meetingKind);
    QFETCH(QString, copied);
    QFETCH(QString, notice);

    Meeting m = testMeeting(QStringLiteral("Demo"), at("2026-03-02T10:00:00Z"));
    if (meetingKind == QLatin1String("full")) {
        // Must not appear in the copy: when there are segments, they win over the plain
        // transcript. The "plain" kind has no segments and so gets its text copied.
        m.transcript = QStringLiteral("texto plano que no se copia");
        m.transcriptSegments = {
            TranscriptSegment{QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("Adiós"), 3725, 2, 0.9f},
            TranscriptSegment{QUuid::createUuid(), TranscriptSpeaker::others, QStringLiteral("Hola"), 3, 2, 0.9f}};
        MeetingSummary s;
        s.markdown = QStringLiteral("## Resumen");
        s.followUpEmail = QStringLiteral("Hola Ana, gracias.");
        m.summary = s;
    } else if (meetingKind == QLatin1String("plain")) {
        m.transcript = QStringLiteral("texto sin tiempos");
        // A summary that exists but has an empty e-mail, unlike the "empty" kind, which gets no
        // summary at all.
        m.summary = MeetingSummary{};
    }
    Harness h({m});
    AppModel& model = h.start();
    const QUuid id = meetingKind == QLatin1String("unknown") ? QUuid::createUuid() : m.id;
    // The row can only hold a marker, since the expected text depends on the meeting built above.
    if (copied == QLatin1String("<export>"))
        copied = MeetingExport::markdownExport(m, Clock::now()).value();

    if (operation == QLatin1String("meeting"))
        model.copyMeeting(id);
    else if (operation == QLatin1String("transcript"))
        model.copyTranscript(id);
    else
        model.copyFollowUpEmail(id);

    if (notice.isEmpty()) {
        QVERIFY(h.handles.desktop->clipboard.isEmpty());
        QVERIFY(!model.noticeMessage());
    } else {
        // Comparing the whole list checks the number of copies too: exactly one string, even when
        // that string is empty.
        QCOMPARE(h.handles.desktop->clipboard, QStringList{copied});
        QCOMPARE(model.noticeMessage(), std::optional(notice));
    }
    QVERIFY(!model.errorMessage());
}

void AppLibraryTest::revealShowsTheLibraryFolder()
{
    Harness h;
    AppModel& model = h.start();
    model.revealDataDirectory();
    QCOMPARE(h.handles.desktop->revealed, QStringList{model.libraryStore()->rootPath()});
    // Compared as QDir, so that two spellings of the same directory count as equal.
    QCOMPARE(QDir(model.libraryStore()->rootPath()), QDir(h.root()));
}

// Runs under QCoreApplication without a GUI, which is why dialogs, clipboard and reveal are
// observed through the harness's desktop object. The .moc include below is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(AppLibraryTest)
#include "tst_app_library.moc"
