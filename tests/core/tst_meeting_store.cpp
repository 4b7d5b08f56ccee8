/*
 * Runs MeetingStore against real folders in temporary directories: loading a library, saving into
 * it, refusing names that would leave the root, and handling failed writes, folder names that are
 * not UTF-8 and duplicated meetings. Tests typically build meetings with makeMeeting(), save them,
 * then inspect the raw files as well as what loadAll() returns, so the store is not judged by its
 * own reading alone. A save writes meeting.json, transcript.json, transcript.md and notes.md in
 * that order, and the failure tests rely on it. The last tests hand folder outcomes straight to
 * assemble() to show that the listing does not depend on which folder is read first.
 */
#include "records/Meeting.h"
#include "store/FileIO.h"
#include "store/MeetingExport.h"
#include "store/MeetingStore.h"

#include "TestSupport.h"

#include <QDirIterator>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/resource.h>

namespace {

const QString kCorruptDir = QStringLiteral("3f9d4185-aea0-4f4d-ac31-508ebd6f7104");
const QString kForeignDir = QStringLiteral("2e8c3074-9d9f-4e3c-9b20-4f7dac5e6003");
// Listed in the order a save writes them. failedSaveKeepsOldFiles() checks each of them against
// its earlier content.
const QStringList kMeetingFiles{"meeting.json", "transcript.json", "transcript.md", "notes.md"};

// Looks at one level only. Hidden entries are included so that a leftover temporary file would
// show up, and a subfolder is recorded as "<dir>" so that it can be compared like a file. The map
// keeps the names sorted, which the key comparisons depend on.
QMap<QString, QByteArray> filesIn(const QString& dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QFileInfo(path).fileName(), QFileInfo(path).isDir() ? QByteArray("<dir>") : TestSupport::readFile(path));
    }
    return out;
}

// The meeting ends 125 s after its start and is modified 5 s later. Its identifier and directory
// name are the fresh ones a new Meeting gets, so two calls never share a folder unless a test sets
// the name itself.
Meeting makeMeeting(const QString& title, double start, bool withSegments)
{
    Meeting m;
    m.title = title;
    m.startedAt = Timestamp{start};
    m.endedAt = Timestamp{start + 125};
    m.modifiedAt = Timestamp{start + 130};
    m.transcript = QStringLiteral("Hola.\nChao.");
    if (withSegments) {
        // The segments are listed in the opposite order to the plain transcript, and their
        // confidences, 0.5 and 0.75, are exact in binary, so they can be compared after a round
        // trip.
        m.transcriptSegments = {{QUuid::createUuid(), TranscriptSpeaker::others, QStringLiteral("Chao."), 61, 1, 0.5f},
                                {QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("Hola."), 1.5, 2, 0.75f}};
    }
    m.participants = {{QUuid::createUuid(), QStringLiteral("Ana"), std::nullopt, QStringLiteral("Acme")}};
    return m;
}

// Limits the size of any file this process writes, like a full disk would.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
    // ordinary process to raise the soft one again in the destructor. The signal is ignored before
    // the limit takes effect, since its default action ends the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of killing the process
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit applies to the whole process, so objects of this class should live only around the
    // write under test. The signal stays ignored afterwards.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

class MeetingStoreTest : public QObject {
    Q_OBJECT
private slots:
    void loadsEveryReadableMeetingAndReportsTheRest()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Meetings");
        // The test saves into the library later on, so it works on a copy and leaves the fixture
        // as it is.
        QVERIFY(TestSupport::copyTree(TestSupport::fixturePath(QStringLiteral("meetings")), root));
        // Kept to show further down that loading does not touch a file it cannot read.
        const QByteArray corruptBefore = TestSupport::readFile(root + QLatin1Char('/') + kCorruptDir + QStringLiteral("/meeting.json"));

        const auto loaded = MeetingStore(root).loadAll();
        QVERIFY(loaded.has_value());
        // Newest first; the stray file, the hidden folder and the folder without
        // "meeting.json" are passed over.
        QStringList titles;
        for (const Meeting& m : loaded->meetings)
            titles << m.title;
        QCOMPARE(titles, (QStringList{"Revisión semanal", "Discovery Acme", "Planificación"}));

