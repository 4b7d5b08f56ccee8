#include "MeetingStore.h"

#include "FileIO.h"
#include "MeetingExport.h"
#include "MeetingMerge.h"
#include "base/LargePages.h"
#include "records/MeetingJsonReader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <mutex>
#include <sys/stat.h>

namespace {
const QString kMeetingFile = QStringLiteral("meeting.json");
const QString kTranscriptJsonFile = QStringLiteral("transcript.json");
const QString kTranscriptMarkdownFile = QStringLiteral("transcript.md");
const QString kNotesFile = QStringLiteral("notes.md");

size_t contentHash(const QByteArray& bytes) { return qHashBits(bytes.constData(), size_t(bytes.size()), 0); }
} // namespace

struct MeetingStore::Known {
    // Once the library folder was there, a missing one was moved or deleted by
    // another program: creating it again would split the library in two.
    std::atomic<bool> baseSeen{false};

    // By folder: each meeting whose "meeting.json" this run wrote (gone later, it
    // was moved or deleted on purpose), and a hash of the file as last written
    // where the caller holds that same record. The file is read again before an
    // edit is written: a time and size cannot tell a rewrite of the same size
    // within the file system's clock tick, and the read costs little beside the
    // four synced writes that follow.
    std::mutex lock;
    QSet<QString> written;
    QHash<QString, size_t> held;

    bool wasWritten(const QString& folder)
    {
        std::lock_guard guard(lock);
        return written.contains(folder);
    }
    std::optional<size_t> heldHash(const QString& folder)
    {
        std::lock_guard guard(lock);
        const auto it = held.constFind(folder);
        return it == held.constEnd() ? std::nullopt : std::optional<size_t>(*it);
    }
};

MeetingStore::MeetingStore(const QString& rootPath)
    : m_root(QDir::cleanPath(QDir(rootPath).absolutePath())), m_base(m_root), m_known(std::make_shared<Known>())
{
    const auto type = FileIO::entryType(m_base, {});
    m_known->baseSeen = type && *type != FileIO::EntryType::missing;
}

MeetingStore::MeetingStore(const QString& libraryPath, const QString& folderName)
    : m_root(QDir::cleanPath(QDir(libraryPath).absolutePath() + QLatin1Char('/') + folderName)),
      m_base(QDir::cleanPath(QDir(libraryPath).absolutePath())),
      m_folder(folderName),
      m_known(std::make_shared<Known>())
{
    const auto type = FileIO::entryType(m_base, {});
    m_known->baseSeen = type && *type != FileIO::EntryType::missing;
}

