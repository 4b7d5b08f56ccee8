#pragma once
// The mark that a recording saved by quitting leaves in its meeting's folder:
// such a recording is processed after the next start, while one cut off by a
// crash is not. A file beside the meeting's record, so the record keeps its form
// and earlier versions simply ignore it.
#include "store/FileIO.h"
#include "store/MeetingStore.h"

#include <optional>
#include <unistd.h>

namespace SavedAtQuitMark {
inline const QString fileName = QStringLiteral("awaiting-processing");

// By the folder's path as the library names it (not through a URL, which loses the
// bytes of a name that is not UTF-8): set, asked and cleared where isSetIn looks.
inline std::optional<QString> pathFor(const MeetingStore& store, const Meeting& meeting)
{
    const auto dir = store.directoryPath(meeting);
    if (!dir)
        return std::nullopt;
    return *dir + QLatin1Char('/') + fileName;
}

inline bool set(const MeetingStore& store, const Meeting& meeting)
{
    const auto dir = store.directoryPath(meeting);
    return dir && bool(FileIO::writeAtomically(*dir, fileName, QByteArray()));
}

inline bool isSet(const MeetingStore& store, const Meeting& meeting)
{
    const auto path = pathFor(store, meeting);
    return path && FileIO::exists(*path);
}

// The same asked of many meetings at once (a launch asks it of every recorded one):
// from the library's folder held open, without a path or URL made for each.
inline bool isSetIn(const FileIO::HeldFolder& root, const Meeting& meeting)
{
    return Meeting::isSafeDirectoryName(meeting.directoryName)
        && root.exists(meeting.directoryName + QLatin1Char('/') + fileName);
}

inline void clear(const MeetingStore& store, const Meeting& meeting)
{
    if (const auto path = pathFor(store, meeting))
        ::unlink(FileIO::encodeName(*path).constData());
}
} // namespace SavedAtQuitMark