        QCOMPARE(loaded->unreadable.size(), size_t(1));
        const auto& bad = loaded->unreadable.front();
        QCOMPARE(QFileInfo(bad.directoryPath).fileName(), kCorruptDir);
        QCOMPARE(bad.error.kind(), StoreError::Kind::unreadableFile);
        // The text has to mention "Ready": status values are matched by exact case, so this
        // spelling is refused, and the message should let the user find the cause.
        QVERIFY2(bad.error.description().contains(QStringLiteral("Ready")), qPrintable(bad.error.description()));
        QCOMPARE(TestSupport::readFile(root + QLatin1Char('/') + kCorruptDir + QStringLiteral("/meeting.json")), corruptBefore);

        // A meeting written by the earlier program: fractional dates, upper-case identifiers.
        const Meeting& foreign = loaded->meetings[1];
        // Index 1 is "Discovery Acme", the second title in the newest-first list checked above.
        QCOMPARE(foreign.directoryName, kForeignDir);
        // QUuid compares by value, so the case used in the file and in the folder name makes no
        // difference.
        QCOMPARE(foreign.id, QUuid::fromString(kForeignDir));
        QCOMPARE(foreign.startedAt, Timestamp{757850400.123456});
        QCOMPARE(foreign.transcriptSegments.size(), size_t(2));
        QCOMPARE(foreign.transcriptSegments.toVector()[0].confidence, 0.87f);
        QVERIFY(foreign.summary && foreign.summary->actionItems.size() == 1);
        QCOMPARE(foreign.templateID, std::optional<QUuid>(QUuid::fromString(QStringLiteral("B90C5A83-40CB-4A04-AFC6-AC90F8DAAAB2"))));

