// Libraries restored from a backup, synced or tampered with: links, special files,
// oversized files and misleading names. Each tree is opened and saved through the
// real stores; a sentinel tree beside the library proves that nothing outside it
// is read through a link or changed.
#include "store/FileIO.h"
#include "store/LocalLibraryStore.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names, types, link targets and contents of every entry below `root`, links not followed.
QByteArray hashTree(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = QDir(root).relativeFilePath(path) + QLatin1Char(' ');
        if (info.isSymLink())
            line += QStringLiteral("link ") + info.symLinkTarget();
        else if (info.isDir())
            line += QStringLiteral("dir");
        else
            line += QString::fromLatin1(QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256).toHex());
        lines << line;
    }
    lines.sort();
    return QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
}

QByteArray meetingJson(const QString& title, const QString& directoryName, double start = 1000)
{
    Meeting m;
    m.title = title;
    m.startedAt = Timestamp{start};
    m.directoryName = directoryName;
    return *LocalJSONCoding::encode(m);
}

bool link(const QString& target, const QString& at)
{
    QDir().mkpath(QFileInfo(at).absolutePath());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

struct Tree {
    QString data;    // the user's data folder
    QString library; // data/Merivane
    QString legacy;  // data/Tessaro
    QString outside; // the sentinel, beside the data folder
    QString meetings() const { return library + QStringLiteral("/Meetings"); }
};

using Build = std::function<bool(const Tree&)>;

} // namespace

class HostileLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void openAndSave_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QStringList>("reported"); // meeting entries reported unreadable
        QTest::addColumn<QString>("reason");       // in each report
        QTest::addColumn<QStringList>("legacyReported");

        QTest::newRow("linked meeting folder")
            << Build([](const Tree& t) { return link(t.outside + "/meeting", t.meetings() + "/linked"); })
            << QStringList{"linked"} << "es un enlace simbólico" << QStringList{};
        QTest::newRow("linked meeting.json")
            << Build([](const Tree& t) {
                   return QDir().mkpath(t.meetings() + "/m3") && link(t.outside + "/meeting/meeting.json", t.meetings() + "/m3/meeting.json");
               })
            << QStringList{"m3"} << "es un enlace simbólico" << QStringList{};
        // Only written, never read: the save replaces the link, not the outside file.
        QTest::newRow("linked notes.md and transcript.json")
            << Build([](const Tree& t) {
                   return QFile::remove(t.meetings() + "/a/notes.md") && link(t.outside + "/notes.md", t.meetings() + "/a/notes.md")
                       && QFile::remove(t.meetings() + "/b/transcript.json")
                       && link(t.outside + "/secret.txt", t.meetings() + "/b/transcript.json");
               })
            << QStringList{} << QString() << QStringList{};
        QTest::newRow("FIFO meeting.json")
            << Build([](const Tree& t) {
                   return QDir().mkpath(t.meetings() + "/fifo") && ::mkfifo(QFile::encodeName(t.meetings() + "/fifo/meeting.json"), 0600) == 0;
               })
            << QStringList{"fifo"} << "no es un archivo normal" << QStringList{};
        QTest::newRow("meeting.json linked to /dev/zero")
            << Build([](const Tree& t) { return link("/dev/zero", t.meetings() + "/zero/meeting.json"); })
            << QStringList{"zero"} << "es un enlace simbólico" << QStringList{};
        QTest::newRow("300 MB meeting.json")
            << Build([](const Tree& t) {
                   QFile f(t.meetings() + "/huge/meeting.json");
                   QDir().mkpath(t.meetings() + "/huge");
                   return f.open(QIODevice::WriteOnly) && f.resize(qint64(300) << 20); // sparse: costs no disk
               })
            << QStringList{"huge"} << "más que el máximo de 256 MB" << QStringList{};
        // Loaded under the folder it was found in; every save goes there.
        QTest::newRow("hidden directory name")
            << Build([](const Tree& t) { return TestSupport::writeFile(t.meetings() + "/dotted/meeting.json", meetingJson("Oculta", ".oculta", 3000)); })
            << QStringList{} << QString() << QStringList{};
        QTest::newRow("directory name of a sibling")
            << Build([](const Tree& t) { return TestSupport::writeFile(t.meetings() + "/c/meeting.json", meetingJson("Copia", "a", 3000)); })
            << QStringList{} << QString() << QStringList{};
        QTest::newRow("linked list file")
            << Build([](const Tree& t) { return link(t.outside + "/folders.json", t.library + "/folders.json"); })
            << QStringList{} << QString() << QStringList{};
        QTest::newRow("legacy folder with a self-link and an outside link")
            << Build([](const Tree& t) {
                   return TestSupport::writeFile(t.legacy + "/Meetings/old/meeting.json", meetingJson("Antigua", "old", 500))
                       && link(".", t.legacy + "/Meetings/old/loop") && link(t.legacy, t.legacy + "/Meetings/loop")
                       && link(t.outside, t.legacy + "/Afuera") && link(t.outside + "/secret.txt", t.legacy + "/chat.json");
               })
            << QStringList{} << QString() << QStringList{"Afuera", "Meetings/loop", "Meetings/old/loop", "chat.json"};
    }

    void openAndSave()
    {
        QFETCH(Build, build);
        QFETCH(QStringList, reported);
        QFETCH(QString, reason);
        QFETCH(QStringList, legacyReported);

        QTemporaryDir dir;
        const Tree t{dir.path() + "/data", dir.path() + "/data/Merivane", dir.path() + "/data/Tessaro", dir.path() + "/outside"};
        // The sentinel: a meeting, a notes file, a list file and a secret.
        QVERIFY(TestSupport::writeFile(t.outside + "/meeting/meeting.json", meetingJson("Fuera", "meeting", 9000)));
        QVERIFY(TestSupport::writeFile(t.outside + "/notes.md", "notas de fuera"));
        QVERIFY(TestSupport::writeFile(t.outside + "/secret.txt", "secreto"));
        QVERIFY(TestSupport::writeFile(t.outside + "/folders.json", "[]"));

        // Two good meetings, saved by the store itself, then the hostile part.
        {
            const MeetingStore store = LocalLibraryStore::open(t.data).store.meetings();
            Meeting a, b;
            a.title = "A";
            a.directoryName = "a";
            a.startedAt = Timestamp{2000};
            b.title = "B";
            b.directoryName = "b";
            b.startedAt = Timestamp{1000};
            QVERIFY(store.save(a).has_value());
            QVERIFY(store.save(b).has_value());
        }
        QVERIFY(build(t));
        const QByteArray sentinel = hashTree(t.outside);

        // Open: every good meeting loads, each bad entry is reported.
        const OpenedLibrary opened = LocalLibraryStore::open(t.data);
        QStringList legacyProblems;
        for (const StoreError& p : opened.legacyCopyProblems) {
            QCOMPARE(p.kind(), StoreError::Kind::refusedFile);
            legacyProblems << QDir(t.legacy).relativeFilePath(p.subject());
        }
        legacyProblems.sort();
        QCOMPARE(legacyProblems, legacyReported);

        const LocalLibraryStore& store = opened.store;
        auto loaded = store.meetings().loadAll();
        QVERIFY(loaded.has_value());
        QStringList bad;
        for (const auto& u : loaded->unreadable) {
            bad << QFileInfo(u.directoryPath).fileName();
            QVERIFY2(u.error.description().contains(reason), qPrintable(u.error.description()));
        }
        QCOMPARE(bad, reported);
        QStringList titles;
        for (const Meeting& m : loaded->meetings) {
            titles << m.title + "@" + m.directoryName;
            QVERIFY(m.title != "Fuera");
        }
        QVERIFY2(titles.contains("A@a") && titles.contains("B@b"), qPrintable(titles.join(", ")));

        // Save every meeting with an edit, and the list files.
        for (Meeting m : loaded->meetings) {
            m.notes = "editada " + m.title;
            const auto saved = store.meetings().save(m);
            QVERIFY2(saved.has_value(), qPrintable(saved.error().description()));
        }
        const std::vector<MeetingFolder> folders{{QUuid::createUuid(), "Clientes", Timestamp{1}}};
        const auto foldersSaved = store.saveFolders(folders);
        AppSettings settings;
        settings.theme = AppSettings::Theme::dark;
        QVERIFY(store.saveSettings(settings).has_value());

        // Reload: nothing lost, the same entries reported, nothing outside read or changed.
        const auto again = LocalLibraryStore::open(t.data).store;
        const auto reloaded = again.meetings().loadAll();
        QVERIFY(reloaded.has_value());
        QCOMPARE(reloaded->meetings.size(), loaded->meetings.size());
        for (size_t i = 0; i < reloaded->meetings.size(); ++i) {
            QCOMPARE(reloaded->meetings[i].directoryName, loaded->meetings[i].directoryName);
            QCOMPARE(reloaded->meetings[i].notes, "editada " + loaded->meetings[i].title);
        }
        QCOMPARE(reloaded->unreadable.size(), loaded->unreadable.size());
        // No save went into a hidden folder, and no temporary file was left.
        QCOMPARE(QDir(t.meetings()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\.")),
                 QStringList());
        QVERIFY(again.loadSettings().has_value() && *again.loadSettings() == settings);
        if (QFileInfo(t.library + "/folders.json").isSymLink()) {
            // A linked list file is neither read nor replaced.
            QCOMPARE(again.loadFolders().error().kind(), StoreError::Kind::refusedFile);
            QCOMPARE(foldersSaved.error().kind(), StoreError::Kind::unreadableFileKept);
        } else {
            QVERIFY(foldersSaved.has_value());
            QVERIFY(*again.loadFolders() == folders);
        }
        QCOMPARE(hashTree(t.outside), sentinel);

        // The legacy copy pulled nothing in through a link.
        QVERIFY(!QFileInfo::exists(t.library + "/Afuera"));
        QVERIFY(!QFileInfo::exists(t.meetings() + "/loop"));
        QVERIFY(!QFileInfo::exists(t.meetings() + "/old/loop"));
    }

    // Saving a meeting into a folder that holds another meeting would overwrite it.
    void aSaveNeverTakesAnotherMeetingsFolder()
    {
        QTemporaryDir dir;
        const MeetingStore store(dir.path());
        Meeting a;
        a.title = "A";
        a.directoryName = "a";
        QVERIFY(store.save(a).has_value());
        const QByteArray before = TestSupport::readFile(dir.path() + "/a/meeting.json");

        Meeting intruder;
        intruder.title = "Intrusa";
        intruder.directoryName = "a";
        const auto saved = store.save(intruder);
        QVERIFY(!saved.has_value());
        QCOMPARE(saved.error().kind(), StoreError::Kind::folderOfAnotherMeeting);
        QVERIFY(saved.error().description().contains("pertenece a otra reunión"));
        QCOMPARE(TestSupport::readFile(dir.path() + "/a/meeting.json"), before);

        // A "meeting.json" whose owner cannot be told is kept too.
        QVERIFY(TestSupport::writeFile(dir.path() + "/b/meeting.json", "{ roto"));
        intruder.directoryName = "b";
        QCOMPARE(store.save(intruder).error().kind(), StoreError::Kind::unreadableFileKept);
        QCOMPARE(TestSupport::readFile(dir.path() + "/b/meeting.json"), QByteArray("{ roto"));

        // The meeting itself saves as often as it likes.
        a.notes = "otra vez";
        QVERIFY(store.save(a).has_value());
    }

    void newLibraryIsPrivate()
    {
        QTemporaryDir dir;
        const QString data = dir.path() + "/home/.local/share";
        QVERIFY(QDir().mkpath(dir.path() + "/home"));
        // A data folder that does not exist yet is created owner-only too.
        const LocalLibraryStore store = LocalLibraryStore::open(data).store;
        QVERIFY(store.saveFolders({}).has_value());
        Meeting m;
        QVERIFY(store.meetings().save(m).has_value());

        const auto mode = [](const QString& path) {
            struct stat st{};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const QString meetingDir = store.meetings().rootPath() + "/" + m.directoryName;
        for (const QString& folder : {dir.path() + "/home/.local", data, store.rootPath(), store.meetings().rootPath(), meetingDir})
            QCOMPARE(mode(folder), 0700);
        for (const QString& file : {store.rootPath() + "/folders.json", meetingDir + "/meeting.json", meetingDir + "/transcript.json",
                                    meetingDir + "/transcript.md", meetingDir + "/notes.md"})
            QCOMPARE(mode(file), 0600);

        // A file written before with looser access is owner-only once saved again.
        QVERIFY(QFile::setPermissions(store.rootPath() + "/folders.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                              | QFileDevice::ReadOther));
        QVERIFY(store.saveFolders({}).has_value());
        QCOMPARE(mode(store.rootPath() + "/folders.json"), 0600);
    }

    // A file read once to check it gives the bytes a plain read gives, whether its
    // pages are in memory or read past the page cache, at every block boundary; the
    // same files are refused.
    void readOnceGivesWhatReadGives_data()
    {
        QTest::addColumn<qsizetype>("size");
        for (const qsizetype size : {0, 1, 4095, 4096, 4097, 8192, 200001})
            QTest::newRow(QByteArray::number(size).constData()) << size;
    }
    void readOnceGivesWhatReadGives()
    {
        QFETCH(qsizetype, size);
        QTemporaryDir dir;
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
        {
            QFile f(dir.path() + "/file.json");
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), size);
            QVERIFY(f.flush());
            QCOMPARE(::fsync(f.handle()), 0);
        }
        FileIO::OnceBuffer buffer;
        for (const bool inMemory : {true, false}) {
            if (!inMemory) {
                const int fd = ::open(QFile::encodeName(dir.path() + "/file.json").constData(), O_RDONLY);
                QVERIFY(fd >= 0);
                QCOMPARE(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
                ::close(fd);
            }
            const auto once = FileIO::readOnceIfPresent(dir.path(), "file.json", buffer);
            QVERIFY(once && once->has_value());
            QVERIFY(**once == QByteArrayView(bytes));
        }
        const auto plain = FileIO::readIfPresent(dir.path(), "file.json");
        QVERIFY(plain && plain->has_value() && **plain == bytes);

        QVERIFY(link(dir.path() + "/file.json", dir.path() + "/link.json"));
        QVERIFY(::mkfifo(QFile::encodeName(dir.path() + "/fifo.json").constData(), 0600) == 0);
        for (const char* refused : {"link.json", "fifo.json"}) {
            const auto read = FileIO::readOnceIfPresent(dir.path(), refused, buffer);
            QVERIFY(!read);
            QCOMPARE(read.error().kind(), StoreError::Kind::refusedFile);
        }
        const auto missing = FileIO::readOnceIfPresent(dir.path(), "missing.json", buffer);
        QVERIFY(missing && !missing->has_value());
    }

    // Asked from a folder held open, what lies under it is found as by its whole path:
    // in folders below it, under a name that is not UTF-8, a link that leads nowhere;
    // and by its path where the folder could not be opened.
    void heldFolderFindsWhatItsPathFinds()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/root";
        const QByteArray foreign = QByteArray("caf\xe9"); // Latin-1, not UTF-8
        const QString foreignName = FileIO::decodeName(foreign);
        QVERIFY(QDir().mkpath(root + "/m/sub"));
        QVERIFY(::mkdir((QFile::encodeName(root) + '/' + foreign).constData(), 0700) == 0);
        QVERIFY(FileIO::writeAtomically(root + "/m", "mark", QByteArray()));
        QVERIFY(FileIO::writeAtomically(root + '/' + foreignName, "mark", QByteArray()));
        QVERIFY(link(root + "/nowhere", root + "/m/dangling"));
        QVERIFY(FileIO::writeAtomically(dir.path(), "file", QByteArray()));

        const QStringList present{"m", "m/sub", "m/mark", "m/dangling", foreignName, foreignName + "/mark"};
        const QStringList absent{"n", "m/none", "m/sub/mark", "caf\u00e9/mark", "m/mark/x"};
        const FileIO::HeldFolder held(root);
        const FileIO::HeldFolder byPath(dir.path() + "/file"); // not a folder: cannot be held open
        for (const QString& relative : present) {
            QVERIFY2(FileIO::exists(root + '/' + relative), qPrintable(relative));
            QVERIFY2(held.exists(relative), qPrintable(relative));
        }
        for (const QString& relative : absent) {
            QVERIFY2(!FileIO::exists(root + '/' + relative), qPrintable(relative));
            QVERIFY2(!held.exists(relative), qPrintable(relative));
        }
        QVERIFY(!byPath.exists("mark"));
        const FileIO::HeldFolder gone(dir.path() + "/gone");
        QVERIFY(QDir().mkpath(dir.path() + "/gone"));
        QVERIFY(FileIO::writeAtomically(dir.path() + "/gone", "mark", QByteArray()));
        QVERIFY(gone.exists("mark")); // made after: asked by its path
    }
};

QTEST_GUILESS_MAIN(HostileLibraryTest)
#include "tst_hostile_library.moc"
