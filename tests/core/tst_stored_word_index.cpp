// The word indexes kept between launches (MeetingIndexFile, StoredWordIndex): a
// file that reads back is the index that was stored, and any damaged one is
// refused; an index read in place, with what changed since kept in memory, answers
// the search, the filter and the palette exactly as one built afresh; and a launch
// uses the stored file only where it may.
#include "search/LocalSearchEngine.h"
#include "search/LocalSearchIndex.h"
#include "search/MeetingIndex.h"
#include "search/MeetingListFilter.h"
#include "search/MeetingWordIndex.h"
#include "search/StoredWordIndex.h"
#include "store/ConcurrentMeetingLoad.h"
#include "store/MeetingIndexFile.h"
#include "store/MeetingLoadCache.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLocale chile(QLocale::Spanish, QLocale::Chile);
const QTimeZone santiago("America/Santiago");
const MeetingLoadCache::Context context{QStringLiteral("/library/Meetings"), QStringLiteral("es_CL"), 42};

QUuid uuid(int n) { return QUuid(QStringLiteral("7A1C2A3B-4D5E-4F60-8A7B-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// Meetings of words drawn from a lexicon with accents, case and punctuation, so that
// pieces inside words, prefixes and phrases find many of them.
struct Generated {
    const QStringList lexicon{"el", "la", "de", "presupuesto", "Presupuesto.", "cliente", "reunión", "REUNION", "canción",
                              "cancio\u0301n", "dé", "precio", "acordado", "semana", "plazo", "Straße", "strasse", "riesgo",
                              "11", "12,5", "Ñuñoa", "ﬁnanzas", "İstanbul", "año", "mañana"};
    quint32 seed;
    explicit Generated(quint32 s) : seed(s) {}
    quint32 next() { return (seed = seed * 1103515245u + 12345u) >> 8; }
    QString word() { return lexicon[qsizetype(next() % quint32(lexicon.size()))]; }
    QString text(int words)
    {
        QString t;
        for (int w = 0; w < words; ++w)
            t += word() + QChar(next() % 9 ? u' ' : next() % 2 ? u'\n' : u'\t');
        return t;
    }
    Meeting meeting(int n)
    {
        Meeting m;
        m.id = uuid(n);
        m.directoryName = Meeting::defaultDirectoryName(m.id);
        m.title = word() + QLatin1Char(' ') + word() + QStringLiteral(" %1").arg(n);
        m.startedAt = Timestamp{762786000.0 + n * 60.0};
        m.modifiedAt = m.startedAt;
        m.transcript = n % 5 ? text(10 + int(next() % 120)) : QString();
        m.notes = text(int(next() % 6));
        m.tags = {QStringLiteral("t%1").arg(n % 4)};
        m.participants = {Participant{uuid(5000 + n), QStringLiteral("Persona %1").arg(n % 9),
                                      QStringLiteral("p%1@e.cl").arg(n % 9), word()}};
        if (n % 3 == 0)
            m.summary = MeetingSummary{text(8), {}, {}, {}, {}, Timestamp{0}, {}};
        return m;
    }
    std::vector<Meeting> meetings(int from, int count)
    {
        std::vector<Meeting> out;
        for (int i = 0; i < count; ++i)
            out.push_back(meeting(from + i));
        return out;
    }
};

// A stamp per meeting, as a launch takes it from the meeting file's bytes.
quint64 stampOf(const Meeting& m) { return MeetingLoadCache::contentHash((m.id.toString() + m.searchableText()).toUtf8()); }

std::vector<const Meeting*> pointers(const std::vector<Meeting>& meetings)
{
    std::vector<const Meeting*> out;
    for (const Meeting& m : meetings)
        out.push_back(&m);
    return out;
}

// An index holding every meeting, built from their texts.
std::shared_ptr<MeetingIndex> freshIndex(const std::vector<Meeting>& meetings)
{
    auto index = std::make_shared<MeetingIndex>();
    for (const Meeting& m : meetings)
        LocalSearchIndex::indexMeeting(*index, m, chile);
    return index;
}

// The file's bytes for an index over these meetings, and the parts it was made of.
struct Stored {
    QByteArray file, search, filter;
};
Stored store(MeetingIndex& index, const std::vector<Meeting>& meetings)
{
    std::vector<quint64> stamps;
    for (const Meeting& m : meetings)
        stamps.push_back(stampOf(m));
    const auto listed = pointers(meetings);
    Stored out;
    out.search = *index.searchWords(chile).storedForm(index.searchWords(chile).entries(listed, false), stamps);
    out.filter = *index.filterWords().storedForm(index.filterWords().entries(listed, false), stamps);
    out.file = MeetingIndexFile::form(context, out.search, out.filter);
    return out;
}

// Bytes at an address a mapping would give (aligned), kept while the result lives.
std::shared_ptr<std::vector<quint64>> aligned(QByteArrayView bytes)
{
    auto out = std::make_shared<std::vector<quint64>>((size_t(bytes.size()) + 7) / 8 + 1, 0);
    std::memcpy(out->data(), bytes.data(), size_t(bytes.size()));
    return out;
}
std::optional<MeetingIndexFile::Indexes> readBack(QByteArrayView bytes)
{
    auto kept = aligned(bytes);
    return MeetingIndexFile::read(QByteArrayView(reinterpret_cast<const char*>(kept->data()), bytes.size()), context, kept);
}

// An index restored from the file's bytes, each meeting bound to its stored entry.
std::shared_ptr<MeetingIndex> restoredIndex(const QByteArray& file, const std::vector<Meeting>& meetings, int* bound = nullptr)
{
    auto index = std::make_shared<MeetingIndex>();
    const auto read = readBack(file);
    if (!read)
        return index;
    index->searchWords(chile).restore(read->search);
    index->filterWords().restore(read->filter);
    int n = 0;
    for (const Meeting& m : meetings)
        n += index->searchWords(chile).bind(m, stampOf(m)) && index->filterWords().bind(m, stampOf(m));
    index->searchWords(chile).endBinding();
    index->filterWords().endBinding();
    if (bound)
        *bound = n;
    return index;
}

QStringList searchAnswers(const std::shared_ptr<MeetingIndex>& index, const QString& query, const std::vector<Meeting>& meetings)
{
    QStringList out;
    for (const LocalSearchResult& r : LocalSearchEngine(index, chile, santiago).search(query, meetings, {}, {}, 1000))
        out << QStringLiteral("%1 %2 %3").arg(r.id).arg(r.score).arg(r.title);
    return out;
}

// Queries and filter texts: whole words, their prefixes, pieces inside them, other
// case and accents, phrases of neighbours, and pieces that end or start words.
QStringList questions(const std::vector<Meeting>& meetings, quint32 seed)
{
    Generated g(seed);
    QStringList out{"a", "an", "ñu", "nu", "reunion", "REUNIÓN", "cancion", "canción", "ss", "strasse", "straße", "fi",
                    "ﬁnanzas", "istanbul", "12,5", "de la", "o de", "ón de", "e\nla", "persona 3", "zzz", "presupuesto. de"};
    for (int i = 0; i < 60; ++i) {
        const Meeting& m = meetings[g.next() % meetings.size()];
        const QString text = m.searchableText();
        if (text.size() < 4)
            continue;
        const qsizetype from = qsizetype(g.next() % quint32(text.size() - 3));
        const qsizetype length = 1 + qsizetype(g.next() % 14);
        const QString piece = text.mid(from, length).trimmed();
        if (!piece.isEmpty())
            out << (i % 3 == 0 ? piece.toUpper() : piece);
    }
    return out;
}

// Every question answers alike from both indexes: the palette's search, and the
// list's filter typed key by key (each answer narrowed from the one before, as typing does).
void compareAnswers(const std::shared_ptr<MeetingIndex>& got, const std::shared_ptr<MeetingIndex>& want,
                    const std::vector<Meeting>& meetings, quint32 seed)
{
    for (const QString& q : questions(meetings, seed)) {
        QCOMPARE(searchAnswers(got, q, meetings), searchAnswers(want, q, meetings));
        for (qsizetype k = 1; k <= q.size(); ++k) {
            const QString needle = MeetingListFilter::needle(*want, q.left(k));
            if (needle.isEmpty())
                continue;
            QVERIFY2(MeetingListFilter::matching(*got, meetings, needle) == MeetingListFilter::matching(*want, meetings, needle),
                     qPrintable(QStringLiteral("filter \"%1\"").arg(needle)));
        }
    }
}

// Every word, title and posting of a stored form, read as a search would: a form the
// reader took in must never lead it outside its bytes.
void readEverything(const StoredWordIndex& stored)
{
    size_t sum = 0;
    for (qint32 e = 0; e < stored.entryCount(); ++e)
        sum += size_t(stored.entryTitle(e).size()) + size_t(stored.entryStamp(e) & 1);
    for (qint32 w = 0; w < stored.wordCount(); ++w) {
        sum += size_t(stored.find(stored.word(w)) >= 0);
        for (int p = 0; p < StoredWordIndex::places; ++p) {
            stored.posting(w, p).forEach([&](qint32 e) {
                QVERIFY(e >= 0 && e < stored.entryCount());
                ++sum;
            });
            std::vector<quint64> hit(size_t(stored.entryCount() + 63) / 64, 0), asked = hit;
            sum += stored.posting(w, p).markInto(hit, asked);
        }
    }
    QVERIFY(sum < size_t(1) << 40);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The meeting files of a library an hour old (settled), as at a later launch.
void age(const QString& path)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}
} // namespace

class StoredWordIndexTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(chile); }

    void readsBackWhatWasStored()
    {
        const std::vector<Meeting> meetings = Generated(3).meetings(0, 40);
        const auto fresh = freshIndex(meetings);
        const Stored stored = store(*fresh, meetings);
        const auto read = readBack(stored.file);
        QVERIFY(read);
        QCOMPARE(read->search->entryCount(), 40);
        QCOMPARE(read->filter->entryCount(), 40);
        QCOMPARE(read->search->wordCount(), qint32(fresh->searchWords(chile).wordCount()));
        // Another library, folding or version is not this index.
        auto kept = aligned(stored.file);
        const QByteArrayView bytes(reinterpret_cast<const char*>(kept->data()), stored.file.size());
        MeetingLoadCache::Context other = context;
        other.foldingFingerprint = 43;
        QVERIFY(!MeetingIndexFile::read(bytes, other, kept));
        other = context;
        other.root = QStringLiteral("/other/Meetings");
        QVERIFY(!MeetingIndexFile::read(bytes, other, kept));
        QByteArray otherVersion = stored.file;
        otherVersion[8] = char(MeetingIndexFile::version + 1);
        QVERIFY(!readBack(otherVersion));
        // Restored and bound, it answers as the index it was stored from.
        int bound = 0;
        const auto restored = restoredIndex(stored.file, meetings, &bound);
        QCOMPARE(bound, 40);
        QVERIFY(restored->searchWords(chile).readsStored());
        compareAnswers(restored, fresh, meetings, 11);
        QVERIFY(restored->searchWords(chile).readsStored()); // answered from the file, not copied into memory
    }

    // A file whose parts were found whole is noted beside it, and that very file
    // (device, inode, size, times, head) is not summed again: damage its times do not
    // show is read within its tables' bounds (below). Any write that moves its times, a
    // damaged note or a file written too recently: summed again, and damage refused.
    void checkedFileIsNotSummedAgainUntilItChanges()
    {
        const std::vector<Meeting> meetings = Generated(7).meetings(0, 20);
        const Stored stored = store(*freshIndex(meetings), meetings);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/meetings.index");
        const QString notePath = MeetingIndexFile::checkedNotePath(path);
        const QByteArray encoded = QFile::encodeName(path);
        const auto setTimes = [&](timespec modified) {
            const timespec times[2] = {modified, modified};
            return ::utimensat(AT_FDCWD, encoded.constData(), times, 0) == 0;
        };
        const auto ago = [](int seconds) {
            timespec t{};
            ::clock_gettime(CLOCK_REALTIME, &t);
            t.tv_sec -= seconds;
            return t;
        };
        // Bytes written in place (the same inode), its times then set back as they were.
        const auto writeKeepingTimes = [&](qint64 at, const QByteArray& bytes) {
            struct stat before{};
            const int fd = ::open(encoded.constData(), O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::fstat(fd, &before) == 0
                && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), at) == bytes.size();
            if (fd >= 0)
                ::close(fd);
            return written && setTimes(before.st_mtim);
        };
        const auto writeNote = [&](const QByteArray& bytes) {
            QFile f(notePath);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
        };
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(stored.file), stored.file.size());
        }
        // Written this instant: its times could not show a change made within their resolution.
        auto opened = MeetingIndexFile::open(path, context);
        QVERIFY(opened && opened->checkedNote.isEmpty());
        QVERIFY(setTimes(ago(3600)));
        opened = MeetingIndexFile::open(path, context);
        QVERIFY(opened && !opened->checkedNote.isEmpty());
        MeetingIndexFile::noteChecked(path, opened->checkedNote);
        QFile noteFile(notePath);
        QVERIFY(noteFile.open(QIODevice::ReadOnly));
        const QByteArray note = noteFile.readAll();
        noteFile.close();
        QCOMPARE(note, opened->checkedNote);
        opened = MeetingIndexFile::open(path, context);
        QVERIFY(opened && opened->checkedNote.isEmpty()); // noted already

        // A byte of the search's postings changed in place, the times kept: the note holds
        // (the block is checked when first read).
        const qint64 inPart = 96 + 48;
        QVERIFY(writeKeepingTimes(inPart, QByteArray(1, char(stored.file[inPart] ^ 0x10))));
        QVERIFY(MeetingIndexFile::open(path, context));
        // Every damage to the note (each byte, each bit), a note cut short or missing:
        // summed, and the damage found.
        for (qsizetype at = 0; at < note.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = note;
                damaged[at] = char(damaged[at] ^ (1 << bit));
                QVERIFY(writeNote(damaged));
                QVERIFY2(!MeetingIndexFile::open(path, context), qPrintable(QStringLiteral("note byte %1 bit %2").arg(at).arg(bit)));
            }
        QVERIFY(writeNote(note.first(note.size() - 1)));
        QVERIFY(!MeetingIndexFile::open(path, context));
        QVERIFY(QFile::remove(notePath));
        QVERIFY(!MeetingIndexFile::open(path, context));
        QVERIFY(writeNote(note));
        QVERIFY(MeetingIndexFile::open(path, context));
        // The head is checked whatever the note says.
        QVERIFY(writeKeepingTimes(16, QByteArray(1, char(stored.file[16] ^ 0x01))));
        QVERIFY(!MeetingIndexFile::open(path, context));
        QVERIFY(writeKeepingTimes(16, QByteArray(1, stored.file[16])));
        QVERIFY(MeetingIndexFile::open(path, context));
        // Its times moved (any write moves them): summed again.
        QVERIFY(setTimes(ago(1800)));
        QVERIFY(!MeetingIndexFile::open(path, context));
        QVERIFY(writeKeepingTimes(inPart, QByteArray(1, stored.file[inPart])));
        opened = MeetingIndexFile::open(path, context);
        QVERIFY(opened && !opened->checkedNote.isEmpty());
    }

    // A file the note trusts, damaged in place with its times kept (as a disk's own
    // damage would be): random bytes of its parts changed. It is refused at its
    // opening (a head or a table), or a block of postings is found damaged when first
    // read and everything is indexed again from the meetings' texts: never an answer
    // other than an index built afresh gives.
    void damageTheNoteDoesNotShowOnlyRebuilds()
    {
        const std::vector<Meeting> meetings = Generated(13).meetings(0, 120);
        const std::shared_ptr<MeetingIndex> want = freshIndex(meetings);
        const Stored stored = store(*want, meetings);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/meetings.index");
        const QString notePath = MeetingIndexFile::checkedNotePath(path);
        writeFile(path, stored.file);
        age(path);
        auto opened = MeetingIndexFile::open(path, context);
        QVERIFY(opened && !opened->checkedNote.isEmpty());
        MeetingIndexFile::noteChecked(path, opened->checkedNote);
        const QByteArray note = readFile(notePath);
        const QByteArray encoded = QFile::encodeName(path);
        struct stat original{};
        QVERIFY(::stat(encoded.constData(), &original) == 0);
        const auto writeKeepingTimes = [&](const QByteArray& bytes) {
            const int fd = ::open(encoded.constData(), O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
            if (fd >= 0)
                ::close(fd);
            const timespec times[2] = {original.st_mtim, original.st_mtim};
            return written && ::utimensat(AT_FDCWD, encoded.constData(), times, 0) == 0;
        };
        QRandomGenerator random(20261218);
        int refused = 0, rebuilt = 0;
        for (int trial = 0; trial < 40; ++trial) {
            QByteArray damaged = stored.file;
            const int flips = 1 + random.bounded(3);
            for (int f = 0; f < flips; ++f) {
                const qsizetype at = 96 + random.bounded(damaged.size() - 96); // the parts (the head is summed always)
                damaged[at] = char(damaged[at] ^ (1 + random.bounded(255)));
            }
            QVERIFY(writeKeepingTimes(damaged));
            writeFile(notePath, note);
            const auto read = MeetingIndexFile::open(path, context);
            if (!read) {
                ++refused;
                continue;
            }
            auto got = std::make_shared<MeetingIndex>();
            QVERIFY(got->searchWords(chile).restore(read->search) && got->filterWords().restore(read->filter));
            for (const Meeting& m : meetings) {
                got->searchWords(chile).bind(m, stampOf(m));
                got->filterWords().bind(m, stampOf(m));
            }
            got->searchWords(chile).endBinding();
            got->filterWords().endBinding();
            compareAnswers(got, want, meetings, quint32(trial));
            if (read->search->damaged() || read->filter->damaged()) {
                ++rebuilt;
                QVERIFY(!QFile::exists(notePath)); // the next launch sums the file, and refuses it
            }
        }
        QVERIFY2(refused > 0 && rebuilt > 0, qPrintable(QStringLiteral("%1 refused, %2 rebuilt").arg(refused).arg(rebuilt)));
    }

    // Every single-bit flip and every truncation of a small index file is refused;
    // a stored form damaged where no checksum guards it is read without stepping
    // outside its bytes.
    void damagedFilesAreRefused()
    {
        const std::vector<Meeting> meetings = Generated(5).meetings(0, 3);
        const Stored stored = store(*freshIndex(meetings), meetings);
        QVERIFY(stored.file.size() < 20000);
        for (qsizetype at = 0; at < stored.file.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = stored.file;
                damaged[at] = char(damaged[at] ^ (1 << bit));
                QVERIFY2(!readBack(damaged), qPrintable(QStringLiteral("byte %1 bit %2").arg(at).arg(bit)));
            }
        }
        for (qsizetype size = 0; size < stored.file.size(); ++size)
            QVERIFY2(!readBack(stored.file.first(size)), qPrintable(QStringLiteral("cut at %1").arg(size)));
        QVERIFY(readBack(stored.file));
        for (qsizetype at = 0; at < stored.search.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = stored.search;
                damaged[at] = char(damaged[at] ^ (1 << bit));
                auto kept = aligned(damaged);
                const auto read = StoredWordIndex::read(QByteArrayView(reinterpret_cast<const char*>(kept->data()), damaged.size()), kept);
                if (read)
                    readEverything(*read);
            }
        }
    }

    // Meetings changed, added and removed since the index was stored: the stored
    // entries answer for the unchanged ones, memory for the rest, and together they
    // answer as an index built afresh over the library as it is now.
    void changesSinceAreAnsweredFromMemory()
    {
        Generated g(17);
        std::vector<Meeting> meetings = g.meetings(0, 80);
        const Stored stored = store(*freshIndex(meetings), meetings);
        meetings[3].transcript = g.text(30);                     // changed
        meetings[10].title = QStringLiteral("Reunión cambiada"); // changed
        meetings[20].notes = g.text(5) + QStringLiteral(" palabranueva");
        meetings.erase(meetings.begin() + 40);                   // gone
        for (Meeting& added : g.meetings(200, 5))                // added
            meetings.push_back(std::move(added));
        int bound = 0;
        const auto restored = restoredIndex(stored.file, meetings, &bound);
        QCOMPARE(bound, 80 - 3 - 1);
        compareAnswers(restored, freshIndex(meetings), meetings, 23);
        // A meeting edited after the launch: its new text answers.
        meetings[0].title = QStringLiteral("Título editado después");
        meetings[1].transcript = QStringLiteral("otra cosa completamente");
        compareAnswers(restored, freshIndex(meetings), meetings, 29);
        // Stored again from the restored index and read back: the same answers.
        const Stored again = store(*restored, meetings);
        compareAnswers(restoredIndex(again.file, meetings), freshIndex(meetings), meetings, 31);
    }

    // Most meetings changed: renumbering copies the stored entries into memory, and
    // the answers stay those of a fresh index.
    void renumberedFromTheStoredForm()
    {
        Generated g(41);
        std::vector<Meeting> meetings = g.meetings(0, 600);
        const Stored stored = store(*freshIndex(meetings), meetings);
        for (size_t i = 0; i < 400; ++i)
            meetings[i].transcript = g.text(12);
        const auto restored = restoredIndex(stored.file, meetings);
        compareAnswers(restored, freshIndex(meetings), meetings, 43);
        QVERIFY(!restored->searchWords(chile).readsStored());
    }

    // A launch stores the indexes beside its cache, takes them back at the next one,
    // and rebuilds them from the meeting files when the file is missing or damaged.
    void launchesStoreAndTakeBack()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Meetings");
        const QString cache = dir.path() + QStringLiteral("/cache/meetings.cache");
        const QString indexPath = MeetingIndexFile::pathBeside(cache);
        const MeetingStore store(root);
        std::vector<Meeting> meetings = Generated(7).meetings(0, 120);
        for (const Meeting& m : meetings) {
            QVERIFY(store.save(m));
            age(root + QLatin1Char('/') + m.directoryName + QStringLiteral("/meeting.json"));
        }
        const auto launch = [&](bool* stored) {
            auto index = std::make_shared<MeetingIndex>();
            CachedMeetingLoad load = loadMeetingsWithCache(store, *index, nullptr, cache);
            if (load.writeCache)
                load.writeCache();
            const std::vector<Meeting> loaded = load.loaded ? load.loaded->meetings : std::vector<Meeting>{};
            *stored = index->searchWords(chile).readsStored() && index->filterWords().readsStored();
            compareAnswers(index, freshIndex(loaded), loaded, 53);
            return loaded;
        };
        bool stored = false;
        QCOMPARE(launch(&stored).size(), meetings.size());
        QVERIFY(!stored);
        QVERIFY(QFile::exists(indexPath));
        launch(&stored);
        QVERIFY(stored);

        // One meeting changed on disk: the stored index answers for the others.
        Meeting changed = meetings[5];
        changed.title = QStringLiteral("Cambiada por otro programa");
        QVERIFY(store.save(changed));
        age(root + QLatin1Char('/') + changed.directoryName + QStringLiteral("/meeting.json"));
        const QByteArray before = readFile(indexPath);
        const std::vector<Meeting> loaded = launch(&stored);
        QVERIFY(stored);
        QVERIFY(std::any_of(loaded.begin(), loaded.end(), [&](const Meeting& m) { return m.title == changed.title; }));
        QCOMPARE(readFile(indexPath), before); // a few changes do not rewrite it

        // Damaged: refused, rebuilt from the library, and stored again.
        QByteArray damaged = before;
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
        writeFile(indexPath, damaged);
        launch(&stored);
        QVERIFY(!stored);
        QVERIFY(readFile(indexPath) != damaged);
        launch(&stored);
        QVERIFY(stored);

        // Missing: the same.
        QVERIFY(QFile::remove(indexPath));
        launch(&stored);
        QVERIFY(!stored);
        launch(&stored);
        QVERIFY(stored);
    }
};

QTEST_GUILESS_MAIN(StoredWordIndexTest)
#include "tst_stored_word_index.moc"
