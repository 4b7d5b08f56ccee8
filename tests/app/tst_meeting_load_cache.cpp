// A launch takes unchanged meetings from the library's cache instead of parsing
// them: what it gives (meetings, unreadable ones and their order, search hits,
// filter rows) equals reading every meeting.json afresh, whatever happened to the
// library or to the cache between launches.
#include "../core/RecordSamples.h"
#include "TestSupport.h"
#include "search/LocalSearchEngine.h"
#include "search/LocalSearchIndex.h"
#include "search/MeetingListFilter.h"
#include "search/MeetingWordIndex.h"
#include "store/ConcurrentMeetingLoad.h"
#include "store/MeetingIndexFile.h"
#include "store/MeetingLoadCache.h"
#include "text/TextFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <map>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace {

const QLocale chile(QLocale::Spanish, QLocale::Chile);
const QTimeZone santiago("America/Santiago");

QUuid uuid(int n) { return QUuid(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-%1").arg(n, 12, 10, QLatin1Char('0'))); }

Meeting make(int n, const QString& title, const QString& transcript, const QString& notes = {})
{
    Meeting m;
    m.id = uuid(n);
    m.directoryName = Meeting::defaultDirectoryName(m.id);
    m.title = title;
    m.startedAt = Timestamp{762786000.0 + (n % 7) * 3600.0}; // equal starts: the order among them counts
    m.modifiedAt = Timestamp{762786000.5 + n};
    m.transcript = transcript;
    m.notes = notes;
    return m;
}

std::vector<Meeting> fixture()
{
    std::vector<Meeting> out;
    Meeting a = make(1, QStringLiteral("Reunión semanal"), QStringLiteral("Revisamos la CANCIÓN y el presupuesto.\nMañana seguimos."),
                     QStringLiteral("Precio acordado"));
    a.tags = {QStringLiteral("cliente"), QStringLiteral("Q3")};
    a.participants = {Participant{uuid(101), QStringLiteral("Ana Pérez"), QStringLiteral("ana@acme.cl"), QStringLiteral("ACME S.A.")}};
    a.summary = MeetingSummary{QStringLiteral("### Resumen\n- Cerrar contrato"), {QStringLiteral("Firmar")}, {}, {}, {}, Timestamp{1.25}, {}};
    a.transcriptSegments = std::vector<TranscriptSegment>{
        {uuid(201), TranscriptSpeaker::me, QStringLiteral("Hola, ¿cómo están?"), 0.0, 1.5, 0.9f},
        {uuid(202), TranscriptSpeaker::others, QStringLiteral("Straße \u00a0y ﬁnanzas 😀"), 1.5, -0.0, 1e-40f}};
    out.push_back(a);
    out.push_back(make(2, QStringLiteral("Demo ACME"), QStringLiteral("La cancio\u0301n decompuesta; Straße y STRASSE.\tTabulado")));
    out.push_back(make(3, QStringLiteral("alfa"), QStringLiteral("Ñuñoa, Valparaíso y Santiago: 40% del pipeline\u00a0next")));
    out.push_back(make(4, QStringLiteral("Llamada"), QString(), QStringLiteral("İstanbul ǅemal ﬁnanzas")));
    // Transcripts that are their segments' lines, with and without the speakers.
    for (const bool labelled : {true, false}) {
        Meeting lines = make(labelled ? 5 : 6, QStringLiteral("Transcrita"), QString());
        lines.transcriptSegments = std::vector<TranscriptSegment>{
            {uuid(labelled ? 203 : 205), TranscriptSpeaker::me, QStringLiteral("Empezamos con el presupuesto 😀"), 0.0, 2.0, 0.8f},
            {uuid(labelled ? 204 : 206), TranscriptSpeaker::others, QStringLiteral("De acuerdo, canción"), 2.0, 1.0, 0.7f}};
        lines.transcript = labelled ? QStringLiteral("[Yo] Empezamos con el presupuesto 😀\n[Otros] De acuerdo, canción")
                                    : QStringLiteral("Empezamos con el presupuesto 😀\nDe acuerdo, canción");
        out.push_back(lines);
    }
    // Enough meetings for the loader to read on several threads.
    for (int n = 10; n < 60; ++n)
        out.push_back(make(n, QStringLiteral("Reunión %1").arg(n),
                           QStringLiteral("palabra%1 común presupuesto ").repeated(40 + n).arg(n)));
    return out;
}

// The fixture and short sessions numbered 100 up to `end`: a library of some size.
std::vector<Meeting> fixtureWithSessions(int end)
{
    std::vector<Meeting> out = fixture();
    for (int n = 100; n < end; ++n)
        out.push_back(make(n, QStringLiteral("Sesión %1").arg(n), QStringLiteral("tema%1 acuerdo presupuesto").arg(n)));
    return out;
}

// Meetings with long transcripts of varied words, so that their cache takes some
// room; `distinct` limits how many different words they use (0: no limit).
std::vector<Meeting> longMeetings(int from, int count, int seed, int words = 1000, quint32 distinct = 0)
{
    std::vector<Meeting> out;
    for (int n = from; n < from + count; ++n) {
        QString text;
        quint32 x = quint32(n * 7919 + seed);
        for (int w = 0; w < words; ++w) {
            x = x * 1664525u + 1013904223u;
            text += QStringLiteral("p%1 ").arg(distinct ? (x >> 16) % distinct : x >> 16, 0, 36);
        }
        out.push_back(make(n, QStringLiteral("Larga %1").arg(n), text));
    }
    return out;
}

// Meetings whose texts are random characters from several scripts: their packed
// forms do not compress, so they are kept as they are.
std::vector<Meeting> incompressibleMeetings(int from, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Meeting> out;
    for (int n = from; n < from + count; ++n) {
        QString text;
        for (int c = 0, length = 200 + random.bounded(2000); c < length; ++c)
            text += QChar(char16_t(random.bounded(2) ? 0x21 + random.bounded(0x5E) : 0x400 + random.bounded(0x2000)));
        out.push_back(make(n, QStringLiteral("Ruido %1").arg(n), text));
    }
    return out;
}

// Where the cache's newest list of changes lies: its offset and size, as the header names them.
std::pair<qsizetype, qsizetype> newestList(const QByteArray& cache)
{
    quint64 offset = 0, size = 0;
    std::memcpy(&offset, cache.constData() + 40, 8);
    std::memcpy(&size, cache.constData() + 48, 8);
    return {qsizetype(offset), qsizetype(size)};
}

// Where the head of the record at `record` lies in the newest list (which holds every
// entry when the cache was written whole), or -1.
qsizetype headOfRecord(const QByteArray& cache, qsizetype record)
{
    const auto number = [&](qsizetype at) {
        quint32 n = 0;
        std::memcpy(&n, cache.constData() + at, sizeof(n));
        return qsizetype(n);
    };
    auto [at, size] = newestList(cache);
    const qsizetype end = at + size;
    at += 24 + 4;
    for (qsizetype words = number(at), k = (at += 4, 0); k < words; ++k)
        at += 4 + 2 * number(at);
    for (qsizetype entries = number(at), k = (at += 4, 0); k < entries && at < end; ++k) {
        at += 16;                 // the key's size and time
        at += 4 + 2 * number(at); // its folder's name
        qint64 offset = 0;
        std::memcpy(&offset, cache.constData() + at + 8, 8);
        at += 24;
        if (offset == record)
            return at + 4;
        at += 4 + number(at);
    }
    return -1;
}

const QStringList queries{"reunion", "canción", "ss", "strasse", "ñu", "acme", "precio acordado", "40%", "istanbul",
                          "fi", "presupuesto palabra2", "común presupuesto", "acuerdo, canción", "presupuest", "palabra17",
                          "común", "contrato", "zzz", "hola", "nueva"};

// Sets a file's times an hour back (or `seconds`), as a library's files are at a later launch.
void age(const QString& path, int seconds = 3600)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

// Its pages dropped from memory (as after a reboot): reading it goes to the disk.
void dropFromMemory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::fdatasync(fd), 0);
    QCOMPARE(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
}

struct stat fileStatus(const QString& path)
{
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

unsigned mode(const QString& path) { return fileStatus(path).st_mode & 0777; }

// Meeting 2's title in its file changed to another of the same length, in place.
void editInPlaceToTheSameSize(const QString& file)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf("Demo ACME");
    QVERIFY(at > 0);
    bytes.replace(at, 9, "Nueva ACM");
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(bytes), bytes.size());
}

struct Library {
    QTemporaryDir dir;
    QString cacheFolder; // the cache's folder, when not beside the library
    QString root() const { return dir.path() + QStringLiteral("/Meetings"); }
    QString cache() const
    {
        return (cacheFolder.isEmpty() ? dir.path() + QStringLiteral("/cache/Merivane") : cacheFolder)
            + QStringLiteral("/meetings.cache");
    }
    MeetingStore store() const { return MeetingStore(root()); }
    QString file(const Meeting& m) const { return root() + QLatin1Char('/') + m.directoryName + QStringLiteral("/meeting.json"); }