        // It is saved in this program's form and reads back equal.
        const MeetingStore store(root);
        // The folder keeps its lower-case name while the identifier inside the file is written in
        // upper case, as the last check of this test shows.
        QVERIFY(store.save(foreign).has_value());
        const auto again = store.loadAll();
        QVERIFY(again.has_value());
        QVERIFY(again->meetings[1] == foreign);
        const QByteArray written = TestSupport::readFile(root + QLatin1Char('/') + kForeignDir + QStringLiteral("/meeting.json"));
        QVERIFY(written.contains("\"id\": \"2E8C3074-9D9F-4E3C-9B20-4F7DAC5E6003\""));
    }

    void rootStates()
    {
        QTemporaryDir dir;
        // A root that does not exist counts as an empty library and not as an error, and loading
        // must not create it.
        const auto missing = MeetingStore(dir.path() + QStringLiteral("/nope")).loadAll();
        QVERIFY(missing.has_value() && missing->meetings.empty() && missing->unreadable.empty());
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/nope")));

        QVERIFY(TestSupport::writeFile(dir.path() + QStringLiteral("/file"), "x"));
        const auto plainFile = MeetingStore(dir.path() + QStringLiteral("/file")).loadAll();
        // A root that exists but is no folder is different: it is reported, so it cannot be taken
        // for an empty library.
        QVERIFY(!plainFile.has_value());
        QCOMPARE(plainFile.error().kind(), StoreError::Kind::fileSystem);
    }

    void equalStartsKeepTheListingOrder()
    {
        QTemporaryDir dir;
        const MeetingStore store(dir.path());
        Meeting b = makeMeeting(QStringLiteral("B"), 100, false);
        Meeting a = makeMeeting(QStringLiteral("A"), 100, false);
        Meeting later = makeMeeting(QStringLiteral("C"), 200, false);
        // Directory names decide the listing order (by name).
        const Meeting bb = [&] { Meeting m = b; m.directoryName = QStringLiteral("bbb"); return m; }();
        const Meeting aa = [&] { Meeting m = a; m.directoryName = QStringLiteral("aaa"); return m; }();
        // Saved as B, C, A, an order that matches neither the names nor the dates. C comes first
        // with start 200; A and B tie at 100 and fall back to "aaa" before "bbb".
        for (const Meeting& m : {bb, later, aa})
            QVERIFY(store.save(m).has_value());
        const auto loaded = store.loadAll();
        QStringList titles;
        for (const Meeting& m : loaded->meetings)
            titles << m.title;
        QCOMPARE(titles, (QStringList{"C", "A", "B"}));
    }

    void saveWritesTheFourFiles_data()
    {
        QTest::addColumn<bool>("withSegments");
        QTest::newRow("with segments") << true;
        QTest::newRow("plain transcript only") << false;
    }
    void saveWritesTheFourFiles()
    {
        QFETCH(bool, withSegments);
        QTemporaryDir dir;
        // None of the three folders below the temporary directory exists yet, so the first save
        // has to create the whole path.
        const MeetingStore store(dir.path() + QStringLiteral("/not/yet/Meetings"));
        Meeting m = makeMeeting(QStringLiteral("Demo"), 757850400.5, withSegments);
        QVERIFY(store.save(m).has_value());
        const QString meetingDir = store.rootPath() + QLatin1Char('/') + m.directoryName;
        auto files = filesIn(meetingDir);
        QCOMPARE(files.keys(), (QStringList{"meeting.json", "notes.md", "transcript.json", "transcript.md"}));
        // With segments the text is rendered from them; without segments the plain transcript is
        // written as it stands.
        QCOMPARE(files["transcript.md"], (withSegments ? MeetingExport::transcriptMarkdown(m).value() : m.transcript.toString()).toUtf8());
        // The save and this call see different instants. The notes can still be equal because the
        // meeting has an end, so its length is not measured up to the present.
        QCOMPARE(files["notes.md"], MeetingExport::markdownExport(m, Timestamp::systemNow()).value().toUtf8());
        QCOMPARE(QJsonDocument::fromJson(files["transcript.json"]).array().size(), withSegments ? 2 : 0);
        QVERIFY(store.loadAll()->meetings.front() == m);

        // A second save replaces every file and leaves nothing else behind.
        m.title = QStringLiteral("Demo con Acme");
        // With both forms of the transcript gone, transcript.md must still be written, as an empty
        // file; skipping it would leave the old text on disk.
        m.transcript.clear();
        m.transcriptSegments.clear();
        QVERIFY(store.save(m).has_value());
        files = filesIn(meetingDir);
        QCOMPARE(files.keys(), (QStringList{"meeting.json", "notes.md", "transcript.json", "transcript.md"}));
        QCOMPARE(files["transcript.md"], QByteArray());
        // simplified() folds the line break inside the indented empty array into one space, which
        // gives "[ ]".
        QCOMPARE(files["transcript.json"].simplified(), QByteArray("[ ]"));
        QVERIFY(files["notes.md"].startsWith("# Demo con Acme\n"));
        QVERIFY(store.loadAll()->meetings.front() == m);
    }

    // The store's "now" is its owner's clock: a running meeting's notes are measured
    // up to it, and an analysis whose file lost its date is dated by it when read.
    void takesItsOwnersClock()
    {
        QTemporaryDir dir;
        MeetingStore store(dir.path());
        // The clock stands at 6400.7. With a start at 1000 that makes 5400.7 s, which the notes
        // show as 1 h 30 min.
        store.setClock([] { return Timestamp{1000 + 5400.7}; });
        Meeting m = makeMeeting(QStringLiteral("En curso"), 1000, false);
        m.endedAt.reset();
        m.salesAnalysis = SalesAnalysis{};
        // Chosen to differ from the clock, so that reading 6400.7 at the end proves the date came
        // from the clock and not from the saved value.
        m.salesAnalysis->analyzedAt = Timestamp{1100};
        QVERIFY(store.save(m).has_value());
        const QString meetingDir = store.rootPath() + QLatin1Char('/') + m.directoryName;
        QVERIFY(filesIn(meetingDir)["notes.md"].contains("\n- Duración: 1 h 30 min\n"));

        const QString file = meetingDir + QStringLiteral("/meeting.json");
        QJsonObject json = QJsonDocument::fromJson(TestSupport::readFile(file)).object();
        QJsonObject analysis = json.value("salesAnalysis").toObject();
        // Makes sure the key was there to begin with; otherwise removing it would change nothing
        // and the rest would prove little.
        QVERIFY(analysis.contains("analyzedAt"));
        analysis.remove("analyzedAt");
        json.insert("salesAnalysis", analysis);
        QVERIFY(TestSupport::writeFile(file, QJsonDocument(json).toJson()));
        const auto loaded = store.loadAll();
        QVERIFY(loaded.has_value());
        QCOMPARE(loaded->meetings.size(), size_t(1));
        QCOMPARE(loaded->meetings.front().salesAnalysis->analyzedAt, Timestamp{6400.7});
    }

    // A write that fails part-way leaves every file it did not finish as it was.
    void failedSaveKeepsOldFiles_data()
    {
        // Either "size limit" or the name of the file whose place is taken by a folder. The second
        // column lists the files already replaced by the time the save fails.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("replaced");
        // meeting.json is written first and holds the long notes, so 200000 characters meet the
        // 65536-byte limit before another file has been touched.
        QTest::newRow("disk full while writing meeting.json") << "size limit" << QStringList{};
        QTest::newRow("folder in place of meeting.json") << "meeting.json" << QStringList{};
        QTest::newRow("folder in place of transcript.json") << "transcript.json" << QStringList{"meeting.json"};
        // notes.md comes last, so the three files before it already have their new content. Each
        // file is replaced as a whole, but the four are not replaced as one unit.
        QTest::newRow("folder in place of notes.md") << "notes.md" << QStringList{"meeting.json", "transcript.json", "transcript.md"};
    }
    void failedSaveKeepsOldFiles()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, replaced);
        QTemporaryDir dir;
        const MeetingStore store(dir.path());
        Meeting m = makeMeeting(QStringLiteral("Original"), 1000, true);
        QVERIFY(store.save(m).has_value());
        const QString meetingDir = dir.path() + QLatin1Char('/') + m.directoryName;
        auto before = filesIn(meetingDir);

        Meeting changed = m;
        changed.title = QStringLiteral("Cambiada");
        changed.notes = QString(200000, QLatin1Char('n')); // larger than the limit below
        // One segment fewer changes the transcript files, and the title and notes change the other
        // two. A replaced file can therefore be told from an untouched one by its bytes.
        auto fewer = changed.transcriptSegments.toVector();
        fewer.pop_back();
        changed.transcriptSegments = fewer;
        // Declared outside the branches so that the result outlives the size limit, which ends
        // with its own block.
        Expected<void, StoreError> saved;
        if (fault == QLatin1String("size limit")) {
            FileSizeLimit limit(64 * 1024);
            saved = store.save(changed);
        } else {
            const QString path = meetingDir + QLatin1Char('/') + fault;
            // A regular file cannot be renamed over a folder, so the write fails even for a user
            // who is not bound by permission bits.
            QVERIFY(QFile::remove(path) && QDir().mkdir(path));
            // The folder now belongs to the expected state, so finding it unchanged afterwards
            // counts as the file having been left alone.
            before[fault] = "<dir>";
            saved = store.save(changed);
        }
        QVERIFY(!saved.has_value());
        QCOMPARE(saved.error().kind(), StoreError::Kind::fileSystem);
        QVERIFY(saved.error().description().startsWith(QStringLiteral("No se pudo escribir «")));

        const auto after = filesIn(meetingDir);
        QCOMPARE(after.keys(), before.keys()); // no temporary file left behind
        for (const QString& name : kMeetingFiles) {
            if (replaced.contains(name))
                QVERIFY2(after[name] != before[name], qPrintable(name));
            else
                QVERIFY2(after[name] == before[name], qPrintable(name));
        }
        // In the other cases meeting.json is either a folder or already holds the changed meeting,
        // so only here can the original be loaded again.
        if (fault == QLatin1String("size limit"))
            QVERIFY(store.loadAll()->meetings.front() == m);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("normal") << "microphone.caf" << true;
        QTest::newRow("imported") << "imported-audio.m4a" << true;
        // A leading dot is accepted for a file inside the meeting's folder, unlike the directory
        // name of a meeting, which falls back to the default when it starts with one.
        QTest::newRow("dot file") << ".partial" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("two parts") << "a/b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("climbing") << "../other/x.caf" << false;
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        // The "/./" and the trailing slash are there on purpose: the URL expected below is built
        // on the cleaned path.
        const MeetingStore store(dir.path() + QStringLiteral("/./Meetings/"));
        const Meeting m = makeMeeting(QStringLiteral("x"), 0, false);
        const auto url = store.fileURL(name, m);
        QCOMPARE(url.has_value(), ok);
        if (ok) {
            QCOMPARE(url->toLocalFile(), dir.path() + QStringLiteral("/Meetings/") + m.directoryName + QLatin1Char('/') + name);
        } else {
            QCOMPARE(url.error().kind(), StoreError::Kind::invalidFileName);
            QCOMPARE(url.error().description(), QStringLiteral("El nombre de archivo no es válido: ") + name);
        }
        // Asking for a URL only computes a path; neither the root nor the meeting's folder may
        // appear as a side effect.
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/Meetings"))); // nothing created
    }

    void nothingIsWrittenOutsideTheRoot_data()
    {
        QTest::addColumn<QString>("directoryName");
        QTest::newRow("dot dot") << "..";
        QTest::newRow("climbing") << "../escaped";
        QTest::newRow("nested") << "a/b";
        QTest::newRow("dot") << ".";
        QTest::newRow("empty") << "";
    }
    void nothingIsWrittenOutsideTheRoot()
    {
        QFETCH(QString, directoryName);
        QTemporaryDir dir;
        const MeetingStore store(dir.path() + QStringLiteral("/Meetings"));
        Meeting m = makeMeeting(QStringLiteral("x"), 0, false);
        // Set directly on the value, because decoding from JSON would have replaced such a name
        // with the default one. The store therefore has to refuse it by itself.
        m.directoryName = directoryName;
        const auto saved = store.save(m);
        QVERIFY(!saved.has_value());
        QCOMPARE(saved.error().kind(), StoreError::Kind::invalidFileName);
        // The file name is valid here, so the refusal comes from the meeting's directory name.
        QVERIFY(!store.fileURL(QStringLiteral("microphone.caf"), m).has_value());
        QVERIFY(!store.directoryURL(m).has_value());
        // The parent of the root is listed, which is where "../escaped" would land. It must be
        // entirely empty: the name is refused before even the root folder is created.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // File names are bytes: a name that is not UTF-8 is held so that it names the
    // same folder again, and no two names are held alike.
    void fileNamesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QByteArray("acta-2024") << true;
        // The literal is split before "and" because a hexadecimal escape takes in every hex digit
        // that follows, and "a" is one. The rows with "b" after a byte are split for the same
        // reason.
        QTest::newRow("Spanish") << QByteArray("Reuni\xC3\xB3n \xC3\xB1" "and\xC3\xBA") << true;
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x99\x82 nota") << true;
        QTest::newRow("Latin-1") << QByteArray("Reuni\xF3n") << false;
        QTest::newRow("a lone continuation") << QByteArray("a\x80" "b") << false;
        QTest::newRow("cut short at the end") << QByteArray("acta \xE2\x82") << false;
        // An overlong form of the slash. It has to be held as two odd bytes, since decoding it to
        // "/" would turn one name into a path.
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF" "b") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80\xED\xB0\x80") << false;
        // These bytes would stand for U+110000, one past the last code point, so they are not
        // valid UTF-8 despite having the right shape.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("every high byte") << [] {
            QByteArray all;
            // The counter is an int because an 8-bit one would wrap after 0xFF and the loop would
            // not end.
            for (int b = 0x80; b <= 0xFF; ++b)
                all += char(b);
            return all;
        }() << false;
        // The four valid bytes become a surrogate pair in a QString. The stray byte after it must
        // still be recognised as one to restore, not read as part of the pair.
        QTest::newRow("escape-like after a pair") << QByteArray("\xF0\x9F\x99\x82\xFF") << false;
    }
    void fileNamesKeepTheirBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, utf8);
        const QString held = FileIO::decodeName(name);
        // The central rule: encoding the held name gives back the exact bytes, whether or not they
        // were valid UTF-8.
        QCOMPARE(FileIO::encodeName(held), name);
        if (utf8)
            QCOMPARE(held, QString::fromUtf8(name));
        // Distinct from the lossy reading, which names no folder on the disk.
        if (!utf8)
            QVERIFY(held != QString::fromUtf8(name));
    }

    // A meeting folder whose name is not UTF-8 (synced from another system, restored
    // from an archive) is read like any other, and saves address that very folder.
    void folderNameThatIsNotUtf8IsReadAndWrittenInPlace()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Meetings");
        const MeetingStore store(root);
        // Starts run from 1000 to 1198 and every second meeting has segments. With the one added
        // below the library holds 200, the number checked after each load.
        for (int i = 0; i < 199; ++i)
            QVERIFY(store.save(makeMeeting(QStringLiteral("Reunión %1").arg(i), 1000 + i, i % 2)));
        const Meeting foreign = makeMeeting(QStringLiteral("Traída"), 500, true);
        QVERIFY(store.save(foreign));
        const QByteArray raw = "Reuni\xF3n de ventas";
        // The folder is saved under an ordinary name and then renamed with raw bytes, because the
        // lone 0xF3 is not valid UTF-8 and the store would not choose such a name for a new
        // meeting.
        QVERIFY(::rename(QFile::encodeName(root + QLatin1Char('/') + foreign.directoryName).constData(),
                         (QFile::encodeName(root) + '/' + raw).constData()) == 0);

        const auto loaded = store.loadAll();
        QVERIFY(loaded);
        QCOMPARE(loaded->meetings.size(), size_t(200));
        QVERIFY(loaded->unreadable.empty());
        // Found by identifier, which the rename leaves alone, so the directory name can then be
        // checked separately.
        const auto read = std::find_if(loaded->meetings.begin(), loaded->meetings.end(),
                                       [&](const Meeting& m) { return m.id == foreign.id; });
        QVERIFY(read != loaded->meetings.end());
        QCOMPARE(FileIO::encodeName(read->directoryName), raw);
        QCOMPARE(read->transcriptSegments, foreign.transcriptSegments);

        Meeting edited = *read;
        edited.title = QStringLiteral("Editada");
        // Both ways of writing are tried on the same meeting, first as an edit of what was read
        // and then as a full save. Either could create a second folder if the name were encoded
        // differently.
        const auto saved = store.saveEdit(*read, edited);
        QVERIFY2(saved, qPrintable(saved ? QString() : saved.error().description()));
        QVERIFY(store.save(edited));
        // No second folder: the save found the one it was read from.
        QStringList folders;
        const auto entries = FileIO::listDirectory(root);
        QVERIFY(entries);
        for (const FileIO::DirectoryEntry& entry : *entries)
            folders << entry.name;
        QCOMPARE(folders.size(), 200);
        QVERIFY(folders.contains(read->directoryName));
        const QByteArray file = QFile::encodeName(root) + '/' + raw + "/meeting.json";
        struct stat st{};
        // The path is built from the raw bytes, so this check does not rely on the encoding under
        // test.
        QVERIFY(::stat(file.constData(), &st) == 0);
        const auto again = store.loadAll();
        QVERIFY(again);
        QCOMPARE(again->meetings.size(), size_t(200));
        const auto reread = std::find_if(again->meetings.begin(), again->meetings.end(),
                                         [&](const Meeting& m) { return m.id == foreign.id; });
        QCOMPARE(reread->title, QStringLiteral("Editada"));
        QCOMPARE(reread->directoryName, read->directoryName);
        const QUrl track = *store.fileURL(QStringLiteral("microphone.caf"), *reread);
        // The name must also survive the trip through a QUrl: turned back into bytes, the local
        // path has to lead to the same folder.
        QCOMPARE(FileIO::encodeName(track.toLocalFile()), QFile::encodeName(root) + '/' + raw + "/microphone.caf");
        // A name QTemporaryDir can remove.
        QVERIFY(::rename((QFile::encodeName(root) + '/' + raw).constData(), QFile::encodeName(root + QStringLiteral("/x")).constData()) == 0);
    }

    // One meeting in two folders (copied beside itself): listed once, from the folder
    // first by name whatever order it is read in, the other one told as its copy.
    void aMeetingInTwoFoldersIsListedOnce()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Meetings");
        const MeetingStore store(root);
        const Meeting a = makeMeeting(QStringLiteral("Una"), 1000, true);
        const Meeting b = makeMeeting(QStringLiteral("Otra"), 2000, false);
        QVERIFY(store.save(a) && store.save(b));
        // Adding to the end of the original name makes the copy sort after it, so the original is
        // the folder expected in the list.
        const QString copyName = a.directoryName + QStringLiteral(" (copia)");
        QVERIFY(TestSupport::copyTree(root + QLatin1Char('/') + a.directoryName, root + QLatin1Char('/') + copyName));
        // The second pass shows that loading settles nothing on disk: the same folder is listed
        // and the same copy is reported again.
        for (int launch = 0; launch < 2; ++launch) {
            const auto loaded = store.loadAll();
            QVERIFY(loaded);
            QCOMPARE(loaded->meetings.size(), size_t(2));
            // "Otra" starts at 2000 and is listed first, so the duplicated meeting, with its start
            // at 1000, is at index 1.
            QCOMPARE(loaded->meetings[1].id, a.id);
            QCOMPARE(loaded->meetings[1].directoryName, a.directoryName);
            QCOMPARE(loaded->unreadable.size(), size_t(1));
            const MeetingStore::UnreadableMeeting& told = loaded->unreadable.front();
            QCOMPARE(told.error.kind(), StoreError::Kind::duplicateMeeting);
            QCOMPARE(told.directoryPath, root + QLatin1Char('/') + copyName);
            QCOMPARE(told.title, std::optional(a.title));
            QVERIFY2(told.error.description().contains(copyName), qPrintable(told.error.description()));
        }
        // The folders' outcomes handed over out of their order (read on several threads).
        auto names = store.meetingFolderNames();
        QVERIFY(names);
        std::vector<MeetingStore::FolderOutcome> outcomes;
        // Walking the names backwards puts the copy ahead of the original. If assemble() simply
        // kept the first one it met, the copy would be listed.
        for (auto it = names->rbegin(); it != names->rend(); ++it)
            outcomes.push_back(store.loadFolder(*it));
        const auto assembled = MeetingStore::assemble(std::move(outcomes), store.rootPath());
        QCOMPARE(assembled.meetings.size(), size_t(2));
        QCOMPARE(assembled.meetings[1].directoryName, a.directoryName);
        QCOMPARE(assembled.unreadable.size(), size_t(1));
        QCOMPARE(assembled.unreadable.front().directoryPath, root + QLatin1Char('/') + copyName);
    }

    // Folders' outcomes in any order, meetings in several folders, equal starts and
    // unreadable folders among them: each meeting listed once, from its folder first
    // by name, newest first and equal starts in the order their meetings were first
    // handed over, every other folder told.
    void assembledFromAnyOutcomes()
    {
        // The seed is fixed, so the counts, names and starts repeat from run to run. Only the
        // identifiers differ, and no expected order depends on their values.
        QRandomGenerator random(8191);
        const QString root = QStringLiteral("/biblioteca");
        for (int round = 0; round < 300; ++round) {
            const int ids = 1 + int(random.bounded(12));
            std::vector<QUuid> id(static_cast<size_t>(ids));
            for (QUuid& u : id)
                u = QUuid::createUuid();
            std::vector<MeetingStore::FolderOutcome> outcomes;
            std::vector<std::pair<QUuid, QString>> folders; // of each meeting handed over, in order
            QHash<QUuid, double> startOf;
            QHash<QUuid, QString> firstFolder; // by name, among those of the meeting
            QSet<QString> names;
            int unreadable = 0;
            // From 0 to 29 outcomes over 1 to 12 identifiers, so there can be empty rounds, single
            // folders and meetings spread over several folders.
            const int count = int(random.bounded(30));
            for (int k = 0; k < count; ++k) {
                MeetingStore::FolderOutcome o;
                if (random.bounded(8) == 0) {
                    o.unreadable = MeetingStore::UnreadableMeeting{};
                    // "roto-" names cannot clash with the "c" names of the readable folders, so
                    // the reported paths stay distinct.
                    o.unreadable->directoryPath = root + QStringLiteral("/roto-%1").arg(k);
                    ++unreadable;
                    outcomes.push_back(std::move(o));
                    continue;
                }
                const QUuid which = id[size_t(random.bounded(ids))];
                QString name;
                // Draws again until the name is new. With fewer than 30 names taken out of 1000
                // possible ones this ends quickly.
                do {
                    name = QStringLiteral("c%1").arg(random.bounded(1000));
                } while (names.contains(name));
                names.insert(name);
                // The start is drawn once per meeting, so all its copies agree on it. Only the
                // values 0 to 3 occur, which makes ties between meetings frequent.
                if (!startOf.contains(which))
                    startOf.insert(which, double(random.bounded(4)));
                Meeting m = makeMeeting(name, startOf.value(which), false);
                m.id = which;
                m.directoryName = name;
                // Uses the store's own ordering of names. What is tested is that assemble()
                // follows that order, not how the order itself is defined.
                if (!firstFolder.contains(which) || MeetingStore::listsBefore(name, firstFolder.value(which)))
                    firstFolder.insert(which, name);
                folders.emplace_back(which, name);
                o.meeting = std::move(m);
                outcomes.push_back(std::move(o));
            }
            std::vector<QUuid> firstSeen;
            for (const auto& [which, name] : folders)
                if (std::find(firstSeen.begin(), firstSeen.end(), which) == firstSeen.end())
                    firstSeen.push_back(which);
            std::vector<QUuid> expected = firstSeen;
            // A stable sort keeps equal starts as they were first seen. With starts 1, 3, 1 for
            // three meetings in that order, the result is the second, the first, the third.
            std::stable_sort(expected.begin(), expected.end(),
                             [&](const QUuid& a, const QUuid& b) { return startOf.value(a) > startOf.value(b); });

            // The outcomes are moved away here, which is why everything the checks need was noted
            // while building them.
            const auto assembled = MeetingStore::assemble(std::move(outcomes), root);
            QCOMPARE(assembled.meetings.size(), expected.size());
            QSet<QString> told;
            for (size_t i = 0; i < expected.size(); ++i) {
                const Meeting& m = assembled.meetings[i];
                QCOMPARE(m.id, expected[i]);
                QCOMPARE(m.directoryName, firstFolder.value(m.id));
                // Each title was set to its folder's name, so equality shows that the content and
                // the directory name come from the same folder and were not mixed between copies.
                QCOMPARE(m.title, m.directoryName); // the meeting of that very folder
            }
            for (const auto& bad : assembled.unreadable)
                told.insert(bad.directoryPath);
            // Each meeting uses up one folder and the others are reported. With 2 unreadable
            // folders and 10 readable ones holding 6 meetings, that makes 2 + 10 - 6 = 6.
            QCOMPARE(assembled.unreadable.size(), size_t(unreadable) + folders.size() - expected.size());
            // Checked in both directions: a folder that was passed over is reported, and the one
            // that was listed is not.
            for (const auto& [which, name] : folders)
                QCOMPARE(told.contains(root + QLatin1Char('/') + name), name != firstFolder.value(which));
        }
    }
};

QTEST_GUILESS_MAIN(MeetingStoreTest)
#include "tst_meeting_store.moc"
