#pragma once
// One directory per meeting under the library's "Meetings" folder, holding
// "meeting.json" (the only file read back), "transcript.json", "transcript.md",
// "notes.md" and the audio tracks.
#include "FileIO.h"
#include "StoreError.h"
#include "base/Expected.h"
#include "records/Meeting.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeetingStore {
public:
    using StoreError = ::StoreError;

    // A meeting whose "meeting.json" could not be read; the file is left as it is.
    struct UnreadableMeeting {
        QString directoryPath;
        StoreError error;
        // What could still be made out of the damaged file, to name the meeting by.
        std::optional<QString> title{};
        std::optional<Timestamp> startedAt{};
        // When its folder last changed: names the meeting when its file shows nothing else.
        std::optional<Timestamp> folderChangedAt{};
    };
    // The title and start a damaged "meeting.json" still shows: its fields when it
    // is JSON of another shape, else the first ones written whole in its text.
    static void salvageHeadline(const QByteArray& bytes, UnreadableMeeting& into);
    struct LoadResult {
        std::vector<Meeting> meetings; // newest start first
        std::vector<UnreadableMeeting> unreadable;
    };

    explicit MeetingStore(const QString& rootPath); // kept in clean, absolute form; creates nothing
    // The folder `folderName` inside `libraryPath`: the library folder is trusted
    // as it is (it may be a link), the meetings folder below it is not followed
    // when it is a link. Creates nothing.
    MeetingStore(const QString& libraryPath, const QString& folderName);

    // The meetings of the user's default library (after the legacy copy).
    static Expected<MeetingStore, StoreError> defaultStore();

    // Where "now" comes from: the time a running meeting's notes are measured up
    // to, and the time of reading a file. The system's unless the owner gives its
    // clock; copies made after keep it.
    using Now = std::function<Timestamp()>;
    void setClock(Now now) { m_now = std::move(now); }

    QUrl rootURL() const { return QUrl::fromLocalFile(m_root); }
    const QString& rootPath() const { return m_root; }

    // Every readable meeting, newest start first, and the ones that could not be
    // read with their reason: one bad file never hides the others. A meeting
    // folder or "meeting.json" that is a symbolic link, a special file or an
    // oversized file is reported, never followed or read. A meeting takes the
    // name of the folder it was found in, whatever its file says.
    Expected<LoadResult, StoreError> loadAll() const;

    // loadAll() in three steps, so that a caller can read the folders on several
    // threads: the names of the candidate folders in listing order (cheap), one
    // folder's meeting (safe to call from any thread), and the assembly of the
    // outcomes, given in listing order, into the result.
    // Two folders holding one meeting (the same id: a file manager's copy, a sync
    // conflict) list it once, from the folder first in listing order (by name: the
    // original before the copies named after it), on every launch; each other one is
    // reported as a copy and left as it is.
    struct FolderOutcome {
        std::optional<Meeting> meeting;               // none: no meeting here, or unreadable
        std::optional<UnreadableMeeting> unreadable;
    };
    Expected<std::vector<QString>, StoreError> meetingFolderNames() const;
    FolderOutcome loadFolder(const QString& folderName) const;
    // The same, handing over the bytes of "meeting.json" the meeting was read from
    // (empty when there was none), so that a caller that keeps something made of the
    // file (a cache's content hash) need not read it a second time.
    FolderOutcome loadFolder(const QString& folderName, QByteArray& bytesRead) const;
    // The room a thread that reads many folders reuses from one to the next: the
    // file's bytes as read, and its long texts' (TextScratch). One per thread.
    struct ReadScratch {
        FileIO::OnceBuffer file;
        TextScratch texts;
    };
    FolderOutcome loadFolder(const QString& folderName, QByteArray& bytesRead, ReadScratch& scratch) const;
    static LoadResult assemble(std::vector<FolderOutcome> outcomes, const QString& rootPath);
    // Of several folders holding one meeting, whether `folderName` is the one that
    // lists it rather than `otherFolderName` (the same order as assemble()).
    static bool listsBefore(const QString& folderName, const QString& otherFolderName)
    {
        return folderName < otherFolderName;
    }

    // Creates the meeting's directory if needed and replaces its four files,
    // each atomically, in the order meeting.json, transcript.json, transcript.md, notes.md.
    // Refused when the folder's "meeting.json" belongs to another meeting or cannot
    // be read (it is kept as it is), or when the folder is a link. Other programs
    // may move or delete library files meanwhile: a meeting whose "meeting.json" this
    // store wrote and that is gone now is not brought back (meetingMissing), and a
    // library folder seen in this run and gone now is not created again (libraryMissing).
    Expected<void, StoreError> save(const Meeting& meeting) const;

    // Writes the user's change of a meeting already in the library: `before` is the
    // record as the caller had it, `after` the same with the change. When the file
    // holds neither what this store last wrote nor `before`, another program changed
    // it: the change is then made on its content, field by field, so that neither
    // side's change is lost. Returns the record written. Never creates the
    // meeting's folder or the library: meetingMissing, libraryMissing.
    Expected<Meeting, StoreError> saveEdit(const Meeting& before, const Meeting& after) const;

    // Fine when the library folder is there, or when this run never saw it (the
    // first start: the caller may create it); libraryMissing when it was moved or
    // deleted since. For the list files kept beside the meetings.
    Expected<void, StoreError> requireLibraryFolder() const;

    // <root>/<directoryName>; fails when the directory name is not one plain name.
    // The path keeps the bytes of a name that is not UTF-8 (FileIO::decodeName); the
    // URL does not.
    Expected<QString, StoreError> directoryPath(const Meeting& meeting) const;
    Expected<QUrl, StoreError> directoryURL(const Meeting& meeting) const;
    // <root>/<directoryName>/<name>; fails for an empty name, a path, "." or "..".
    Expected<QUrl, StoreError> fileURL(const QString& name, const Meeting& meeting) const;

private:
    // A path below the trusted base.
    QString relative(const QString& directoryName, const QString& fileName = {}) const;
    Expected<void, StoreError> checkOwnFolder(const Meeting& meeting) const;
    Expected<void, StoreError> writeFiles(const Meeting& meeting, bool callerHoldsIt) const;

    // What this run knows of the library, shared by every copy of the store.
    struct Known;

    QString m_root;
    QString m_base;   // trusted as it is; m_root == m_base + "/" + m_folder
    QString m_folder; // empty when the root itself is the base
    std::shared_ptr<Known> m_known;
    Now m_now = &Timestamp::systemNow;
};
