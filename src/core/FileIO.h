#pragma once
// The stores' only way to touch files: every write is atomic (QSaveFile: a
// temporary file beside the target, flushed, synced and renamed over it), and
// every failure comes back as a StoreError with the system's reason.
#include "LocalJSONCoding.h"
#include "StoreError.h"

#include <QByteArray>
#include <QString>

namespace FileIO {

// Replaces `path` with `data` whole, or leaves the old file untouched.
Expected<void, StoreError> writeAtomically(const QString& path, const QByteArray& data);

Expected<QByteArray, StoreError> readAll(const QString& path);

// Creates a directory and any missing parents; an existing directory is fine.
Expected<void, StoreError> makeDirectory(const QString& path);

// Whether anything (file, directory, even a dangling link) is at `path`.
bool exists(const QString& path);

template <typename T>
Expected<void, StoreError> writeJson(const QString& path, const T& value)
{
    auto data = LocalJSONCoding::encode(value);
    if (!data)
        return unexpected(StoreError::unencodable(path, data.error()));
    return writeAtomically(path, *data);
}

template <typename T>
Expected<T, StoreError> readJson(const QString& path)
{
    auto data = readAll(path);
    if (!data)
        return unexpected(data.error());
    auto value = LocalJSONCoding::decode<T>(*data);
    if (!value)
        return unexpected(StoreError::unreadableFile(path, value.error()));
    return std::move(*value);
}

} // namespace FileIO
