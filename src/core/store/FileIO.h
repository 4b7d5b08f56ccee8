#pragma once
// The stores' only way to touch files. Every operation names a trusted `base`
// folder and a path relative to it. The base is taken as it is: it may be, or lie
// under, a symbolic link (a library moved to another disk). Below it no symbolic
// link is ever followed, so a link that a backup, a sync tool or another program
// left in the library can never make a read or a write happen outside it.
//
// Only regular files are read, and only up to maxReadSize. Every write is atomic
// (a new file beside the target, synced, then renamed over it), so a reader sees
// the old or the new file whole; a link at the target is replaced itself, never
// its target. Folders the library creates are owner-only (0700), and so are the
// files it writes (0600): the library holds private conversations.
//
// Every failure comes back as a StoreError with the system's reason.
#include "StoreError.h"
#include "records/LocalJSONCoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace FileIO {

// Far above any file the library writes; a larger one is refused with a clear
// error instead of being loaded whole into memory.
inline constexpr qint64 maxReadSize = qint64(256) * 1024 * 1024;

enum class EntryType { missing, directory, regularFile, symbolicLink, other };

// What is at base/relative, without following a link at or below `relative`.
// The base itself is followed; an empty `relative` asks about the base.
Expected<EntryType, StoreError> entryType(const QString& base, const QString& relative);

// The bytes of the regular file at base/relative; no value when nothing is there.
// A link, a folder, a special file (FIFO, device, socket) or a file larger than
// maxReadSize is refused with StoreError::Kind::refusedFile.
Expected<std::optional<QByteArray>, StoreError> readIfPresent(const QString& base, const QString& relative);

// Memory for readOnceIfPresent(), kept by its caller from file to file.
struct OnceBuffer {
    std::unique_ptr<char, void (*)(void*)> data{nullptr, &std::free};
    size_t capacity = 0;
};
// The same, for a file read to be looked at once (its content checked): read past
// the page cache where the file system allows it, unless the file is there whole
// already, as reading a whole library through it would push out what it holds for
// the rest of the desktop. The bytes stay in `buffer` until its next use.
Expected<std::optional<QByteArrayView>, StoreError> readOnceIfPresent(const QString& base, const QString& relative,
                                                                      OnceBuffer& buffer);

// Creates the base (with any missing parents) and then every folder of `relative`;
// existing folders are fine. New folders are 0700. A link or a file where a folder
// should be is an error.
Expected<void, StoreError> makeDirectory(const QString& base, const QString& relative = {});

// Replaces base/relative with `data` whole (a new 0600 file), or leaves the old one
// untouched. The folder that holds it must exist.
Expected<void, StoreError> writeAtomically(const QString& base, const QString& relative, const QByteArray& data);

// Copies the regular file at fromBase/fromRelative to toBase/toRelative, which must
// not exist yet (it is never overwritten). A failed copy leaves nothing behind.
Expected<void, StoreError> copyNewFile(const QString& fromBase, const QString& fromRelative, const QString& toBase,
                                       const QString& toRelative);

// Opens the regular file at base/relative for reading, never through a link and
// never waiting on a FIFO: anything else there is refused with refusedFile. The
// caller owns (and closes) the descriptor.
Expected<int, StoreError> openForReading(const QString& base, const QString& relative);

// Opens base/relative for writing from its start: created 0600 or emptied and set
// to 0600, never through a link; a folder, FIFO or device there is refused. For a
// file written as it grows (a recording's stream). The caller owns the descriptor.
Expected<int, StoreError> openForWriting(const QString& base, const QString& relative);

// A file written in pieces that appears at base/relative only when committed, as
// writeAtomically's does: a new 0600 file beside it, synced, renamed over it (a
// link there is replaced, never followed). Dropped uncommitted, it leaves nothing.
class StagedFile {
public:
    static Expected<std::unique_ptr<StagedFile>, StoreError> create(const QString& base, const QString& relative);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    int fd() const { return m_fd; }
    // All of `data` at `offset`.
    Expected<void, StoreError> writeAt(qint64 offset, const char* data, qint64 size);
    Expected<void, StoreError> commit();

private:
    StagedFile() = default;
    int m_folder = -1;
    int m_fd = -1;
    QByteArray m_name;
    QString m_leaf;
    QString m_path;
};

struct DirectoryEntry {
    QString name;
    EntryType type; // of the entry itself: a link is symbolicLink, whatever it points at
};
// The entries of the folder base/relative (without "." and ".."), sorted by name.
Expected<std::vector<DirectoryEntry>, StoreError> listDirectory(const QString& base, const QString& relative = {});

// Whether anything (file, folder, even a dangling link) is at `path`.
bool exists(const QString& path);

// A folder held open to be asked about many paths under it: each is looked up from
// the folder, not walked again from the root (a launch asks about every meeting's
// folder).
class HeldFolder {
public:
    explicit HeldFolder(const QString& path);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    // As exists(path + '/' + relative).
    bool exists(const QString& relative) const;

private:
    QString m_path;
    int m_fd = -1; // -1 when it could not be opened: asked by path then
};

// [offset, offset + length) of the open file `fd` mapped read-only and shared, kept
// mapped while the keeper lives (a text read where it lies holds it); none when the
// system refuses. `randomAccess`: pages are read one by one as touched, not ahead.
// Safe only while no byte of the range changes: files mapped so are only appended
// to, or replaced by another file renamed over them.
struct Mapping {
    const char* data = nullptr;
    std::shared_ptr<const void> keeper;
};
std::optional<Mapping> mapForReading(int fd, qint64 offset, qint64 length, bool randomAccess);

// base/relative as one path, for messages and callers.
QString join(const QString& base, const QString& relative);

// A file name as the system keeps it (bytes) and as the library holds it. A name
// that is not valid UTF-8 (a folder synced from another system, restored from an
// archive) keeps its bytes: each byte UTF-8 cannot read is held as a lone
// surrogate (U+DC80 to U+DCFF) and written back as that byte, so that the folder
// is found again by its name and never written under another one. Valid UTF-8
// never gives such a surrogate, so no two names give the same text.
QString decodeName(QByteArrayView bytes);
QByteArray encodeName(QStringView name);

template <typename T>
Expected<void, StoreError> writeJson(const QString& base, const QString& relative, const T& value)
{
    auto data = LocalJSONCoding::encode(value);
    if (!data)
        return unexpected(StoreError::unencodable(join(base, relative), data.error()));
    return writeAtomically(base, relative, *data);
}

// No value when nothing is there.
template <typename T>
Expected<std::optional<T>, StoreError> readJsonIfPresent(const QString& base, const QString& relative)
{
    auto data = readIfPresent(base, relative);
    if (!data)
        return unexpected(data.error());
    if (!data->has_value())
        return std::optional<T>();
    auto value = LocalJSONCoding::decode<T>(**data);
    if (!value)
        return unexpected(StoreError::unreadableFile(join(base, relative), value.error()));
    return std::optional<T>(std::move(*value));
}

} // namespace FileIO
