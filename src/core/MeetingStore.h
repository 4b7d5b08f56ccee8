#pragma once
// One directory per meeting under the library's "Meetings" folder, holding
// "meeting.json" (the only file read back), "transcript.json", "transcript.md",
// "notes.md" and the audio tracks.
#include "Expected.h"
#include "Meeting.h"
#include "StoreError.h"

#include <QString>
#include <QUrl>
#include <vector>

class MeetingStore {
public:
    using StoreError = ::StoreError;

    // A meeting whose "meeting.json" could not be read; the file is left as it is.
    struct UnreadableMeeting {
        QString directoryPath;
        StoreError error;
    };
    struct LoadResult {
        std::vector<Meeting> meetings; // newest start first
        std::vector<UnreadableMeeting> unreadable;
    };

    explicit MeetingStore(const QString& rootPath); // kept in clean, absolute form; creates nothing

    // The meetings of the user's default library (after the legacy copy).
    static Expected<MeetingStore, StoreError> defaultStore();

    QUrl rootURL() const { return QUrl::fromLocalFile(m_root); }
    const QString& rootPath() const { return m_root; }

    // Every readable meeting, newest start first, and the ones that could not be
    // read with their reason: one bad file never hides the others.
    Expected<LoadResult, StoreError> loadAll() const;

    // Creates the meeting's directory if needed and replaces its four files,
    // each atomically, in the order meeting.json, transcript.json, transcript.md, notes.md.
    Expected<void, StoreError> save(const Meeting& meeting) const;

    // <root>/<directoryName>; fails when the directory name is not one plain name.
    Expected<QUrl, StoreError> directoryURL(const Meeting& meeting) const;
    // <root>/<directoryName>/<name>; fails for an empty name, a path, "." or "..".
    Expected<QUrl, StoreError> fileURL(const QString& name, const Meeting& meeting) const;

private:
    Expected<QString, StoreError> directoryPath(const Meeting& meeting) const;

    QString m_root;
};
