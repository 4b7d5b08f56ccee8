#pragma once
// The search's and the meeting filter's word indexes kept between launches, read in
// place: a launch maps the file and answers from it for every meeting whose file is
// unchanged, instead of filling both indexes again from the start-up cache.
//
// A file of its own beside the start-up cache (MeetingLoadCache), not a part of it:
// the cache only grows by appends between rewrites, while the index is a whole made
// anew, written to a new file renamed over the old one; a damaged index then costs
// its own rebuild, never the cache's. It is derived, like the cache: a missing,
// damaged or other-version file, or one made for another library or folding, is not
// used, and the indexes are filled from the cache or the meeting files as before.
// Each entry carries the stamp of the meeting file's content it was made from
// (MeetingLoadCache::contentHash): an entry is used only for a meeting read from
// a file with that very content. Every byte is under a checksum, checked before it
// is used; the whole file once per version of the file: a launch that found
// both parts whole notes so beside it (noteChecked()), and a launch that finds that
// very file unchanged (device, inode, size, modification time, head) checks its
// head and each part's tables (StoredWordIndex::read) but does not read it whole:
// each block of postings is checked when first read, and damage found there then
// drops the note.
#include "MeetingLoadCache.h"
#include "StoreError.h"
#include "base/Expected.h"
#include "search/StoredWordIndex.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace MeetingIndexFile {

// Raised for any change of the file's bytes or of what its parts mean.
inline constexpr quint32 version = 2;
// A file changed this recently may change again within its times' resolution
// without its times showing it: its check is not noted.
inline constexpr qint64 settlingNs = qint64(2) * 1000 * 1000 * 1000;

// The index file beside the cache at `cachePath`.
QString pathBeside(const QString& cachePath);

struct Indexes {
    std::shared_ptr<const StoredWordIndex> search, filter;
    // The note that this file's parts were found whole, for noteChecked() to keep:
    // empty when it was noted already, or the file changed too recently.
    QByteArray checkedNote;
};
// The indexes at `path`, when the file is there, whole, of this version and made under `context`.
std::optional<Indexes> open(const QString& path, const MeetingLoadCache::Context& context);
// The same from bytes (a file's whole content, 8-byte aligned, kept by `keeper`);
// `sumParts` false for a file noted whole (its head and each part's tables are checked
// still, and each block of postings when first read; `damaged` is called then when
// one is found damaged).
std::optional<Indexes> read(QByteArrayView bytes, const MeetingLoadCache::Context& context,
                            std::shared_ptr<const void> keeper, bool sumParts = true,
                            const std::function<void()>& damaged = {});
// Notes beside the file at `path` that open() found its parts whole (its
// `checkedNote`), for later launches to skip their checksums while the file stays as
// it is. A failure changes nothing (the next launch checks them again).
void noteChecked(const QString& path, const QByteArray& checkedNote);
// Where that note is kept for the index file at `path`.
QString checkedNotePath(const QString& path);

// The file's bytes for the two indexes' stored forms (StoredWordIndex::Builder::form()).
QByteArray form(const MeetingLoadCache::Context& context, const QByteArray& search, const QByteArray& filter);
// Writes them at `path`, replacing the file whole (readers of the old one keep it).
Expected<void, StoreError> write(const QString& path, const MeetingLoadCache::Context& context, const QByteArray& search,
                                 const QByteArray& filter);

} // namespace MeetingIndexFile
