/*
 * Reads and writes meetings as directories of files below one root. Loading walks the root's
 * subdirectories and sorts what it finds into readable meetings and failures, while saving derives
 * further files from one in-memory meeting. Paths built from a meeting pass through directoryPath,
 * which checks its directory name first. The object holds only the root path, so each load goes
 * back to the disk.
 */
#include "MeetingStore.h"

#include "FileIO.h"
#include "MeetingExport.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {
const QString kMeetingFile = QStringLiteral("meeting.json");
const QString kTranscriptJsonFile = QStringLiteral("transcript.json");
const QString kTranscriptMarkdownFile = QStringLiteral("transcript.md");
const QString kNotesFile = QStringLiteral("notes.md");
} // namespace

// directoryPath appends names with a plain "/", so the root must be clean. Being absolute, it also
// stays put when the working directory changes.
MeetingStore::MeetingStore(const QString& rootPath) : m_root(QDir::cleanPath(QDir(rootPath).absolutePath())) {}

Expected<MeetingStore::LoadResult, StoreError> MeetingStore::loadAll() const
{
    LoadResult result;
    const QFileInfo root(m_root);
    // A root that does not exist yet is an empty library, not an error; a root that is a file or
    // cannot be read is one.
    if (!root.exists())
        return result;
    if (!root.isDir())
        return unexpected(StoreError::fileSystem(QStringLiteral("No se pudo leer la carpeta"), m_root, QStringLiteral("no es una carpeta")));
    if (!root.isReadable())
        return unexpected(StoreError::fileSystem(QStringLiteral("No se pudo leer la carpeta"), m_root, QStringLiteral("permiso denegado")));

    // Hidden entries (names beginning with a dot) are left out.
    const auto entries = QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString file = entry.filePath() + QLatin1Char('/') + kMeetingFile;
        // A directory without meeting.json is skipped silently and does not count as unreadable.
        if (!FileIO::exists(file))
            continue;
        // One bad meeting never hides the others: it is reported and left untouched.
        auto meeting = FileIO::readJson<Meeting>(file);
        if (meeting)
            result.meetings.push_back(std::move(*meeting));
        else
            result.unreadable.push_back({entry.filePath(), meeting.error()});
    }
    // Stable, so meetings with the same start keep the name order of the directory listing.
    std::stable_sort(result.meetings.begin(), result.meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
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
    // The trailing slash marks a directory: resolving "notes.md" against the URL then lands inside
    // it instead of replacing its last component.
    return QUrl::fromLocalFile(*dir + QLatin1Char('/'));
}

Expected<QUrl, StoreError> MeetingStore::fileURL(const QString& name, const Meeting& meeting) const
{
    if (!Meeting::isSafeDirectoryName(name)) // the same rule: one plain path component
        return unexpected(StoreError::invalidFileName(name));
    auto dir = directoryPath(meeting);
    if (!dir)
        return unexpected(dir.error());
    return QUrl::fromLocalFile(*dir + QLatin1Char('/') + name);
}

// meeting.json goes first because loadAll reads nothing else: when a later file fails, the meeting
// already loads with its new content.
Expected<void, StoreError> MeetingStore::save(const Meeting& meeting) const
{
    auto dir = directoryPath(meeting);
    if (!dir)
        return unexpected(dir.error());
    if (auto made = FileIO::makeDirectory(*dir); !made)
        return made;
    const QString base = *dir + QLatin1Char('/');
    // Each file is replaced atomically; the first failure stops the save and the
    // files after it keep their previous content.
    if (auto written = FileIO::writeJson(base + kMeetingFile, meeting); !written)
        return written;
    if (auto written = FileIO::writeJson(base + kTranscriptJsonFile, meeting.transcriptSegments); !written)
        return written;
    // Segments win over the plain transcript, which is written as it stands only when there are
    // none.
    const QString transcript = meeting.transcriptSegments.empty() ? meeting.transcript : MeetingExport::transcriptMarkdown(meeting);
    if (auto written = FileIO::writeAtomically(base + kTranscriptMarkdownFile, transcript.toUtf8()); !written)
        return written;
    return FileIO::writeAtomically(base + kNotesFile, MeetingExport::markdownExport(meeting).toUtf8());
}