    void save(const Meeting& m) const
    {
        QVERIFY(store().save(m));
        age(file(m));
    }
    explicit Library(const std::vector<Meeting>& meetings)
    {
        for (const Meeting& m : meetings)
            save(m);
        // What no cache holds: an unreadable meeting, a folder without one, a link.
        QDir(root()).mkpath(QStringLiteral("broken"));
        QFile broken(root() + QStringLiteral("/broken/meeting.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ \"id\": ");
        broken.close();
        age(broken.fileName());
        QDir(root()).mkpath(QStringLiteral("empty"));
        QVERIFY(QFile::link(root() + QStringLiteral("/broken"), root() + QStringLiteral("/linked")));
    }
};

// What the loads of this test fill, as the model's index is filled at a launch.
MeetingIndex& loadIndex()
{
    static const auto kept = std::make_shared<MeetingIndex>();
    return *kept;
}

// A meeting read from its file, added to a cache as a launch adds it.
bool addAsRead(MeetingLoadCache::Writer& writer, const MeetingLoadCache::Key& key, const Meeting& meeting, QByteArrayView bytes)
{
    const LocalSearchIndex::MeetingWords words = LocalSearchIndex::foldedWords(loadIndex(), meeting, chile);
    return writer.add(key, meeting, words.searchTitle, words.searchWords, words.filterWords, words.filterWhere, bytes).has_value();
}

QStringList hits(const std::vector<Meeting>& meetings)
{
    QStringList out;
    for (const QString& q : queries) {
        out << QStringLiteral("? ") + q;
        for (const LocalSearchResult& r : LocalSearchEngine(loadIndex().shared_from_this(), chile, santiago).search(q, meetings, {}, {}, 1000))
            out << QStringLiteral("%1 %2 %3").arg(r.id, r.title).arg(r.score);
    }
    return out;
}

QList<QList<bool>> rows(const std::vector<Meeting>& meetings)
{
    QList<QList<bool>> out;
    for (const QString& q : queries + QStringList{"la canción", "pipeline\u00a0next", "común presupuesto palabra2"}) {
        const std::vector<bool> m = MeetingListFilter::matching(loadIndex(), meetings, MeetingListFilter::needle(loadIndex(), q));
        out.append(QList<bool>(m.begin(), m.end()));
    }
    return out;
}

void dropIndexes()
{
    loadIndex().clearSearchWords();
    MeetingListFilter::clearIndex(loadIndex());
}

QStringList unreadable(const MeetingStore::LoadResult& r)
{
    QStringList out;
    for (const auto& u : r.unreadable)
        out << u.directoryPath + QStringLiteral(": ") + u.error.description();
    return out;
}

// Bytes this process has read through read(2) and its kin so far (mapped pages not counted).
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// What a fresh parse of a library gives, and what fresh indexes answer about it.
struct FreshParse {
    std::optional<MeetingStore::LoadResult> loaded;
    QStringList hits;
    QList<QList<bool>> rows;
};

FreshParse freshParse(const Library& library)
{
    FreshParse out;
    auto fresh = library.store().loadAll();
    if (!fresh)
        return out;
    dropIndexes();
    for (const Meeting& m : fresh->meetings)
        LocalSearchIndex::indexMeeting(loadIndex(), m);
    out.hits = hits(fresh->meetings);
    out.rows = rows(fresh->meetings);
    out.loaded = std::move(*fresh);
    return out;
}

// A load through the cache, checked against a fresh parse and fresh indexes;
// the cache is then brought up to date. Returns how many came from the cache.
// `readByLoad`: what the load read (files, the cache through pread), before the cache is written.
// `reference`: the library's fresh parse, when the caller has it (its library's files
// unchanged since): many loads of one library are checked against one parse.
size_t loadAndCompare(const Library& library, qint64* readByLoad = nullptr, const FreshParse* reference = nullptr)
{
    FreshParse parsed;
    if (!reference)
        parsed = freshParse(library);
    const FreshParse& fresh = reference ? *reference : parsed;
    if (!fresh.loaded)
        return size_t(-1);

    dropIndexes();
    const qint64 readBefore = bytesReadSoFar();
    CachedMeetingLoad load = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache());
    if (readByLoad)
        *readByLoad = bytesReadSoFar() - readBefore;
    if (!load.loaded)
        return size_t(-1);
    // Every meeting read is in both indexes as the load hands it over, whether it came
    // from the cache, went into it or was read too soon after a change to be kept.
    for (const Meeting& m : load.loaded->meetings) {
        if (!loadIndex().searchWords().isCurrent(m) || !MeetingListFilter::isIndexed(loadIndex(), m)) {
            qWarning() << "the load left a meeting out of the indexes:" << m.title;
            return size_t(-1);
        }
    }
    const bool same = load.loaded->meetings == fresh.loaded->meetings && unreadable(*load.loaded) == unreadable(*fresh.loaded)
        && hits(load.loaded->meetings) == fresh.hits && rows(load.loaded->meetings) == fresh.rows;
    if (!same)
        qWarning() << "the cached load differs from a fresh parse";
    if (load.writeCache)
        load.writeCache();
    return same ? load.fromCache : size_t(-1);
}

// A real file system of `bytes` for the cache, mounted for the test (which needs
// the right to mount; without it, mounted is false and `error` says why).
struct SmallFileSystem {
    QTemporaryDir dir;
    bool mounted = false;
    QString error;
    QString path() const { return dir.path(); }
    QString filler() const { return dir.path() + QStringLiteral("/filler"); }

    explicit SmallFileSystem(qint64 bytes)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        mounted = ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          options.constData()) == 0;
        if (!mounted)
            error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH); // the cache's texts may still be mapped
    }
    // Filled up but for about `room` bytes.
    bool fill(qint64 room) const
    {
        QFile::remove(filler());
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'x');
        qint64 size = 0;
        for (ssize_t n = 1; n > 0;) {
            n = ::write(fd, block.constData(), size_t(block.size()));
            size += std::max<ssize_t>(n, 0);
        }
        const bool full = errno == ENOSPC && ::ftruncate(fd, std::max<qint64>(0, size - room)) == 0;
        ::close(fd);
        return full;
    }
    void makeRoom() const { QFile::remove(filler()); }
    bool setReadOnly(bool readOnly) const
    {
        return ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs",
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
};

} // namespace

class MeetingLoadCacheTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(chile); }

    void secondLoadComesFromTheCache()
    {
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        QCOMPARE(loadAndCompare(library), size_t(0));
        QCOMPARE(loadAndCompare(library), meetings.size());
        // The phrase filter's word pairs come with the meetings: none is noted from the texts again.
        dropIndexes();
        const CachedMeetingLoad load = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache());
        QVERIFY(load.loaded);
        const size_t kept = MeetingListFilter::indexBytes(loadIndex());
        MeetingListFilter::indexWordPairs(loadIndex(), load.loaded->meetings, 2);
        QCOMPARE(MeetingListFilter::indexBytes(loadIndex()), kept);
        // Private as the library: the folder and the file are the owner's alone.
        QCOMPARE(mode(library.cache()), 0600u);
        QCOMPARE(mode(QFileInfo(library.cache()).path()), 0700u);
        QCOMPARE(mode(MeetingIndexFile::pathBeside(library.cache())), 0600u);
        // Nothing was left beside them (the cache and its word indexes), and nothing in the library.
        QCOMPARE(QDir(QFileInfo(library.cache()).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QFileInfo(library.cache()).fileName(),
                              QFileInfo(MeetingIndexFile::pathBeside(library.cache())).fileName()}));
        QCOMPARE(QDir(library.root()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    // A folder whose name is not UTF-8 is kept in the cache under its bytes, and a
    // meeting copied into a second folder is listed once and told, from the cache as
    // from the files.
    void foreignNamesAndCopiesComeBackFromTheCache()
    {
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        const QByteArray raw = QFile::encodeName(library.root()) + "/Reuni\xF3n archivada";
        QVERIFY(::rename(QFile::encodeName(library.root() + QLatin1Char('/') + meetings[1].directoryName).constData(),
                         raw.constData()) == 0);
        const QString original = library.root() + QLatin1Char('/') + meetings[2].directoryName;
        QVERIFY(TestSupport::copyTree(original, original + QStringLiteral(" 2")));
        age(original + QStringLiteral(" 2/meeting.json"));
        const auto fresh = library.store().loadAll();
        QVERIFY(fresh);
        QCOMPARE(fresh->meetings.size(), meetings.size());
        QStringList copies;
        for (const auto& u : fresh->unreadable)
            if (u.error.kind() == StoreError::Kind::duplicateMeeting)
                copies << u.directoryPath;
        QCOMPARE(copies, QStringList{original + QStringLiteral(" 2")});
        QCOMPARE(loadAndCompare(library), size_t(0));
        QCOMPARE(loadAndCompare(library), meetings.size() + 1); // the copy's entry too
        QCOMPARE(loadAndCompare(library), meetings.size() + 1);
        // Listed from the cache before the folders are looked at: once.
        MeetingLoadProgress progress;
        std::vector<Meeting> listed;
        progress.listedFromCache = [&](std::vector<Meeting>&& m) { listed = std::move(m); };
        const CachedMeetingLoad load = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache(), &progress);
        QCOMPARE(listed.size(), meetings.size());
        QVERIFY(std::any_of(listed.begin(), listed.end(),
                            [&](const Meeting& m) { return m.directoryName == meetings[2].directoryName; }));
        QVERIFY(::rename(raw.constData(), QFile::encodeName(library.root() + QStringLiteral("/x")).constData()) == 0);
    }

    // Every field a meeting has comes back from the cache as its file gives it,
    // present or absent.
    void everyFieldComesBackFromTheCache()
    {
        std::vector<Meeting> meetings = fixture();
        meetings.push_back(Samples::meeting());
        Meeting few = Samples::meeting();
        few.id = uuid(90);
        few.directoryName = Meeting::defaultDirectoryName(few.id);
        few.summary->actionItems.front().owner.reset();
        few.summary->actionItems.front().dueDate.reset();
        few.salesAnalysis.reset();
        few.citavoSync.reset();
        few.endedAt.reset();
        few.isArchived = false;
        few.language = TranscriptionLanguage::spanishChile;
        few.status = Meeting::Status::failed;
        meetings.push_back(few);
        Library library(meetings);
        QCOMPARE(loadAndCompare(library), size_t(0));
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    void changesBetweenLaunchesAreSeen_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* c : {"edited", "edited in place, same size, time moved back", "replaced", "added", "deleted",
                              "made unreadable"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void changesBetweenLaunchesAreSeen()
    {
        QFETCH(QString, change);
        std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        loadAndCompare(library);
        QCOMPARE(loadAndCompare(library), meetings.size());

        size_t expected = meetings.size() - 1;
        const QString file = library.file(meetings[1]);
        if (change == QLatin1String("edited")) {
            meetings[1].title = QStringLiteral("Nueva canción");
            meetings[1].transcript = QStringLiteral("hola de nuevo");
            library.save(meetings[1]);
        } else if (change == QLatin1String("edited in place, same size, time moved back")) {
            // Another program's write of the same size, its time then set back to an
            // older one (as a copy of an older version does): not the time kept.
            editInPlaceToTheSameSize(file);
            age(file, 7200);
            dropFromMemory(file);
        } else if (change == QLatin1String("replaced")) {
            Meeting other = meetings[2];
            other.directoryName = meetings[1].directoryName;
            other.id = meetings[1].id;
            other.notes = QStringLiteral("otra versión del archivo");
            QTemporaryDir elsewhere;
            QVERIFY(MeetingStore(elsewhere.path()).save(other));
            QVERIFY(::rename(QFile::encodeName(elsewhere.path() + QLatin1Char('/') + other.directoryName + QStringLiteral("/meeting.json")).constData(),
                             QFile::encodeName(file).constData()) == 0);
            age(file);
        } else if (change == QLatin1String("added")) {
            meetings.push_back(make(99, QStringLiteral("Nueva reunión"), QStringLiteral("hola canción nueva")));
            library.save(meetings.back());
            expected = meetings.size() - 1;
        } else if (change == QLatin1String("deleted")) {
            QVERIFY(QDir(QFileInfo(file).path()).removeRecursively());
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[]");
            f.close();
            age(file);
        }
        QCOMPARE(loadAndCompare(library), expected);
        // The cache was brought up to date: the next launch parses nothing readable.
        const size_t readable = change == QLatin1String("deleted") || change == QLatin1String("made unreadable")
            ? meetings.size() - 1 : meetings.size();
        QCOMPARE(loadAndCompare(library), readable);
    }

    // The library as the cache holds it is told before any folder is looked at; each
    // is then checked: what changed, went or no longer reads is told again, the
    // unchanged are only counted, and a folder renamed or added is told as read.
    void listedFromTheCacheThenChecked()
    {
        std::vector<Meeting> meetings = fixtureWithSessions(40);
        meetings[4].status = Meeting::Status::recording; // an earlier run's, cut off
        Library library(meetings);
        loadAndCompare(library);
        QCOMPARE(loadAndCompare(library), meetings.size());
        const std::vector<Meeting> cached = meetings;

        meetings[1].title = QStringLiteral("Otro título");
        library.save(meetings[1]);
        QVERIFY(QDir(library.root() + QLatin1Char('/') + meetings[2].directoryName).removeRecursively());
        const QString renamedTo = meetings[3].directoryName + QStringLiteral(" (copia)");
        QVERIFY(QDir(library.root()).rename(meetings[3].directoryName, renamedTo));
        {
            QFile f(library.file(meetings[5]));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[]");
        }
        age(library.file(meetings[5]));
        const Meeting added = make(99, QStringLiteral("Nueva reunión"), QStringLiteral("hola"));
        library.save(added);

        std::mutex lock;
        std::vector<Meeting> listed;
        std::vector<QString> toldAsRead;
        size_t counted = 0;
        bool readBeforeListed = false;
        std::map<QString, std::optional<QString>> rereadByFolder; // folder: the title now, none when gone
        MeetingLoadProgress progress;
        progress.listedFromCache = [&](std::vector<Meeting>&& meetings) {
            std::lock_guard held(lock);
            readBeforeListed = counted > 0;
            listed = std::move(meetings);
        };
        progress.folderRead = [&](const Meeting* m) {
            std::lock_guard held(lock);
            ++counted;
            if (m)
                toldAsRead.push_back(m->directoryName);
        };
        bool toldTwice = false;
        progress.folderReread = [&](const Meeting& before, const Meeting* now) {
            std::lock_guard held(lock);
            toldTwice = toldTwice || rereadByFolder.contains(before.directoryName);
            rereadByFolder[before.directoryName] = now ? std::optional(now->title) : std::nullopt;
        };
        dropIndexes();
        CachedMeetingLoad load = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache(), &progress);
        QVERIFY(load.loaded);

        QVERIFY(!readBeforeListed);
        QVERIFY(!toldTwice);
        std::sort(listed.begin(), listed.end(), [](const Meeting& a, const Meeting& b) { return a.id < b.id; });
        std::vector<Meeting> expectedListed = cached;
        std::sort(expectedListed.begin(), expectedListed.end(), [](const Meeting& a, const Meeting& b) { return a.id < b.id; });
        QVERIFY(listed == expectedListed);
        const std::map<QString, std::optional<QString>> expectedReread{
            {cached[1].directoryName, meetings[1].title},
            {cached[2].directoryName, std::nullopt},
            {cached[3].directoryName, std::nullopt},
            {cached[4].directoryName, cached[4].title},
            {cached[5].directoryName, std::nullopt},
        };
        QCOMPARE(rereadByFolder, expectedReread);
        std::sort(toldAsRead.begin(), toldAsRead.end());
        std::vector<QString> expectedRead{added.directoryName, renamedTo};
        std::sort(expectedRead.begin(), expectedRead.end());
        QCOMPARE(toldAsRead, expectedRead);
        QCOMPARE(counted, size_t(QDir(library.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
        const auto fresh = library.store().loadAll();
        QVERIFY(fresh);
        QVERIFY(load.loaded->meetings == fresh->meetings);
        QCOMPARE(unreadable(*load.loaded), unreadable(*fresh));
    }

    // With the indexes stored, every meeting listed from the cache is searchable as
    // soon as the list is handed over, before any folder is looked at, with the answers
    // the load ends with. A meeting edited since is found by its new words and not by
    // its old ones once its folder is read; one whose folder is gone or no longer reads
    // is answered for no more.
    void listedMeetingsAreSearchableBeforeTheirFoldersAreChecked()
    {
        std::vector<Meeting> meetings = fixtureWithSessions(140);
        const size_t edited = 10, gone = 11, unreadableNow = 12, kept = 13;
        meetings[edited].notes = QStringLiteral("zanahoria");
        meetings[gone].notes = QStringLiteral("rabanito");
        meetings[unreadableNow].notes = QStringLiteral("pepino");
        meetings[kept].notes = QStringLiteral("alcachofa");
        Library library(meetings);
        loadAndCompare(library);
        QCOMPARE(loadAndCompare(library), meetings.size());
        QVERIFY(QFileInfo::exists(MeetingIndexFile::pathBeside(library.cache())));

        meetings[edited].notes = QStringLiteral("berenjena");
        library.save(meetings[edited]);
        QVERIFY(QDir(library.root() + QLatin1Char('/') + meetings[gone].directoryName).removeRecursively());
        {
            QFile f(library.file(meetings[unreadableNow]));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("{");
        }
        age(library.file(meetings[unreadableNow]));
        const FreshParse fresh = freshParse(library);
        QVERIFY(fresh.loaded);

        const QStringList words{"zanahoria", "berenjena", "rabanito", "pepino", "alcachofa", "palabra17"};
        const auto found = [&](const std::vector<Meeting>& among) {
            QList<QStringList> out;
            for (const QString& word : words) {
                const std::vector<bool> m = MeetingListFilter::matching(loadIndex(), among, MeetingListFilter::needle(loadIndex(), word));
                QStringList titles;
                for (size_t i = 0; i < among.size(); ++i)
                    if (m[i])
                        titles << among[i].title;
                titles.sort();
                out << titles;
            }
            return out;
        };
        const auto everyCurrent = [&](const std::vector<Meeting>& among) {
            return std::all_of(among.begin(), among.end(), [](const Meeting& m) {
                return loadIndex().searchWords().isCurrent(m) && MeetingListFilter::isIndexed(loadIndex(), m);
            });
        };
        std::vector<Meeting> listed;
        bool currentOnceListed = false;
        QList<QStringList> foundOnceListed;
        MeetingLoadProgress progress;
        progress.listedFromCache = [&](std::vector<Meeting>&& m) { listed = std::move(m); };
        progress.started = [&](size_t) { // after the list, before any folder is read
            currentOnceListed = !listed.empty() && everyCurrent(listed);
            foundOnceListed = found(listed);
        };
        dropIndexes();
        CachedMeetingLoad load = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache(), &progress);
        QVERIFY(load.loaded);
        QCOMPARE(listed.size(), meetings.size());
        QVERIFY(currentOnceListed);
        // As listed: the library the last launch left.
        const QString palabra17 = QStringLiteral("Reunión 17");
        QCOMPARE(foundOnceListed, (QList<QStringList>{{meetings[edited].title}, {}, {meetings[gone].title},
                                                      {meetings[unreadableNow].title}, {meetings[kept].title}, {palabra17}}));

        // Once read: the library as it is now, as a fresh parse answers it.
        QVERIFY(load.loaded->meetings == fresh.loaded->meetings);
        QVERIFY(everyCurrent(load.loaded->meetings));
        QCOMPARE(found(load.loaded->meetings),
                 (QList<QStringList>{{}, {meetings[edited].title}, {}, {}, {meetings[kept].title}, {palabra17}}));
        QCOMPARE(hits(load.loaded->meetings), fresh.hits);
        QCOMPARE(rows(load.loaded->meetings), fresh.rows);
        // The entries of the meetings no folder holds now are dead.
        for (const Meeting& m : listed)
            if (m.id == meetings[gone].id || m.id == meetings[unreadableNow].id)
                QVERIFY(!loadIndex().searchWords().isCurrent(m) && !loadIndex().filterWords().isCurrent(m));
        if (load.writeCache)
            load.writeCache();
    }

    // A change of a file's status alone (mode, owner, inode, change time) keeps its
    // entry: the launch reads no meeting file and leaves the cache as it was. A file
    // whose modification time moved is read: the same content keeps its entry under
    // the new time (appended once), and the launch after that has nothing to write.
    void metadataOnlyChangesKeepTheCache_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* c : {"permissions", "owner", "every file's permissions", "every file's permissions, not in memory",
                              "copied back with its times", "hard link"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void metadataOnlyChangesKeepTheCache()
    {
        QFETCH(QString, change);
        // Meeting files of some size: reading one shows plainly in what a launch reads.
        std::vector<Meeting> meetings = fixture();
        for (Meeting& m : longMeetings(100, 6, 3, 4000))
            meetings.push_back(std::move(m));
        const Meeting& changedOne = meetings[meetings.size() - 2];
        Library library(meetings);
        loadAndCompare(library);
        // Settled, its records checked once and noted: the launches below read none of them for the check.
        age(library.cache());
        QCOMPARE(loadAndCompare(library), meetings.size());
        qint64 unchangedRead = 0;
        QCOMPARE(loadAndCompare(library, &unchangedRead), meetings.size());
        const auto cacheBytes = [&] {
            QFile f(library.cache());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray cached = cacheBytes();
        const ino_t cacheInode = fileStatus(library.cache()).st_ino;

        const QString file = library.file(changedOne);
        const QByteArray path = QFile::encodeName(file);
        const qint64 fileSize = QFileInfo(file).size();
        QVERIFY2(fileSize > 16384, qPrintable(QString::number(fileSize)));
        const struct stat before = fileStatus(file);
        const auto statusChanged = [&] {
            const struct stat now = fileStatus(file);
            return now.st_ino != before.st_ino || now.st_ctim.tv_sec != before.st_ctim.tv_sec
                || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
        };
        qint64 changedFilesSize = fileSize;
        if (change == QLatin1String("permissions")) {
            QVERIFY(::chmod(path.constData(), 0640) == 0);
        } else if (change == QLatin1String("owner")) {
            if (::chown(path.constData(), before.st_uid + 1000, before.st_gid + 1000) != 0)
                QSKIP(qPrintable(QStringLiteral("chown: ") + QString::fromLocal8Bit(std::strerror(errno))));
        } else if (change.startsWith(QLatin1String("every file's permissions"))) {
            changedFilesSize = 0;
            for (const Meeting& m : meetings) {
                QVERIFY(::chmod(QFile::encodeName(library.file(m)).constData(), 0640) == 0);
                changedFilesSize += QFileInfo(library.file(m)).size();
                if (change.endsWith(QLatin1String("not in memory")))
                    dropFromMemory(library.file(m));
            }
        } else if (change == QLatin1String("copied back with its times")) {
            // As a restore from a backup does: another file, the same bytes and times.
            const QString copy = library.dir.path() + QStringLiteral("/copy.json");
            QVERIFY(QFile::copy(file, copy));
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0) == 0);
            QVERIFY(::rename(QFile::encodeName(copy).constData(), path.constData()) == 0);
        } else {
            const QByteArray link = QFile::encodeName(library.dir.path() + QStringLiteral("/link.json"));
            QVERIFY(::link(path.constData(), link.constData()) == 0);
        }
        // The change must show in the file's status (a change time on a later tick, or another inode).
        QTRY_VERIFY_WITH_TIMEOUT((statusChanged() || ::chmod(path.constData(), fileStatus(file).st_mode & 07777) != 0),
                                 10000);
        const auto key = MeetingLoadCache::keyOf(library.root(), changedOne.directoryName);
        QVERIFY(key && key->size == before.st_size
                && key->modifiedNs == qint64(before.st_mtim.tv_sec) * 1000000000 + before.st_mtim.tv_nsec);

        qint64 read = 0;
        QCOMPARE(loadAndCompare(library, &read), meetings.size());
        QVERIFY2(read < unchangedRead + fileSize / 2,
                 qPrintable(QStringLiteral("read %1 bytes, %2 with nothing changed; the changed files hold %3")
                                .arg(read).arg(unchangedRead).arg(changedFilesSize)));
        QCOMPARE(fileStatus(library.cache()).st_ino, cacheInode);
        QVERIFY2(cacheBytes() == cached, qPrintable(QStringLiteral("the cache went from %1 to %2 bytes")
                                                        .arg(cached.size()).arg(cacheBytes().size())));

        // The same measure, at the same threshold, sees a file read: its modification time
        // moved, so it is. (What else a launch reads varies by a few bytes.)
        age(file, 7200);
        QCOMPARE(loadAndCompare(library, &read), meetings.size());
        QVERIFY2(read >= unchangedRead + fileSize / 2,
                 qPrintable(QStringLiteral("read %1 bytes, %2 with nothing changed, the touched file holds %3")
                                .arg(read).arg(unchangedRead).arg(fileSize)));
        // Kept under its new time: the next launch takes it as it is and has nothing to write.
        const QByteArray written = cacheBytes();
        QVERIFY(written.size() > cached.size());
        QCOMPARE(loadAndCompare(library), meetings.size());
        QCOMPARE(cacheBytes(), written);
    }

    // A file edited in place to the same size, its modification time then set back to
    // the very one it had (which no program writing a file does by itself), keeps its
    // cached entry: the key is size and time alone, so that a change of status never
    // reads the library. Once its time moves, as any later write moves it, it is read.
    void editKeepingSizeAndTimeIsReadOnceItsTimeMoves()
    {
        std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        loadAndCompare(library);
        QCOMPARE(loadAndCompare(library), meetings.size());
        const QString file = library.file(meetings[1]);
        const struct stat before = fileStatus(file);
        editInPlaceToTheSameSize(file);
        const timespec kept[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), kept, 0) == 0);

        CachedMeetingLoad load = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache());
        QVERIFY(load.loaded);
        QCOMPARE(load.fromCache, meetings.size());
        const auto listed = std::find_if(load.loaded->meetings.begin(), load.loaded->meetings.end(),
                                         [&](const Meeting& m) { return m.id == meetings[1].id; });
        QVERIFY(listed != load.loaded->meetings.end());
        QCOMPARE(listed->title, meetings[1].title);

        timespec moved[2] = {before.st_atim, before.st_mtim};
        moved[1].tv_sec += 1;
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), moved, 0) == 0);
        meetings[1].title = QStringLiteral("Nueva ACM");
        QCOMPARE(loadAndCompare(library), meetings.size() - 1);
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    // A launch after one meeting changed appends its record and a short list of what
    // changed: the bytes already in the cache stay as they were, but for the header.
    void oneChangeAppendsLittle()
    {
        std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        loadAndCompare(library);
        QFile f(library.cache());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        const ino_t first = fileStatus(library.cache()).st_ino;

        meetings[20].title = QStringLiteral("Reunión cambiada");
        library.save(meetings[20]);
        QCOMPARE(loadAndCompare(library), meetings.size() - 1);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        f.close();
        QCOMPARE(fileStatus(library.cache()).st_ino, first);
        QVERIFY(after.size() > before.size());
        QCOMPARE(after.mid(128, before.size() - 128), before.mid(128));
        // The new record (a short transcript, compressed) and the list, not a copy of the rest.
        QVERIFY2(after.size() - before.size() < before.size() / 8,
                 qPrintable(QStringLiteral("%1 bytes appended to %2").arg(after.size() - before.size()).arg(before.size())));
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    // Launch after launch with one change each: the lists of changes and the unused
    // records do not pile up; the file is written whole again once most of it is unused.
    void manyChangesAreCompacted()
    {
        std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        loadAndCompare(library);
        const ino_t first = fileStatus(library.cache()).st_ino;
        const qint64 firstSize = fileStatus(library.cache()).st_size;
        bool rewritten = false;
        for (int round = 0; round < 70; ++round) {
            Meeting& m = meetings[size_t(7 + round % 45)];
            m.notes = QStringLiteral("cambio %1").arg(round);
            library.save(m);
            QCOMPARE(loadAndCompare(library), meetings.size() - 1);
            rewritten = rewritten || fileStatus(library.cache()).st_ino != first;
            const qint64 size = fileStatus(library.cache()).st_size;
            QVERIFY2(size < 3 * firstSize, qPrintable(QString::number(size)));
        }
        QVERIFY(rewritten);
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    // Launch after launch with only a file's modification time changed: each appends a
    // short list of changes, and the chain of lists a launch reads stays short.
    void longChainsOfChanges()
    {
        // Records larger than the lists of changes that name them, as a real library's
        // are: the fixture's own are about as small, which would make a list written
        // whole again (every word with it) most of the file.
        std::vector<Meeting> meetings = fixture();
        for (Meeting& m : longMeetings(100, 10, 1, 5000, 200))
            meetings.push_back(std::move(m));
        Library library(meetings);
        loadAndCompare(library);
        const ino_t first = fileStatus(library.cache()).st_ino;
        for (int round = 0; round < 40; ++round) {
            const auto before = MeetingLoadCache::keyOf(library.root(), meetings[3].directoryName);
            QVERIFY(before);
            age(library.file(meetings[3]), 3601 + round);
            QVERIFY(!(*MeetingLoadCache::keyOf(library.root(), meetings[3].directoryName) == *before));
            QCOMPARE(loadAndCompare(library), meetings.size());
        }
        QCOMPARE(fileStatus(library.cache()).st_ino, first); // never written whole: little of it went unused
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    // Texts taken from the cache are read from its file where they lie: they stay
    // whole while later launches append to the file, write it anew and remove it.
    void textsOutliveTheirCacheFile()
    {
        std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        loadAndCompare(library);
        const CachedMeetingLoad kept = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache());
        QVERIFY(kept.loaded);
        QCOMPARE(kept.fromCache, meetings.size());
        const ino_t first = fileStatus(library.cache()).st_ino;
        for (int round = 0; fileStatus(library.cache()).st_ino == first && round < 60; ++round) {
            Meeting& m = meetings[size_t(7 + round % 45)];
            m.notes = QStringLiteral("cambio %1").arg(round);
            library.save(m);
            QCOMPARE(loadAndCompare(library), meetings.size() - 1);
        }
        QVERIFY(fileStatus(library.cache()).st_ino != first); // written anew at least once
        QVERIFY(QFile::remove(library.cache()));
        dropIndexes();
        const auto fresh = library.store().loadAll();
        QVERIFY(fresh);
        QCOMPARE(kept.loaded->meetings.size(), fresh->meetings.size());
        for (size_t i = 0; i < fresh->meetings.size(); ++i) {
            QCOMPARE(kept.loaded->meetings[i].transcript.toString(), fresh->meetings[i].transcript.toString());
            QCOMPARE(kept.loaded->meetings[i].transcriptSegments, fresh->meetings[i].transcriptSegments);
        }
    }

    // A first launch leaves the long texts of the meetings it read where it wrote them
    // in the cache: they stay whole after the cache file is written anew or removed,
    // and edits and saves made afterwards write them as they were read.
    void textsReadBeforeTheCacheWasWrittenOutliveIt()
    {
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        dropIndexes();
        std::vector<Meeting> kept;
        {
            CachedMeetingLoad first = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache());
            QVERIFY(first.loaded);
            QCOMPARE(first.fromCache, size_t(0));
            QVERIFY(first.writeCache);
            first.writeCache();
            kept = first.loaded->meetings;
        }
        QVERIFY(QFile::remove(library.cache()));
        QCOMPARE(loadAndCompare(library), size_t(0)); // written anew
        QCOMPARE(loadAndCompare(library), meetings.size());
        QVERIFY(QFile::remove(library.cache()));

        const auto original = [&](const Meeting& m) {
            return *std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& o) { return o.id == m.id; });
        };
        for (const Meeting& m : kept) {
            QCOMPARE(m, original(m));
            QCOMPARE(m.transcript.toString(), original(m).transcript.toString());
            QCOMPARE(m.transcriptSegments.toVector(), original(m).transcriptSegments.toVector());
            Meeting after = m;
            after.title += QStringLiteral(" (editada)");
            QVERIFY(library.store().saveEdit(m, after));
            Meeting saved = after;
            saved.notes += QStringLiteral(" y guardada");
            QVERIFY(library.store().save(saved));
        }
        const auto reread = library.store().loadAll();
        QVERIFY(reread);
        QCOMPARE(reread->meetings.size(), meetings.size());
        for (const Meeting& m : reread->meetings) {
            QVERIFY(m.title.endsWith(QStringLiteral(" (editada)")));
            QCOMPARE(m.transcript.toString(), original(m).transcript.toString());
            QCOMPARE(m.transcriptSegments.toVector(), original(m).transcriptSegments.toVector());
        }
    }

    void damagedCacheIsRebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        for (const char* d : {"empty", "header cut", "half", "last byte gone", "garbage", "another format",
                              "a record's byte", "a segment's text byte", "a word list's byte", "a record's search words",
                              "directory's byte", "a head's byte", "list cut"})
            QTest::newRow(d) << QString::fromLatin1(d);
    }
    // A library large enough that the files' keys are looked up on threads of their
    // own, ahead of those that check them: after some meetings changed and one went,
    // the load is still a fresh parse, and each meeting left as it was comes from the cache.
    void keysLookedUpAheadMatchAFreshParse()
    {
        std::vector<Meeting> meetings = fixtureWithSessions(1200);
        Library library(meetings);
        const FreshParse fresh = freshParse(library);
        QVERIFY(fresh.loaded);
        QCOMPARE(loadAndCompare(library, nullptr, &fresh), size_t(0));
        QCOMPARE(loadAndCompare(library, nullptr, &fresh), meetings.size());
        for (const size_t i : {size_t(5), size_t(700), meetings.size() - 1}) {
            meetings[i].notes = QStringLiteral("cambio %1").arg(i);
            library.save(meetings[i]);
        }
        QVERIFY(QDir(library.root() + QLatin1Char('/') + meetings[300].directoryName).removeRecursively());
        QCOMPARE(loadAndCompare(library), meetings.size() - 4);
    }

    void askedWhileTheCachedWordsAreIndexed()
    {
        // Enough meetings that the indexing lets those who ask in between them.
        std::vector<Meeting> meetings = fixtureWithSessions(400);
        Library library(meetings);
        QCOMPARE(loadAndCompare(library), size_t(0));

        // Once every folder is told, the meetings told are asked about, over and over,
        // while the load fills the indexes with their words.
        dropIndexes();
        std::mutex lock;
        std::condition_variable told;
        std::vector<Meeting> listed;
        bool checked = false;
        MeetingLoadProgress progress;
        progress.folderRead = [&](const Meeting* m) {
            std::lock_guard held(lock);
            if (m)
                listed.push_back(*m); // shares its texts, as the list's copy does
        };
        progress.foldersChecked = [&] {
            {
                std::lock_guard held(lock);
                checked = true;
            }
            told.notify_all();
        };
        std::atomic<bool> done{false};
        std::optional<CachedMeetingLoad> load;
        std::thread loading([&] {
            load.emplace(loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache(), &progress));
            done = true;
        });
        {
            std::unique_lock held(lock);
            told.wait(held, [&] { return checked; });
        }
        std::vector<const Meeting*> asked;
        for (const Meeting& m : listed)
            asked.push_back(&m);
        // Indexing only adds: what was found indexed stays indexed.
        std::vector<bool> searchBefore(asked.size()), filterBefore(asked.size());
        bool grew = true;
        do {
            const std::vector<bool> search = loadIndex().searchWords().current(asked);
            const std::vector<bool> filter = loadIndex().filterWords().current(asked);
            for (size_t i = 0; i < asked.size(); ++i)
                grew = grew && (search[i] || !searchBefore[i]) && (filter[i] || !filterBefore[i]);
            searchBefore = search;
            filterBefore = filter;
        } while (!done);
        loading.join();
        QVERIFY(grew);
        QVERIFY(load && load->loaded);
        QCOMPARE(load->fromCache, meetings.size());
        QCOMPARE(loadIndex().searchWords().current(asked), std::vector<bool>(asked.size(), true));
        QCOMPARE(loadIndex().filterWords().current(asked), std::vector<bool>(asked.size(), true));
        // The indexes answer as for a fresh parse.
        const auto fresh = library.store().loadAll();
        QVERIFY(fresh);
        QVERIFY(load->loaded->meetings == fresh->meetings);
        const QStringList cachedHits = hits(load->loaded->meetings);
        const auto cachedRows = rows(load->loaded->meetings);
        dropIndexes();
        QCOMPARE(cachedHits, hits(fresh->meetings));
        QCOMPARE(cachedRows, rows(fresh->meetings));
    }

    void damagedCacheIsRebuilt()
    {
        QFETCH(QString, damage);
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        // Only the cache is damaged: one fresh parse serves every load.
        const FreshParse fresh = freshParse(library);
        QVERIFY(fresh.loaded);
        loadAndCompare(library, nullptr, &fresh);
        QFile f(library.cache());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        QVERIFY(bytes.size() > 4096);
        size_t expected = 0;
        if (damage == QLatin1String("empty"))
            bytes.clear();
        else if (damage == QLatin1String("header cut"))
            bytes.truncate(100);
        else if (damage == QLatin1String("half"))
            bytes.truncate(bytes.size() / 2);
        else if (damage == QLatin1String("last byte gone"))
            bytes.chop(1);
        else if (damage == QLatin1String("garbage"))
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919) >> 3);
        else if (damage == QLatin1String("another format"))
            bytes[8] = char(bytes[8] + 1);
        else if (damage == QLatin1String("a record's byte")) {
            // Inside the first record's meeting text: only that meeting is read again.
            bytes[128 + 40] = char(bytes[128 + 40] ^ 0x20);
            expected = meetings.size() - 1;
        } else if (damage == QLatin1String("a segment's text byte")) {
            // Inside a packed segment, which a launch takes without unpacking: the
            // record's checksum sends that meeting back to its file.
            const qsizetype at = bytes.indexOf("Hola, ");
            QVERIFY(at > 0);
            bytes[at + 2] = 'L';
            expected = meetings.size() - 1;
        } else if (damage == QLatin1String("a word list's byte")) {
            const QString word = QStringLiteral("palabra");
            const qsizetype at = bytes.indexOf(QByteArray(reinterpret_cast<const char*>(word.constData()), word.size() * 2));
            QVERIFY(at > 0); // in the list of words: every entry depends on it
            bytes[at] = 'P';
        } else if (damage == QLatin1String("a record's search words")) {
            // The first record's search words, past its texts (its head in the list says
            // where): only its meeting is read again.
            const auto number = [&](qsizetype at) {
                quint32 n = 0;
                std::memcpy(&n, bytes.constData() + at, sizeof(n));
                return qsizetype(n);
            };
            const qsizetype head = headOfRecord(bytes, 128);
            QVERIFY(head > 0);
            qsizetype at = head + 4 + number(head); // past the meeting
            at += 4 + 2 * number(at);                // and its folded title
            const qsizetype texts = number(at) + number(at + 4) + number(at + 8), searchSize = number(at + 20);
            QVERIFY(searchSize > 0 && 128 + texts + searchSize <= newestList(bytes).first);
            const qsizetype last = 128 + texts + searchSize - 1;
            bytes[last] = char(bytes[last] ^ 1);
            expected = meetings.size() - 1;
            // The words are read from the cache only where the stored indexes lack them.
            QVERIFY(QFile::remove(MeetingIndexFile::pathBeside(library.cache())));
        } else if (damage == QLatin1String("a head's byte")) {
            // In the list, among the heads a launch lists the meetings from: the list's
            // checksum rejects it, and the cache is made anew.
            const qsizetype head = headOfRecord(bytes, 128);
            QVERIFY(head > 0);
            bytes[head + 8] = char(bytes[head + 8] ^ 0x10);
        } else if (damage == QLatin1String("list cut")) {
            const auto [at, size] = newestList(bytes);
            bytes.truncate(at + size / 2);
        } else {
            bytes[bytes.size() - 30] = char(bytes[bytes.size() - 30] ^ 1);
        }
        f.resize(0);
        f.write(bytes);
        f.close();
        QCOMPARE(loadAndCompare(library, nullptr, &fresh), expected);
        QCOMPARE(loadAndCompare(library, nullptr, &fresh), meetings.size());
    }

    // Random damage anywhere in the file (bytes flipped, runs overwritten with random
    // bytes, cut, or bytes put in), and files of random bytes alone: every launch gives
    // what a fresh parse gives, and the cache it leaves reads back equal.
    void randomDamageIsRejectedOrReadBackEqual()
    {
        std::vector<Meeting> meetings = fixture();
        for (Meeting& m : longMeetings(100, 4, 5, 800))
            meetings.push_back(std::move(m));
        Library library(meetings);
        // Only the cache is damaged: the library's files, and so their fresh parse, stay as they are.
        const FreshParse fresh = freshParse(library);
        QVERIFY(fresh.loaded);
        loadAndCompare(library, nullptr, &fresh);
        QFile f(library.cache());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        QVERIFY(whole.size() > 4096);
        const auto randomBytes = [](QRandomGenerator& random, qsizetype n) {
            QByteArray out(n, Qt::Uninitialized);
            for (qsizetype i = 0; i < n; ++i)
                out[i] = char(random.bounded(256));
            return out;
        };
        for (quint32 seed = 1; seed <= 48; ++seed) {
            QRandomGenerator random(seed);
            QByteArray bytes = whole;
            QString what;
            switch (seed % 6) {
            case 0:
                for (int k = 0, n = 1 + random.bounded(8); k < n; ++k) {
                    const qsizetype at = random.bounded(bytes.size());
                    bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
                    what += QStringLiteral(" flip@%1").arg(at);
                }
                break;
            case 1: {
                const qsizetype at = random.bounded(bytes.size());
                const qsizetype n = std::min<qsizetype>(1 + random.bounded(512), bytes.size() - at);
                bytes.replace(at, n, randomBytes(random, n));
                what = QStringLiteral("random run of %1 @%2").arg(n).arg(at);
                break;
            }
            case 2: {
                const qsizetype at = random.bounded(bytes.size());
                bytes.truncate(at);
                what = QStringLiteral("cut @%1").arg(at);
                break;
            }
            case 3: {
                const qsizetype at = random.bounded(bytes.size());
                bytes.insert(at, randomBytes(random, 1 + random.bounded(64)));
                what = QStringLiteral("bytes put in @%1").arg(at);
                break;
            }
            case 4: {
                // Damage past the header only: the header still names the lists.
                const qsizetype at = 128 + random.bounded(bytes.size() - 128);
                bytes[at] = char(random.bounded(256));
                what = QStringLiteral("byte @%1").arg(at);
                break;
            }
            default:
                bytes = randomBytes(random, random.bounded(2) ? 128 : whole.size());
                what = QStringLiteral("random file of %1 bytes").arg(bytes.size());
                break;
            }
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
            f.close();
            QVERIFY2(loadAndCompare(library, nullptr, &fresh) != size_t(-1), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(what)));
            // What it left (mended, rebuilt or as it was) reads back whole.
            QVERIFY2(loadAndCompare(library, nullptr, &fresh) == meetings.size(),
                     qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(what)));
            QVERIFY(QFile::remove(library.cache()));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(whole), whole.size());
            f.close();
        }
    }

    // The list a launch reads every meeting's head from, damaged at random (bytes
    // flipped, runs overwritten, cut, bytes put in), over meetings whose texts do not
    // compress: the whole cache is refused, the launch gives what a fresh parse gives,
    // and the cache it writes anew lists every meeting.
    void randomDamageToTheListIsRejected()
    {
        std::vector<Meeting> meetings = fixture();
        for (Meeting& m : incompressibleMeetings(100, 40, 11))
            meetings.push_back(std::move(m));
        Library library(meetings);
        const FreshParse fresh = freshParse(library);
        QVERIFY(fresh.loaded);
        QCOMPARE(loadAndCompare(library, nullptr, &fresh), size_t(0));
        QFile f(library.cache());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        const auto [listAt, listSize] = newestList(whole);
        QVERIFY2(listAt >= 128 && listSize > 1024 && listAt + listSize == whole.size(),
                 qPrintable(QStringLiteral("list of %1 bytes at %2 in %3").arg(listSize).arg(listAt).arg(whole.size())));
        for (quint32 seed = 1; seed <= 24; ++seed) {
            QRandomGenerator random(seed);
            QByteArray bytes = whole;
            const qsizetype at = listAt + random.bounded(listSize);
            QString what;
            switch (seed % 4) {
            case 0:
                bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
                what = QStringLiteral("flip@%1").arg(at);
                break;
            case 1: {
                const qsizetype n = std::min<qsizetype>(1 + random.bounded(256), bytes.size() - at);
                for (qsizetype i = 0; i < n; ++i)
                    bytes[at + i] = char(bytes[at + i] ^ (1 + random.bounded(255)));
                what = QStringLiteral("run of %1 @%2").arg(n).arg(at);
                break;
            }
            case 2:
                bytes.truncate(at);
                what = QStringLiteral("cut @%1").arg(at);
                break;
            default:
                bytes.insert(at, QByteArray(1 + random.bounded(32), char(random.bounded(256))));
                what = QStringLiteral("bytes put in @%1").arg(at);
                break;
            }
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
            f.close();
            const QString context = QStringLiteral("seed %1: %2").arg(seed).arg(what);
            QVERIFY2(loadAndCompare(library, nullptr, &fresh) == 0, qPrintable(context));
            QVERIFY2(loadAndCompare(library, nullptr, &fresh) == meetings.size(), qPrintable(context));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(whole), whole.size());
            f.close();
        }
    }

    // A launch lists cached meetings on their heads (in the cache's list); their texts are checked
    // after that, and a meeting whose texts were damaged is read from its file, told
    // to the one listening with the meeting listed before, and written to the cache anew.
    void damagedTextsAreReadAgainAfterListing_data()
    {
        QTest::addColumn<QByteArray>("inside");
        QTest::addColumn<int>("meeting");
        QTest::newRow("a segment's text") << QByteArray("Hola, ") << 1;
        QTest::newRow("a transcript kept as text") << QByteArray("pipeline") << 3;
        // A transcript kept as its segments' lines has no bytes of its own: one of its
        // segments' identifiers (meetings 5 and 6 have the same texts).
        QTest::newRow("the segments of a transcript kept as lines") << uuid(203).toRfc4122() << 5;
        // Kept beside the texts, under their checksum (found below: empty here).
        QTest::newRow("the phrase filter's word pairs") << QByteArray() << 3;
    }
    void damagedTextsAreReadAgainAfterListing()
    {
        QFETCH(QByteArray, inside);
        QFETCH(int, meeting);
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        QCOMPARE(loadAndCompare(library), size_t(0));
        if (inside.isEmpty()) {
            const auto read = library.store().loadAll();
            QVERIFY(read);
            for (const Meeting& m : read->meetings)
                if (m.id == uuid(meeting))
                    inside = MeetingListFilter::wordPairsForm(loadIndex(), m);
            QVERIFY(inside.size() > 16);
        }
        QFile f(library.cache());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf(inside);
        QVERIFY(at > 0);
        bytes[at + 1] = char(bytes[at + 1] ^ 0x01);
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();

        std::mutex lock;
        std::vector<QUuid> told;
        std::vector<std::pair<Meeting, Meeting>> reread;
        bool checked = false, rereadBeforeChecked = false;
        MeetingLoadProgress progress;
        progress.folderRead = [&](const Meeting* m) {
            std::lock_guard held(lock);
            if (m)
                told.push_back(m->id);
        };
        progress.foldersChecked = [&] { checked = true; };
        bool rereadGone = false;
        progress.folderReread = [&](const Meeting& listed, const Meeting* good) {
            rereadBeforeChecked = rereadBeforeChecked || !checked;
            rereadGone = rereadGone || !good;
            if (good)
                reread.emplace_back(listed, *good);
        };
        dropIndexes();
        CachedMeetingLoad load = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache(), &progress);
        QVERIFY(load.loaded);
        QCOMPARE(told.size(), meetings.size());
        QVERIFY(!rereadBeforeChecked);
        QVERIFY(!rereadGone);
        QCOMPARE(reread.size(), size_t(1));
        QCOMPARE(reread[0].first.id, uuid(meeting));
        const auto fresh = library.store().loadAll();
        QVERIFY(fresh);
        const auto it = std::find_if(fresh->meetings.begin(), fresh->meetings.end(),
                                     [&](const Meeting& m) { return m.id == uuid(meeting); });
        QVERIFY(it != fresh->meetings.end());
        QCOMPARE(reread[0].second, *it);
        QVERIFY(load.loaded->meetings == fresh->meetings);
        QCOMPARE(load.fromCache, meetings.size() - 1);
        QCOMPARE(hits(load.loaded->meetings), [&] {
            dropIndexes();
            return hits(fresh->meetings);
        }());
        QVERIFY(load.writeCache);
        load.writeCache();
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    // A check that found every record intact is noted beside the cache: a launch that
    // finds the file as it was does not read its records again. A text damaged with
    // the file's times kept (as the disk itself may) then reads as unreadable, never as
    // other text; any write that moves the file's times has it checked again.
    void checkedCacheIsNotReadAgainUntilItChanges()
    {
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        QCOMPARE(loadAndCompare(library), size_t(0));
        const QString note = MeetingLoadCache::checkedNotePath(library.cache());
        // A cache written this instant may change again within its times' resolution: not noted.
        QCOMPARE(loadAndCompare(library), meetings.size());
        QVERIFY(!QFile::exists(note));
        age(library.cache());
        QCOMPARE(loadAndCompare(library), meetings.size());
        QVERIFY(QFile::exists(note));

        QFile f(library.cache());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf(QByteArray("pipeline")); // meeting 3's transcript, kept as text
        QVERIFY(at > 0);
        struct stat before{};
        QVERIFY(::fstat(f.handle(), &before) == 0);
        bytes[at + 1] = char(bytes[at + 1] ^ 0x01);
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        const timespec kept[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(library.cache()).constData(), kept, 0) == 0);

        dropIndexes();
        CachedMeetingLoad unchecked = loadMeetingsWithCache(library.store(), loadIndex(), nullptr, library.cache());
        QVERIFY(unchecked.loaded);
        QCOMPARE(unchecked.fromCache, meetings.size());
        const auto damaged = std::find_if(unchecked.loaded->meetings.begin(), unchecked.loaded->meetings.end(),
                                          [](const Meeting& m) { return m.id == uuid(3); });
        QVERIFY(damaged != unchecked.loaded->meetings.end());
        QVERIFY(!damaged->transcript.read());
        QVERIFY(!unchecked.writeCache);

        // Its times moved (any write moves them): checked again, the damaged meeting read from its file.
        age(library.cache(), 1800);
        QCOMPARE(loadAndCompare(library), meetings.size() - 1);
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    // Packed texts from outside come back equal, or not at all when cut or altered.
    void packedFormsFromOutside()
    {
        const Meeting m = fixture().front();
        const CompactText long_(QStringLiteral("presupuesto común ").repeated(200) + QStringLiteral("😀 \u00a0fin"));
        for (const CompactText& text : {m.transcript, long_, CompactText(QStringLiteral("corto")), CompactText()}) {
            const QByteArray packed = text.packedForm();
            QCOMPARE(CompactText::fromPackedForm(packed), std::optional<CompactText>(text));
            for (qsizetype cut = 0; cut < packed.size(); ++cut)
                QVERIFY(!CompactText::fromPackedForm(QByteArrayView(packed).first(cut)));
            for (qsizetype at = 0; at < packed.size(); ++at) {
                QByteArray altered = packed;
                altered[at] = char(altered[at] ^ 0x5A);
                if (const auto back = CompactText::fromPackedForm(altered))
                    QCOMPARE(back->toString().size(), back->size()); // whatever it says, it reads back whole
            }
        }
        // A transcript kept as its segments' lines comes back only beside segments that make it.
        for (const Meeting& lines : fixture()) {
            if (lines.title != QLatin1String("Transcrita"))
                continue;
            const std::vector<TranscriptSegment> parts = lines.transcriptSegments;
            const CompactSegments packedParts(parts);
            const CompactText text = CompactText::linesOf(lines.transcript, parts, packedParts);
            QCOMPARE(text.heldBytes(), 0); // really kept as the lines
            const auto back = CompactText::fromPackedForms(text.packedForm(), packedParts.packedForm());
            QVERIFY(back);
            QCOMPARE(back->first.toString(), lines.transcript.toString());
            QCOMPARE(back->second, packedParts);
            QVERIFY(!CompactText::fromPackedForm(text.packedForm()));
            std::vector<TranscriptSegment> other = parts;
            other.back().text += QLatin1Char('!');
            QVERIFY(!CompactText::fromPackedForms(text.packedForm(), CompactSegments(other).packedForm()));
            other.pop_back();
            QVERIFY(!CompactText::fromPackedForms(text.packedForm(), CompactSegments(other).packedForm()));
        }
        const QByteArray segments = m.transcriptSegments.packedForm();
        QCOMPARE(CompactSegments::fromPackedForm(segments), std::optional<CompactSegments>(m.transcriptSegments));
        for (qsizetype cut = 0; cut < segments.size(); ++cut)
            QVERIFY(!CompactSegments::fromPackedForm(QByteArrayView(segments).first(cut)));
        for (qsizetype at = 0; at < segments.size(); ++at) {
            QByteArray altered = segments;
            altered[at] = char(altered[at] ^ 0x5A);
            if (const auto back = CompactSegments::fromPackedForm(altered))
                QCOMPARE(back->toVector().size(), back->size());
        }
    }

    // Packed texts taken on a checksum alone are read without ever leaving their
    // bytes, whatever was altered in them after the checksum was taken.
    void sealedPackedFormsReadWithinTheirBytes()
    {
        std::vector<std::pair<QByteArray, QByteArray>> forms;
        for (const Meeting& m : fixture())
            if (m.title == QLatin1String("Transcrita") || m.id == uuid(1))
                forms.emplace_back(m.transcript.packedForm(), m.transcriptSegments.packedForm());
        std::vector<TranscriptSegment> many;
        for (int n = 0; n < 60; ++n)
            many.push_back({uuid(300 + n), n % 3 ? TranscriptSpeaker::me : TranscriptSpeaker::others,
                            QStringLiteral("segmento %1 con precio y canción").arg(n), n * 1.0, 1.0, 0.5f});
        const CompactSegments packedMany(many);
        const auto lines = [](const std::vector<TranscriptSegment>& segments) {
            QStringList lines;
            for (const TranscriptSegment& s : segments)
                lines << QStringLiteral("[%1] %2").arg(s.speaker == TranscriptSpeaker::me ? "Yo" : "Otros", s.text);
            return lines.join(QLatin1Char('\n'));
        };
        forms.emplace_back(CompactText::linesOf(lines(many), many, packedMany).packedForm(), packedMany.packedForm());
        forms.emplace_back(CompactText(QStringLiteral("presupuesto común ").repeated(200)).packedForm(),
                           CompactSegments().packedForm());
        // Long enough for its texts to be packed in several groups, read one at a time.
        std::vector<TranscriptSegment> longer;
        for (int n = 0; n < 250; ++n)
            longer.push_back({uuid(400 + n), n % 4 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                              QStringLiteral("punto %1: la entrega %2 queda para el día %3 según acordamos")
                                  .arg(n)
                                  .arg(n * 7919 % 1000)
                                  .arg(n % 28 + 1),
                              n * 2.5, 2.0, 0.75f});
        const CompactSegments packedLonger(longer);
        const CompactText longerText = CompactText::linesOf(lines(longer), longer, packedLonger);
        forms.emplace_back(longerText.packedForm(), packedLonger.packedForm());
        qsizetype groups = 0;
        longerText.readPieces([&](qsizetype k, QByteArrayView) { return (groups = k + 1) < 0; },
                              [](qsizetype, QStringView) { return false; }, [](qsizetype) { return true; });
        QVERIFY(groups >= 3);

        const auto readAll = [](const std::pair<CompactText, CompactSegments>& back) {
            qsizetype n = back.first.toString().size() + qsizetype(back.second.toVector().size());
            back.first.readPieces([&](QStringView piece) {
                n += piece.size();
                return false;
            });
            back.first.readPieces([&](QByteArrayView piece) { return (n += piece.size()) < 0; },
                                  [&](QStringView piece) { return (n += piece.size()) < 0; });
            // Only some groups of texts unpacked, as a phrase's word pairs ask.
            back.first.readPieces([&](qsizetype, QByteArrayView piece) { return (n += piece.size()) < 0; },
                                  [&](qsizetype, QStringView piece) { return (n += piece.size()) < 0; },
                                  [](qsizetype k) { return k % 2 == 1; });
            return n;
        };
        for (const auto& [text, segments] : forms) {
            const auto whole = CompactText::fromSealedPackedForms(text, segments);
            QVERIFY(whole);
            const auto checked = CompactText::fromPackedForms(text, segments);
            QVERIFY(checked);
            QCOMPARE(whole->first.toString(), checked->first.toString());
            QCOMPARE(whole->second.toVector(), checked->second.toVector());
            // From the first bytes kept apart (a cache's list), not reading the forms.
            const auto fromHeads = CompactText::fromSealedHeads(CompactText::sealedHeads(text, segments), text, segments);
            QVERIFY(fromHeads);
            QCOMPARE(fromHeads->first.toString(), checked->first.toString());
            QCOMPARE(fromHeads->second.toVector(), checked->second.toVector());
            for (int which = 0; which < 2; ++which) {
                const QByteArray& form = which ? segments : text;
                for (qsizetype at = 0; at < form.size(); ++at) {
                    for (const bool cut : {false, true}) {
                        QByteArray altered = cut ? form.first(at) : form;
                        if (!cut)
                            altered[at] = char(altered[at] ^ 0x5A);
                        const auto back = which ? CompactText::fromSealedPackedForms(text, altered)
                                                : CompactText::fromSealedPackedForms(altered, segments);
                        if (back)
                            QVERIFY(readAll(*back) >= 0);
                        // Taken from the forms' first bytes alone, as a launch lists them.
                        const auto headersOnly = CompactText::SealedCheck::headersOnly;
                        const auto listed = which ? CompactText::fromSealedPackedForms(text, altered, {}, headersOnly)
                                                  : CompactText::fromSealedPackedForms(altered, segments, {}, headersOnly);
                        if (listed)
                            QVERIFY(readAll(*listed) >= 0);
                        if (back)
                            QVERIFY(listed);
                        // From heads kept apart: those of the forms as written over altered
                        // bytes (a record damaged after its head was listed), and the altered
                        // forms' own (damaged before).
                        const QByteArray writtenHeads = CompactText::sealedHeads(text, segments);
                        const QByteArray ownHeads = which ? CompactText::sealedHeads(text, altered)
                                                          : CompactText::sealedHeads(altered, segments);
                        for (const QByteArray& heads : {writtenHeads, ownHeads}) {
                            const auto fromHeads = which ? CompactText::fromSealedHeads(heads, text, altered)
                                                         : CompactText::fromSealedHeads(heads, altered, segments);
                            if (fromHeads)
                                QVERIFY(readAll(*fromHeads) >= 0);
                            if (listed && heads == ownHeads)
                                QVERIFY2(fromHeads, qPrintable(QStringLiteral("byte %1").arg(at)));
                        }
                        // The segments' frames are found from a table after their count and
                        // checksum: a mark, the frames' count and each one's size. Any change
                        // there puts a frame outside the bytes or leaves some over.
                        if (which && segments.size() > 21 && at < 21 + 4 * qFromLittleEndian<quint32>(segments.constData() + 17))
                            QVERIFY2(!back || at < 16, qPrintable(QStringLiteral("byte %1").arg(at)));
                        // Whatever the shape let through reads back as written or not at all.
                        if (back) {
                            const auto original = CompactText::fromPackedForms(text, segments);
                            const auto readText = back->first.read();
                            const auto readSegments = back->second.read();
                            QVERIFY2(!readText || *readText == original->first.toString(),
                                     qPrintable(QStringLiteral("byte %1").arg(at)));
                            QVERIFY2(!readSegments || *readSegments == original->second.toVector(),
                                     qPrintable(QStringLiteral("byte %1").arg(at)));
                        }
                    }
                }
            }
        }
    }

    // A sealed transcript whose lengths column no longer adds up to its groups of
    // texts passes the shape check (its frames' sizes are unchanged) but reads as
    // nothing rather than as texts cut anywhere.
    void sealedLinesWithWrongLengthsReadAsNothing()
    {
        std::vector<TranscriptSegment> few;
        for (int n = 0; n < 10; ++n)
            few.push_back({uuid(700 + n), TranscriptSpeaker::me, QStringLiteral("acuerdo número %1 del equipo").arg(n),
                           n * 1.0, 1.0, 0.5f});
        QStringList lines;
        for (const TranscriptSegment& s : few)
            lines << s.text;
        const CompactSegments segments(few);
        const QByteArray text = CompactText::linesOf(lines.join(QLatin1Char('\n')), few, segments).packedForm();
        QByteArray altered = segments.packedForm();
        // After the count, the checksum and the frame table: the first frame, kept as
        // it is (too small to compress), holds the speakers and then the texts' lengths.
        const qsizetype head = 16 + 5 + 4 * qFromLittleEndian<quint32>(altered.constData() + 17);
        QCOMPARE(altered.at(head), '\0');
        altered[head + 1 + 10] = char(altered.at(head + 1 + 10) + 3);
        QVERIFY(!CompactText::fromPackedForms(text, altered));
        const auto back = CompactText::fromSealedPackedForms(text, altered);
        QVERIFY(back);
        QVERIFY(back->first.toString().isEmpty());
        QVERIFY(back->second.toVector().empty());
        const auto nothing = [](auto, auto) { return true; };
        QVERIFY(!back->first.readPieces(nothing, nothing, [](qsizetype) { return true; }));
        QVERIFY(!back->first.readPieces([](QStringView) { return true; }));
    }

    // The content hash kept with an entry is of the very bytes its meeting was read
    // from: a file rewritten (to the same size) between the reading and the writing of
    // the cache is not taken for the entry, and the same content under another key is.
    void entriesHashTheBytesTheirMeetingWasReadFrom()
    {
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        const Meeting& meeting = meetings[2];
        const QString name = meeting.directoryName;
        const QString file = library.file(meeting);
        const auto rewrite = [&](const QByteArray& bytes) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
            f.close();
            age(file);
        };
        const auto read = MeetingLoadCache::keyOf(library.root(), name);
        QVERIFY(read);
        QByteArray bytes;
        const MeetingStore::FolderOutcome outcome = library.store().loadFolder(name, bytes);
        QVERIFY(outcome.meeting);
        QCOMPARE(*outcome.meeting, meeting);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(bytes, f.readAll());
        f.close();

        // Rewritten before the cache is: another title of the same length.
        QByteArray other = bytes;
        other.replace("\"alfa\"", "\"beta\"");
        QVERIFY(other != bytes && other.size() == bytes.size());
        rewrite(other);

        const MeetingLoadCache::Context context{library.root(), TextFolder::localeKey(chile), 1};
        auto writer = MeetingLoadCache::Writer::create(library.cache(), context, nullptr);
        QVERIFY(writer);
        QVERIFY(addAsRead(**writer, *read, *outcome.meeting, bytes));
        QVERIFY((*writer)->commit());

        auto cache = MeetingLoadCache::open(library.cache(), context);
        QVERIFY(cache);
        const auto now = MeetingLoadCache::keyOf(library.root(), name);
        QVERIFY(now && !(*now == *read));
        QVERIFY(!cache->entry(*now));
        QCOMPARE(library.store().loadFolder(name).meeting->title, QStringLiteral("beta"));

        // The content it was read from, back under another key: taken by its content.
        rewrite(bytes);
        const auto back = MeetingLoadCache::keyOf(library.root(), name);
        QVERIFY(back && !(*back == *read));
        const auto entry = cache->entry(*back);
        QVERIFY(entry);
        QCOMPARE(entry->meeting, meeting);
    }

    // The shared vocabulary each meeting's words are looked up in, by several threads
    // at once, growing, and over a previous cache's words: every word in it once, the
    // previous words where they were, and each meeting's positions naming its words.
    void writersVocabularyHoldsEachWordOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const MeetingLoadCache::Context context{dir.path(), TextFolder::localeKey(chile), 1};
        const QString path = dir.path() + QStringLiteral("/cache");
        QRandomGenerator random(89);
        // Short words of a few letters (many shared, many differing in one letter or
        // in length alone), accents and letters beyond 16 bits among them.
        const QStringList letters = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("\u00f1"),
                                     QStringLiteral("\u00e1"), QStringLiteral("E"), QStringLiteral("\U0001F600")};
        const auto randomWord = [&] {
            QString w;
            for (int n = 1 + int(random.bounded(9)); n > 0; --n)
                w += letters[random.bounded(int(letters.size()))];
            return w;
        };
        const auto round = [&](std::shared_ptr<const MeetingLoadCache> previous, int first) -> std::optional<QStringList> {
            auto writer = MeetingLoadCache::Writer::create(path, context, std::move(previous));
            if (!writer)
                return std::nullopt;
            std::vector<Meeting> meetings;
            std::vector<LocalSearchIndex::MeetingWords> words;
            for (int n = first; n < first + 48; ++n) {
                QStringList text;
                for (int k = 0; k < 400; ++k)
                    text << randomWord();
                meetings.push_back(make(n, randomWord(), text.join(QLatin1Char(' '))));
                words.push_back(LocalSearchIndex::foldedWords(loadIndex(), meetings.back(), chile));
            }
            std::vector<std::optional<MeetingLoadCache::Writer::Written>> written(meetings.size());
            std::vector<std::thread> threads;
            for (size_t t = 0; t < 4; ++t) {
                threads.emplace_back([&, t] {
                    for (size_t i = t; i < meetings.size(); i += 4) {
                        const MeetingLoadCache::Key key{meetings[i].directoryName, 1, 1};
                        written[i] = (*writer)->add(key, meetings[i], words[i].searchTitle, words[i].searchWords,
                                                    words[i].filterWords, words[i].filterWhere, QByteArrayView("{}"));
                    }
                });
            }
            for (std::thread& t : threads)
                t.join();
            const QStringList vocabulary = (*writer)->vocabulary();
            if (QSet<QString>(vocabulary.begin(), vocabulary.end()).size() != vocabulary.size())
                return std::nullopt;
            for (size_t i = 0; i < meetings.size(); ++i) {
                for (const bool search : {true, false}) {
                    std::vector<quint32> positions;
                    if (!written[i] || !(*writer)->words(search ? written[i]->search : written[i]->filter, positions))
                        return std::nullopt;
                    QStringList named;
                    for (const quint32 p : positions)
                        named << vocabulary.value(qsizetype(p >> MeetingLoadCache::placeBits));
                    QStringList expected = (search ? words[i].searchWords : words[i].filterWords).toList();
                    named.sort();
                    expected.sort();
                    if (named != expected)
                        return std::nullopt;
                }
            }
            if (!(*writer)->commit())
                return std::nullopt;
            return vocabulary;
        };
        const std::optional<QStringList> first = round(nullptr, 1000);
        QVERIFY(first && first->size() > 1000);
        const auto cache = MeetingLoadCache::open(path, context);
        QVERIFY(cache);
        const std::optional<QStringList> second = round(cache, 2000);
        QVERIFY(second && second->size() > first->size());
        QCOMPARE(second->first(first->size()), *first);
    }

    // Listing decodes people, tags and the like once per thread: meetings decoded with
    // one table share those strings (and equal tag lists), and every meeting reads back
    // equal to its file, whatever its strings hold.
    void repeatedStringsAreSharedWhenListed()
    {
        std::vector<Meeting> meetings = fixture();
        const QString longest(64, QChar(u'x')), tooLong(65, QChar(u'x'));
        const QString odd = QStringLiteral("Ana ") + QChar(0xD800) + QStringLiteral(" Pérez 😀");
        const Participant ana{uuid(101), QStringLiteral("Ana Pérez"), QStringLiteral("ana@acme.cl"), QStringLiteral("ACME S.A.")};
        for (int n = 0; n < 12; ++n) {
            Meeting& m = meetings[size_t(n) + 8];
            m.participants = {Participant{uuid(300 + n), ana.name, ana.email, ana.company},
                              Participant{uuid(400 + n), n % 2 ? longest : tooLong, std::nullopt, QString()},
                              Participant{uuid(500 + n), n % 3 ? odd : QString(), QStringLiteral("ana@acme.cl "), ana.company}};
            m.tags = n % 4 ? QStringList{QStringLiteral("cliente"), QStringLiteral("Q3")} : QStringList{QStringLiteral("Q3")};
            m.summary = MeetingSummary{QStringLiteral("Resumen %1").arg(n), {}, {}, {QStringLiteral("precio")}, {},
                                       Timestamp{1.0}, QStringLiteral("extractivo-local")};
        }
        Library library(meetings);
        const MeetingLoadCache::Context context{library.root(), TextFolder::localeKey(chile), 1};
        auto writer = MeetingLoadCache::Writer::create(library.cache(), context, nullptr);
        QVERIFY(writer);
        for (const Meeting& meeting : meetings) {
            const auto key = MeetingLoadCache::keyOf(library.root(), meeting.directoryName);
            QVERIFY(key);
            QByteArray bytes;
            const MeetingStore::FolderOutcome outcome = library.store().loadFolder(meeting.directoryName, bytes);
            QVERIFY(outcome.meeting);
            QVERIFY(addAsRead(**writer, *key, *outcome.meeting, bytes));
        }
        QVERIFY((*writer)->commit());
        auto cache = MeetingLoadCache::open(library.cache(), context);
        QVERIFY(cache);
        MeetingLoadCache::SharedStrings shared;
        std::map<QString, Meeting> listed;
        for (const MeetingLoadCache::Key& key : cache->keys()) {
            const auto entry = cache->entry(key, &shared);
            const auto alone = cache->entry(key);
            QVERIFY(entry && alone);
            QCOMPARE(entry->meeting, alone->meeting);
            listed[key.folderName] = entry->meeting;
        }
        QCOMPARE(listed.size(), meetings.size());
        for (const Meeting& meeting : meetings)
            QCOMPARE(listed.at(meeting.directoryName), meeting);
        const Meeting& first = listed.at(meetings[8].directoryName);
        const Meeting& other = listed.at(meetings[13].directoryName);
        const Meeting& third = listed.at(meetings[17].directoryName);
        QCOMPARE(other.participants[0].name.constData(), first.participants[0].name.constData());
        QCOMPARE(other.participants[0].email->constData(), first.participants[0].email->constData());
        QCOMPARE(other.participants[2].company->constData(), first.participants[0].company->constData());
        QCOMPARE(other.participants[1].name.constData(), third.participants[1].name.constData()); // 64 units
        QVERIFY(first.participants[1].name.constData() != listed.at(meetings[10].directoryName).participants[1].name.constData());
        QCOMPARE(other.tags.constData(), third.tags.constData());
        QCOMPARE(other.summary->generator.constData(), first.summary->generator.constData());
        QCOMPARE(other.summary->topics[0].constData(), first.summary->topics[0].constData());
    }

    // The cache's disk fills while it is written, or is read-only: every launch still
    // gives what a fresh parse gives, no record half written is taken for whole, and
    // the first launch with room brings the cache up to date.
    void fullOrReadOnlyDisk_data()
    {
        QTest::addColumn<QString>("when");
        for (const char* w : {"first writing, no room", "first writing, half the room", "an append", "a compaction",
                              "read-only"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void fullOrReadOnlyDisk()
    {
        QFETCH(QString, when);
        // Room for the cache written anew beside the old one, and the word indexes beside them.
        const SmallFileSystem disk(8 * 1024 * 1024);
        if (!disk.mounted)
            QSKIP(qPrintable(QStringLiteral("no small file system could be mounted for the cache (%1): "
                                            "this test needs the right to mount a tmpfs")
                                 .arg(disk.error)));
        std::vector<Meeting> meetings = fixture();
        for (Meeting& m : longMeetings(100, 40, 1))
            meetings.push_back(std::move(m));
        Library library(meetings);
        library.cacheFolder = disk.path() + QStringLiteral("/Merivane");
        // What a whole cache of this library takes.
        QCOMPARE(loadAndCompare(library), size_t(0));
        const qint64 whole = qint64(fileStatus(library.cache()).st_size);
        QVERIFY2(whole > 256 * 1024, qPrintable(QString::number(whole)));
        size_t keptBefore = meetings.size(); // entries the cache holds before the launch that fails
        size_t changed = 0;
        dropIndexes(); // they hold meetings whose texts lie in the cache's file
        if (when.startsWith(QLatin1String("first writing"))) {
            QVERIFY(QFile::remove(library.cache()));
            QVERIFY(disk.fill(when.endsWith(QLatin1String("no room")) ? 0 : whole / 2));
            keptBefore = 0;
        } else {
            // Enough changed that what the launch appends does not fit. For a compaction,
            // a launch with room first leaves most of the file unused (the long texts
            // cut short), and the next one, after one more change, writes the file anew.
            const bool compaction = when == QLatin1String("a compaction");
            changed = compaction ? 40 : 12;
            const std::vector<Meeting> others = longMeetings(100, int(changed), 2);
            for (size_t k = 0; k < changed; ++k) {
                Meeting& m = meetings[meetings.size() - 40 + k];
                m.transcript = compaction ? CompactText(QStringLiteral("corta")) : others[k].transcript;
                library.save(m);
            }
            if (compaction) {
                QCOMPARE(loadAndCompare(library), meetings.size() - changed);
                meetings[3].notes = QStringLiteral("Nota nueva");
                library.save(meetings[3]);
                changed = 1;
                dropIndexes();
            }
            keptBefore = meetings.size() - changed;
            if (when == QLatin1String("read-only"))
                QVERIFY2(disk.setReadOnly(true), std::strerror(errno));
            else
                QVERIFY(disk.fill(whole / 20));
        }
        QFile cacheFile(library.cache());
        const QByteArray before = cacheFile.open(QIODevice::ReadOnly) ? cacheFile.readAll() : QByteArray();
        cacheFile.close();

        // Launches that cannot write: each as a fresh parse, the cache as it was.
        QCOMPARE(loadAndCompare(library), keptBefore);
        QCOMPARE(loadAndCompare(library), keptBefore);
        if (keptBefore > 0) {
            QVERIFY(cacheFile.open(QIODevice::ReadOnly));
            const QByteArray after = cacheFile.readAll();
            cacheFile.close();
            // An append that failed may leave bytes past what the header describes.
            QVERIFY(after.size() >= before.size());
            QCOMPARE(after.mid(128, before.size() - 128), before.mid(128));
        }
        // Nothing left behind by a writing that failed, but the cache itself and its word indexes.
        QStringList left = QDir(library.cacheFolder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QFileInfo(MeetingIndexFile::pathBeside(library.cache())).fileName());
        QVERIFY2(left.size() <= 1, qPrintable(left.join(QLatin1Char(' '))));

        // With room again: the cache is brought up to date, and then holds every meeting.
        if (when == QLatin1String("read-only"))
            QVERIFY(disk.setReadOnly(false));
        disk.makeRoom();
        const ino_t inode = fileStatus(library.cache()).st_ino;
        QCOMPARE(loadAndCompare(library), keptBefore);
        if (when == QLatin1String("an append") || when == QLatin1String("read-only"))
            QCOMPARE(fileStatus(library.cache()).st_ino, inode);
        else if (when == QLatin1String("a compaction"))
            QVERIFY(fileStatus(library.cache()).st_ino != inode); // written anew
        QCOMPARE(loadAndCompare(library), meetings.size());
    }

    // A cache that cannot be written changes nothing but the next launch's speed.
    void unwritableCacheFolder()
    {
        const std::vector<Meeting> meetings = fixture();
        Library library(meetings);
        QVERIFY(QDir(library.dir.path()).mkpath(QStringLiteral("cache")));
        QFile blocker(library.dir.path() + QStringLiteral("/cache/Merivane"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        QCOMPARE(loadAndCompare(library), size_t(0));
        QCOMPARE(loadAndCompare(library), size_t(0));
        QVERIFY(QFileInfo(library.dir.path() + QStringLiteral("/cache/Merivane")).isFile());
    }
};

QTEST_GUILESS_MAIN(MeetingLoadCacheTest)
#include "tst_meeting_load_cache.moc"