QString MeetingStore::relative(const QString& directoryName, const QString& fileName) const
{
    QString out = m_folder;
    for (const QString& part : {directoryName, fileName}) {
        if (part.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char('/');
        out += part;
    }
    return out;
}

Expected<MeetingStore::LoadResult, StoreError> MeetingStore::loadAll() const
{
    auto names = meetingFolderNames();
    if (!names)
        return unexpected(names.error());
    std::vector<FolderOutcome> outcomes;
    outcomes.reserve(names->size());
    ReadScratch scratch;
    QByteArray bytes;
    for (const QString& name : *names)
        outcomes.push_back(loadFolder(name, bytes, scratch));
    return assemble(std::move(outcomes), m_root);
}

Expected<std::vector<QString>, StoreError> MeetingStore::meetingFolderNames() const
{
    std::vector<QString> names;
    auto rootType = FileIO::entryType(m_base, m_folder);
    if (!rootType)
        return unexpected(rootType.error());
    if (*rootType == FileIO::EntryType::missing)
        return names;
    auto entries = FileIO::listDirectory(m_base, m_folder);
    if (!entries)
        return unexpected(entries.error());
    for (const FileIO::DirectoryEntry& entry : *entries) {
        // Hidden entries (names beginning with a dot) are left out, and so are
        // stray files; a link is kept, to be reported, since it may stand for a meeting.
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        if (entry.type != FileIO::EntryType::directory && entry.type != FileIO::EntryType::symbolicLink)
            continue;
        names.push_back(entry.name);
    }
    return names;
}

MeetingStore::FolderOutcome MeetingStore::loadFolder(const QString& folderName) const
{
    QByteArray bytes;
    return loadFolder(folderName, bytes);
}

MeetingStore::FolderOutcome MeetingStore::loadFolder(const QString& folderName, QByteArray& bytesRead) const
{
    ReadScratch scratch;
    return loadFolder(folderName, bytesRead, scratch);
}

MeetingStore::FolderOutcome MeetingStore::loadFolder(const QString& folderName, QByteArray& bytesRead,
                                                     ReadScratch& scratch) const
{
    FolderOutcome outcome;
    // Its room is kept for a caller that passes it again for the next file, but for a rare huge file's.
    if (bytesRead.capacity() > 8 * 1024 * 1024)
        bytesRead = QByteArray();
    bytesRead.resize(0);
    const QString file = relative(folderName, kMeetingFile);
    // One bad meeting never hides the others: it is reported and left untouched.
    const auto unreadable = [&](const StoreError& error) {
        outcome.unreadable.emplace();
        outcome.unreadable->directoryPath = m_root + QLatin1Char('/') + folderName;
        outcome.unreadable->error = error;
        struct stat st{};
        if (::lstat(FileIO::encodeName(m_root + QLatin1Char('/') + folderName).constData(), &st) == 0)
            outcome.unreadable->folderChangedAt =
                Timestamp::fromUnixSeconds(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
        return outcome;
    };
    // Read once and kept parsed: past the page cache, so that reading a whole library
    // pushes neither the desktop's pages out of memory nor its own into it.
    FileIO::OnceBuffer& buffer = scratch.file;
    const auto read = FileIO::readOnceIfPresent(m_base, file, buffer);
    if (!read)
        return unreadable(read.error());
    if (!read->has_value())
        return outcome;
    QByteArray& bytes = bytesRead;
    bytes.resize((*read)->size());
    if (!bytes.isEmpty())
        std::memcpy(bytes.data(), (*read)->data(), size_t(bytes.size()));
    if (buffer.capacity > 8 * 1024 * 1024)
        buffer = {}; // a rare huge file's room is not kept for the thread's life
    // Our saver's files are read without Qt's tree; any other goes the tree's way.
    std::optional<Meeting> quick = MeetingJsonReader::read(bytes, &scratch.texts);
    auto meeting = quick ? Expected<Meeting, JsonError>(std::move(*quick))
                         : LocalJSONCoding::decode<Meeting>(bytes, &scratch.texts, m_now());
    if (!meeting) {
        unreadable(StoreError::unreadableFile(FileIO::join(m_base, file), meeting.error()));
        salvageHeadline(bytes, *outcome.unreadable);
        bytesRead.resize(0); // handed over only with a meeting
        return outcome;
    }
    // The folder is where the meeting lives: a name copied from another
    // meeting, or a hidden one, must not send its saves elsewhere.
    meeting->directoryName = folderName;
    outcome.meeting = std::move(*meeting);
    return outcome;
}

void MeetingStore::salvageHeadline(const QByteArray& bytes, UnreadableMeeting& into)
{
    constexpr qsizetype longestTitle = 200;
    auto keepTitle = [&](const QString& title) {
        const QString simplified = title.simplified();
        if (!simplified.isEmpty())
            into.title = simplified.left(longestTitle);
    };
    auto keepStart = [&](double seconds) {
        // A start no calendar shows (NaN, centuries away) names nothing.
        if (std::isfinite(seconds) && qAbs(seconds) < 1e10)
            into.startedAt = Timestamp::fromReferenceSeconds(seconds);
    };
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        if (object.value(QLatin1String("title")).isString())
            keepTitle(object.value(QLatin1String("title")).toString());
        if (object.value(QLatin1String("startedAt")).isDouble())
            keepStart(object.value(QLatin1String("startedAt")).toDouble());
        return;
    }
    // Cut short or damaged further on: the fields written whole before the damage.
    const QString text = QString::fromUtf8(bytes.left(64 * 1024));
    static const QRegularExpression title(QStringLiteral(R"re("title"\s*:\s*("(?:[^"\\\n]|\\.){0,%1}"))re").arg(longestTitle * 6));
    if (const QRegularExpressionMatch m = title.match(text); m.hasMatch()) {
        const QJsonDocument quoted = QJsonDocument::fromJson(QByteArray("[") + m.captured(1).toUtf8() + "]");
        if (quoted.isArray() && quoted.array().first().isString())
            keepTitle(quoted.array().first().toString());
    }
    static const QRegularExpression start(QStringLiteral(R"re("startedAt"\s*:\s*(-?\d{1,12}(?:\.\d{1,9})?)(?=\s*[,}]))re"));
    if (const QRegularExpressionMatch m = start.match(text); m.hasMatch())
        keepStart(m.captured(1).toDouble());
}

MeetingStore::LoadResult MeetingStore::assemble(std::vector<FolderOutcome> outcomes, const QString& rootPath)
{
    LoadResult result;
    // Every meeting is saved, selected and edited by its id: a second folder holding
    // it is named to the user, never listed beside it or written to.
    QHash<QUuid, size_t> listed; // the folder that lists each meeting, by id: its place in `kept`
    listed.reserve(qsizetype(outcomes.size()));
    // Found where they lie and ordered there, then each moved once into the result: a
    // meeting is large, and moving thousands of them around in a sort costs seconds.
    std::vector<Meeting*> kept;
    kept.reserve(outcomes.size());
    for (FolderOutcome& o : outcomes) {
        if (o.meeting) {
            const auto it = listed.constFind(o.meeting->id);
            if (it == listed.constEnd()) {
                listed.insert(o.meeting->id, kept.size());
                kept.push_back(&*o.meeting);
                continue;
            }
            QString keptName = kept[*it]->directoryName;
            QString copy = o.meeting->directoryName;
            if (!listsBefore(keptName, copy)) {
                // Given out of listing order: the one first in it lists the meeting.
                std::swap(*kept[*it], *o.meeting);
                std::swap(keptName, copy);
            }
            UnreadableMeeting report;
            report.directoryPath = rootPath + QLatin1Char('/') + copy;
            report.error = StoreError::duplicateMeeting(report.directoryPath, rootPath + QLatin1Char('/') + keptName);
            report.title = o.meeting->title;
            report.startedAt = o.meeting->startedAt;
            result.unreadable.push_back(std::move(report));
        } else if (o.unreadable) {
            result.unreadable.push_back(std::move(*o.unreadable));
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Meeting* a, const Meeting* b) { return a->startedAt > b->startedAt; });
    result.meetings.reserve(kept.size());
    // As long as the library: large pages, where the system has them, spare most of
    // the first touches of its memory.
    LargePages::prefer(result.meetings.data(), result.meetings.capacity() * sizeof(Meeting));
    for (Meeting* m : kept)
        result.meetings.push_back(std::move(*m));
    return result;
}

Expected<QString, StoreError> MeetingStore::directoryPath(const Meeting& meeting) const
{
    // The name comes from a file; a name like ".." or "a/b" must never lead a save outside the root.
    if (!Meeting::isSafeDirectoryName(meeting.directoryName))
        return unexpected(StoreError::invalidFileName(meeting.directoryName));
    return m_root + QLatin1Char('/') + meeting.directoryName;
}

Expected<QUrl, StoreError> MeetingStore::directoryURL(const Meeting& meeting) const
{
    auto dir = directoryPath(meeting);
    if (!dir)
        return unexpected(dir.error());
    return QUrl::fromLocalFile(*dir + QLatin1Char('/'));
}

Expected<QUrl, StoreError> MeetingStore::fileURL(const QString& name, const Meeting& meeting) const
{
    if (!Meeting::isSafeFileName(name))
        return unexpected(StoreError::invalidFileName(name));
    auto dir = directoryPath(meeting);
    if (!dir)
        return unexpected(dir.error());
    return QUrl::fromLocalFile(*dir + QLatin1Char('/') + name);
}

Expected<void, StoreError> MeetingStore::checkOwnFolder(const Meeting& meeting) const
{
    const QString file = relative(meeting.directoryName, kMeetingFile);
    // A folder in the file's place holds no meeting to protect; writing the file fails then.
    if (auto type = FileIO::entryType(m_base, file); type && *type == FileIO::EntryType::directory)
        return {};
    auto existing = FileIO::readIfPresent(m_base, file);
    if (!existing)
        return unexpected(existing.error());
    if (!existing->has_value())
        return {};
    // Only the identifier matters here; whatever else the file holds is replaced.
    const auto parsed = LocalJSONCoding::parseDocument(**existing);
    const QString id = parsed && parsed->isObject() ? parsed->toObject().value(QLatin1String("id")).toString() : QString();
    const QUuid owner = QUuid::fromString(id);
    if (owner.isNull())
        return unexpected(StoreError::unreadableFileKept(FileIO::join(m_base, file)));
    if (owner != meeting.id)
        return unexpected(StoreError::folderOfAnotherMeeting(m_root + QLatin1Char('/') + meeting.directoryName));
    return {};
}

Expected<void, StoreError> MeetingStore::requireLibraryFolder() const
{
    const auto type = FileIO::entryType(m_base, {});
    if (!type)
        return unexpected(type.error());
    if (*type != FileIO::EntryType::missing) {
        m_known->baseSeen = true;
        return {};
    }
    if (m_known->baseSeen)
        return unexpected(StoreError::libraryMissing(m_base));
    return {};
}

Expected<void, StoreError> MeetingStore::save(const Meeting& meeting) const
{
    auto dir = directoryPath(meeting);
    if (!dir)
        return unexpected(dir.error());
    if (auto library = requireLibraryFolder(); !library)
        return library;
    const QString name = meeting.directoryName;
    // Written before in this run and gone now: moved or deleted on purpose.
    if (m_known->wasWritten(name)) {
        const auto type = FileIO::entryType(m_base, relative(name, kMeetingFile));
        if (type && *type == FileIO::EntryType::missing)
            return unexpected(StoreError::meetingMissing(*dir));
    }
    if (auto own = checkOwnFolder(meeting); !own)
        return own;
    if (auto made = FileIO::makeDirectory(m_base, relative(name)); !made)
        return made;
    return writeFiles(meeting, true);
}

Expected<Meeting, StoreError> MeetingStore::saveEdit(const Meeting& before, const Meeting& after) const
{
    auto dir = directoryPath(after);
    if (!dir)
        return unexpected(dir.error());
    const auto library = FileIO::entryType(m_base, {});
    if (!library)
        return unexpected(library.error());
    if (*library == FileIO::EntryType::missing)
        return unexpected(StoreError::libraryMissing(m_base));
    m_known->baseSeen = true;

    const QString name = after.directoryName;
    const QString file = relative(name, kMeetingFile);
    auto bytes = FileIO::readIfPresent(m_base, file);
    if (!bytes)
        return unexpected(bytes.error());
    if (!bytes->has_value())
        return unexpected(StoreError::meetingMissing(*dir));

    Meeting target = after;
    if (m_known->heldHash(name) != contentHash(**bytes)) {
        // Not what this store last wrote (or nothing written yet in this run): what
        // the file holds decides whether another program changed the meeting.
        auto current = LocalJSONCoding::decode<Meeting>(**bytes, nullptr, m_now());
        if (!current)
            return unexpected(StoreError::unreadableFileKept(FileIO::join(m_base, file)));
        if (current->id != after.id)
            return unexpected(StoreError::folderOfAnotherMeeting(*dir));
        current->directoryName = name;
        if (!(*current == before))
            target = MeetingMerge::edit(*current, before, after);
    }
    // A merged record is not yet what the caller holds: until it is, the next
    // edit must look at the file's content again rather than trust the hash.
    const bool merged = !(target == after);
    if (auto written = writeFiles(target, !merged); !written)
        return unexpected(written.error());
    return target;
}

Expected<void, StoreError> MeetingStore::writeFiles(const Meeting& meeting, bool callerHoldsIt) const
{
    const QString name = meeting.directoryName;
    // Each file is replaced atomically; the first failure stops the save and the
    // files after it keep their previous content.
    const QString meetingFile = relative(name, kMeetingFile);
    // Read once for all four files; texts that cannot be read are never written
    // as an empty transcript over the ones on disk.
    const auto texts = meeting.readTexts();
    if (!texts)
        return unexpected(StoreError::unreadableTranscript(m_root + QLatin1Char('/') + name));
    Expected<QByteArray, JsonError> record = unexpected(JsonError());
    try {
        record = LocalJSONCoding::encodeDocument(meeting.toJson(*texts));
    } catch (const JsonError& e) {
        record = unexpected(e);
    }
    if (!record)
        return unexpected(StoreError::unencodable(FileIO::join(m_base, meetingFile), record.error()));
    if (auto written = FileIO::writeAtomically(m_base, meetingFile, *record); !written)
        return written;
    m_known->baseSeen = true;
    {
        std::lock_guard guard(m_known->lock);
        m_known->written.insert(name);
        if (callerHoldsIt)
            m_known->held.insert(name, contentHash(*record));
        else
            m_known->held.remove(name);
    }
    if (auto written = FileIO::writeJson(m_base, relative(name, kTranscriptJsonFile), texts->segments); !written)
        return written;
    const QString transcript =
        texts->segments.empty() ? texts->transcript : MeetingExport::transcriptMarkdown(texts->segments);
    if (auto written = FileIO::writeAtomically(m_base, relative(name, kTranscriptMarkdownFile), transcript.toUtf8()); !written)
        return written;
    return FileIO::writeAtomically(m_base, relative(name, kNotesFile),
                                   MeetingExport::markdownExport(meeting, *texts, m_now()).toUtf8());
}
