#include "Meeting.h"
#include "MeetingExport.h"
#include "MeetingStore.h"

#include "TestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString kCorruptDir = QStringLiteral("3f9d4185-aea0-4f4d-ac31-508ebd6f7104");
const QString kForeignDir = QStringLiteral("2e8c3074-9d9f-4e3c-9b20-4f7dac5e6003");
const QStringList kMeetingFiles{"meeting.json", "transcript.json", "transcript.md", "notes.md"};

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

Meeting makeMeeting(const QString& title, double start, bool withSegments)
{
    Meeting m;
    m.title = title;
    m.startedAt = Timestamp{start};
    m.endedAt = Timestamp{start + 125};
    m.modifiedAt = Timestamp{start + 130};
    m.transcript = QStringLiteral("Hola.\nChao.");
    if (withSegments) {
        m.transcriptSegments = {{QUuid::createUuid(), TranscriptSpeaker::others, QStringLiteral("Chao."), 61, 1, 0.5f},
                                {QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("Hola."), 1.5, 2, 0.75f}};
    }
    m.participants = {{QUuid::createUuid(), QStringLiteral("Ana"), std::nullopt, QStringLiteral("Acme")}};
    return m;
}

// Limits the size of any file this process writes, like a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of killing the process
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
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
        QVERIFY(TestSupport::copyTree(TestSupport::fixturePath(QStringLiteral("meetings")), root));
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
        QVERIFY2(bad.error.description().contains(QStringLiteral("Ready")), qPrintable(bad.error.description()));
        QCOMPARE(TestSupport::readFile(root + QLatin1Char('/') + kCorruptDir + QStringLiteral("/meeting.json")), corruptBefore);

        // A meeting written by the earlier program: fractional dates, upper-case identifiers.
        const Meeting& foreign = loaded->meetings[1];
        QCOMPARE(foreign.directoryName, kForeignDir);
        QCOMPARE(foreign.id, QUuid::fromString(kForeignDir));
        QCOMPARE(foreign.startedAt, Timestamp{757850400.123456});
        QCOMPARE(foreign.transcriptSegments.size(), size_t(2));
        QCOMPARE(foreign.transcriptSegments.toVector()[0].confidence, 0.87f);
        QVERIFY(foreign.summary && foreign.summary->actionItems.size() == 1);
        QCOMPARE(foreign.templateID, std::optional<QUuid>(QUuid::fromString(QStringLiteral("B90C5A83-40CB-4A04-AFC6-AC90F8DAAAB2"))));

        // It is saved in this program's form and reads back equal.
        const MeetingStore store(root);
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
        const auto missing = MeetingStore(dir.path() + QStringLiteral("/nope")).loadAll();
        QVERIFY(missing.has_value() && missing->meetings.empty() && missing->unreadable.empty());
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/nope")));

        QVERIFY(TestSupport::writeFile(dir.path() + QStringLiteral("/file"), "x"));
        const auto plainFile = MeetingStore(dir.path() + QStringLiteral("/file")).loadAll();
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
        const MeetingStore store(dir.path() + QStringLiteral("/not/yet/Meetings"));
        Meeting m = makeMeeting(QStringLiteral("Demo"), 757850400.5, withSegments);
        QVERIFY(store.save(m).has_value());
        const QString meetingDir = store.rootPath() + QLatin1Char('/') + m.directoryName;
        auto files = filesIn(meetingDir);
        QCOMPARE(files.keys(), (QStringList{"meeting.json", "notes.md", "transcript.json", "transcript.md"}));
        QCOMPARE(files["transcript.md"], (withSegments ? MeetingExport::transcriptMarkdown(m).value() : m.transcript.toString()).toUtf8());
        QCOMPARE(files["notes.md"], MeetingExport::markdownExport(m).value().toUtf8());
        QCOMPARE(QJsonDocument::fromJson(files["transcript.json"]).array().size(), withSegments ? 2 : 0);
        QVERIFY(store.loadAll()->meetings.front() == m);

        // A second save replaces every file and leaves nothing else behind.
        m.title = QStringLiteral("Demo con Acme");
        m.transcript.clear();
        m.transcriptSegments.clear();
        QVERIFY(store.save(m).has_value());
        files = filesIn(meetingDir);
        QCOMPARE(files.keys(), (QStringList{"meeting.json", "notes.md", "transcript.json", "transcript.md"}));
        QCOMPARE(files["transcript.md"], QByteArray());
        QCOMPARE(files["transcript.json"].simplified(), QByteArray("[ ]"));
        QVERIFY(files["notes.md"].startsWith("# Demo con Acme\n"));
        QVERIFY(store.loadAll()->meetings.front() == m);
    }

    // A write that fails part-way leaves every file it did not finish as it was.
    void failedSaveKeepsOldFiles_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("replaced");
        QTest::newRow("disk full while writing meeting.json") << "size limit" << QStringList{};
        QTest::newRow("folder in place of meeting.json") << "meeting.json" << QStringList{};
        QTest::newRow("folder in place of transcript.json") << "transcript.json" << QStringList{"meeting.json"};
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
        auto fewer = changed.transcriptSegments.toVector();
        fewer.pop_back();
        changed.transcriptSegments = fewer;
        Expected<void, StoreError> saved;
        if (fault == QLatin1String("size limit")) {
            FileSizeLimit limit(64 * 1024);
            saved = store.save(changed);
        } else {
            const QString path = meetingDir + QLatin1Char('/') + fault;
            QVERIFY(QFile::remove(path) && QDir().mkdir(path));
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
        if (fault == QLatin1String("size limit"))
            QVERIFY(store.loadAll()->meetings.front() == m);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("normal") << "microphone.caf" << true;
        QTest::newRow("imported") << "imported-audio.m4a" << true;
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
        m.directoryName = directoryName;
        const auto saved = store.save(m);
        QVERIFY(!saved.has_value());
        QCOMPARE(saved.error().kind(), StoreError::Kind::invalidFileName);
        QVERIFY(!store.fileURL(QStringLiteral("microphone.caf"), m).has_value());
        QVERIFY(!store.directoryURL(m).has_value());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(MeetingStoreTest)
#include "tst_meeting_store.moc"
