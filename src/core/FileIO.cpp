/*
 * Turns Qt and standard library file operations into results whose failures carry the path and a
 * reason. The header's JSON templates go through writeAtomically and readAll, and makeDirectory
 * prepares the folder that a write needs. No function keeps state between calls.
 */
#include "FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace FileIO {

Expected<void, StoreError> writeAtomically(const QString& path, const QByteArray& data)
{
    const QString action = QStringLiteral("No se pudo escribir");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return unexpected(StoreError::fileSystem(action, path, file.errorString()));
    // A short write counts as a failure. The reason is taken before cancelWriting(), which puts
    // its own error in place.
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return unexpected(StoreError::fileSystem(action, path, reason));
    }
    // commit() flushes, syncs and renames; on failure the temporary file is removed
    // and the old file stays as it was.
    if (!file.commit())
        return unexpected(StoreError::fileSystem(action, path, file.errorString()));
    return {};
}

Expected<QByteArray, StoreError> readAll(const QString& path)
{
    const QString action = QStringLiteral("No se pudo leer");
    QFile file(path);
    if (QFileInfo(path).isDir())
        return unexpected(StoreError::fileSystem(action, path, QStringLiteral("es una carpeta, no un archivo")));
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(StoreError::fileSystem(action, path, file.errorString()));
    QByteArray data = file.readAll();
    // QFile::readAll() returns whatever it got before an error, so only error() tells a failed
    // read from an empty file.
    if (file.error() != QFileDevice::NoError)
        return unexpected(StoreError::fileSystem(action, path, file.errorString()));
    return data;
}

Expected<void, StoreError> makeDirectory(const QString& path)
{
    std::error_code ec;
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    std::filesystem::create_directories(p, ec);
    // A clear `ec` with a path that is not a folder gets the fixed message; otherwise the system's
    // text is used.
    if (ec || !std::filesystem::is_directory(p, ec))
        return unexpected(StoreError::fileSystem(QStringLiteral("No se pudo crear la carpeta"), path,
                                                 ec ? QString::fromLocal8Bit(ec.message().c_str())
                                                    : QStringLiteral("ya existe un archivo con ese nombre")));
    return {};
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling one needs isSymLink().
    return info.exists() || info.isSymLink();
}

} // namespace FileIO
