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
// a file with that very content. Every byte is under a checksum, checked before
// anything of the file is used.
#include "MeetingLoadCache.h"
#include "StoreError.h"
#include "base/Expected.h"
#include "search/StoredWordIndex.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace MeetingIndexFile {

// Raised for any change of the file's bytes or of what its parts mean.
inline constexpr quint32 version = 1;

// The index file beside the cache at `cachePath`.
QString pathBeside(const QString& cachePath);

struct Indexes {
    std::shared_ptr<const StoredWordIndex> search, filter;
};
// The indexes at `path`, when the file is there, whole, of this version and made under `context`.
std::optional<Indexes> open(const QString& path, const MeetingLoadCache::Context& context);
// The same from bytes (a file's whole content, 8-byte aligned, kept by `keeper`).
std::optional<Indexes> read(QByteArrayView bytes, const MeetingLoadCache::Context& context,
                            std::shared_ptr<const void> keeper);

// The file's bytes for the two indexes' stored forms (StoredWordIndex::Builder::form()).
QByteArray form(const MeetingLoadCache::Context& context, const QByteArray& search, const QByteArray& filter);
// Writes them at `path`, replacing the file whole (readers of the old one keep it).
Expected<void, StoreError> write(const QString& path, const MeetingLoadCache::Context& context, const QByteArray& search,
                                 const QByteArray& filter);

} // namespace MeetingIndexFile
