#include "MeetingIndexFile.h"

#include "FileIO.h"
#include "base/Checksum.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The file: a head of headSize bytes, then the search's index and the filter's, each
// in StoredWordIndex's form starting on a multiple of 8 bytes.
//   head: mark, version, head size, context hash, file size, each part's place and
//         size, each part's checksum, 0, and the checksum of all of it before.
// Numbers in the machine's own order: the file never leaves the machine, and
// another order fails the check of the head.

namespace MeetingIndexFile {
namespace {
constexpr char mark[8] = {'M', 'R', 'V', 'N', 'I', 'D', 'X', '\n'};
constexpr char checkedMark[8] = {'M', 'R', 'V', 'N', 'I', 'X', 'C', '\n'};
constexpr qint64 headSize = 96;

qint64 aligned(qint64 n) { return (n + 7) & ~qint64(7); }

quint64 contextHash(const MeetingLoadCache::Context& context)
{
    QByteArray bytes = context.root.toUtf8();
    bytes.append('\0');
    bytes.append(context.searchLocaleKey.toUtf8());
    bytes.append('\0');
    bytes.append(reinterpret_cast<const char*>(&context.foldingFingerprint), sizeof(context.foldingFingerprint));
    return checksum64(bytes);
}

struct Head {
    char mark[8];
    quint32 version;
    quint32 headSize;
    quint64 context;
    quint64 fileSize;
    quint64 searchAt, searchSize, filterAt, filterSize;
    quint64 searchSum, filterSum;
    quint64 zero;
    quint64 headSum;
};
static_assert(sizeof(Head) == headSize);
} // namespace

QString pathBeside(const QString& cachePath)
{
    QString path = cachePath;
    if (path.endsWith(QStringLiteral(".cache")))
        path.chop(6);
    return path + QStringLiteral(".index");
}

namespace {
Head headFor(const MeetingLoadCache::Context& context, const QByteArray& search, const QByteArray& filter)
{
    Head head{};
    std::memcpy(head.mark, mark, sizeof(mark));
    head.version = version;
    head.headSize = quint32(headSize);
    head.context = contextHash(context);
    head.searchAt = quint64(headSize);
    head.searchSize = quint64(search.size());
    head.filterAt = quint64(aligned(headSize + search.size()));
    head.filterSize = quint64(filter.size());
    head.fileSize = head.filterAt + head.filterSize;
    head.searchSum = checksum64(search);
    head.filterSum = checksum64(filter);
    head.headSum = checksum64(QByteArrayView(reinterpret_cast<const char*>(&head), offsetof(Head, headSum)));
    return head;
}
} // namespace

QByteArray form(const MeetingLoadCache::Context& context, const QByteArray& search, const QByteArray& filter)
{
    const Head head = headFor(context, search, filter);
    QByteArray out(qsizetype(head.fileSize), '\0');
    std::memcpy(out.data(), &head, sizeof(head));
    std::memcpy(out.data() + head.searchAt, search.constData(), size_t(search.size()));
    std::memcpy(out.data() + head.filterAt, filter.constData(), size_t(filter.size()));
    return out;
}

std::optional<Indexes> read(QByteArrayView bytes, const MeetingLoadCache::Context& context,
                            std::shared_ptr<const void> keeper, bool sumParts, const std::function<void()>& damaged)
{
    if (bytes.size() < headSize)
        return std::nullopt;
    Head head;
    std::memcpy(&head, bytes.data(), sizeof(head));
    const auto inFile = [&](quint64 at, quint64 size) { return at <= quint64(bytes.size()) && size <= quint64(bytes.size()) - at; };
    if (std::memcmp(head.mark, mark, sizeof(mark)) != 0 || head.version != version || head.headSize != headSize
        || head.zero != 0
        || head.headSum != checksum64(QByteArrayView(reinterpret_cast<const char*>(&head), offsetof(Head, headSum)))
        || head.context != contextHash(context) || head.fileSize != quint64(bytes.size())
        || head.searchAt != quint64(headSize) || !inFile(head.searchAt, head.searchSize)
        || head.filterAt != quint64(aligned(qint64(head.searchAt + head.searchSize)))
        || !inFile(head.filterAt, head.filterSize) || head.filterAt + head.filterSize != head.fileSize)
        return std::nullopt;
    // The few bytes between the parts are nothing but zeros.
    for (quint64 at = head.searchAt + head.searchSize; at < head.filterAt; ++at)
        if (bytes[qsizetype(at)] != 0)
            return std::nullopt;
    const QByteArrayView search = bytes.sliced(qsizetype(head.searchAt), qsizetype(head.searchSize));
    const QByteArrayView filter = bytes.sliced(qsizetype(head.filterAt), qsizetype(head.filterSize));
    // The two parts are summed side by side: a launch waits for this before it answers.
    bool filterSound = !sumParts;
    std::thread summing;
    if (sumParts)
        summing = std::thread([&] { filterSound = checksum64(filter) == head.filterSum; });
    const bool searchSound = !sumParts || checksum64(search) == head.searchSum;
    if (summing.joinable())
        summing.join();
    if (!searchSound || !filterSound)
        return std::nullopt;
    // Parts not summed here are checked block by block as they are first read.
    Indexes out{StoredWordIndex::read(search, keeper, sumParts, damaged), StoredWordIndex::read(filter, keeper, sumParts, damaged), {}};
    if (!out.search || !out.filter)
        return std::nullopt;
    return out;
}

namespace {
// The note: a mark, the version, the file's device, inode, size and modification
// time, the checksum of its head (which holds the parts' checksums), then a checksum
// of it all.
QByteArray checkedNoteFor(const struct ::stat& st, quint64 headSum)
{
    QByteArray out(checkedMark, sizeof(checkedMark));
    const auto put = [&out](auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof(v)); };
    put(quint32(version));
    put(quint32(0));
    put(quint64(st.st_dev));
    put(quint64(st.st_ino));
    put(qint64(st.st_size));
    put(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    put(headSum);
    put(checksum64(out));
    return out;
}
} // namespace

QString checkedNotePath(const QString& path) { return path + QStringLiteral(".checked"); }

std::optional<Indexes> open(const QString& path, const MeetingLoadCache::Context& context)
{
    const QFileInfo info(path);
    auto fd = FileIO::openForReading(info.path(), info.fileName());
    if (!fd)
        return std::nullopt;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat st{};
    std::optional<FileIO::Mapping> mapped;
    if (::fstat(*fd, &st) == 0 && st.st_size >= headSize)
        mapped = FileIO::mapForReading(*fd, 0, st.st_size, false);
    ::close(*fd); // the mapping stays
    if (!mapped)
        return std::nullopt;
    const QByteArrayView bytes(mapped->data, qsizetype(st.st_size));
    Head head;
    std::memcpy(&head, bytes.data(), sizeof(head));
    const QByteArray note = checkedNoteFor(st, head.headSum);
    const QFileInfo noteInfo(checkedNotePath(path));
    const auto noted = FileIO::readIfPresent(noteInfo.path(), noteInfo.fileName());
    const bool checked = noted && noted->has_value() && **noted == note;
    // Damage found later in a part trusted by the note: the note goes, so that the next
    // launch sums the file, refuses it and stores the indexes anew.
    const auto damaged = [notePath = noteInfo.filePath()] { QFile::remove(notePath); };
    auto out = read(bytes, context, mapped->keeper, !checked, damaged);
    const qint64 modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (out && !checked && modifiedNs < qint64(now.tv_sec) * 1000000000 + now.tv_nsec - settlingNs)
        out->checkedNote = note;
    return out;
}

void noteChecked(const QString& path, const QByteArray& checkedNote)
{
    if (checkedNote.isEmpty())
        return;
    const QFileInfo note(checkedNotePath(path));
    (void)FileIO::writeAtomically(note.path(), note.fileName(), checkedNote);
}

Expected<void, StoreError> write(const QString& path, const MeetingLoadCache::Context& context, const QByteArray& search,
                                 const QByteArray& filter)
{
    const QFileInfo info(path);
    if (auto made = FileIO::makeDirectory(info.path()); !made)
        return unexpected(made.error());
    auto file = FileIO::StagedFile::create(info.path(), info.fileName());
    if (!file)
        return unexpected(file.error());
    // Written part by part where it goes, not joined in memory first (the parts are
    // large); the few bytes between them are written as zeros.
    const Head head = headFor(context, search, filter);
    const QByteArray between(qsizetype(head.filterAt - head.searchAt - head.searchSize), '\0');
    for (const auto& [at, bytes] : {std::pair<quint64, QByteArrayView>{0, QByteArrayView(reinterpret_cast<const char*>(&head), sizeof(head))},
                                    {head.searchAt, search},
                                    {head.searchAt + head.searchSize, between},
                                    {head.filterAt, filter}}) {
        if (bytes.isEmpty())
            continue;
        if (auto written = (*file)->writeAt(qint64(at), bytes.data(), bytes.size()); !written)
            return unexpected(written.error());
    }
    return (*file)->commit();
}

} // namespace MeetingIndexFile
