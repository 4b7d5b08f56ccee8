#include "TrackRecovery.h"

#include "AacEncoder.h"
#include "store/FileIO.h"

#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TrackRecovery {
namespace {
const QString suffix = QStringLiteral(".partial.aac");
}

QString partialPathFor(const QString& trackPath) { return trackPath + suffix; }

namespace {
// Paths are given to the system as the library holds the folder's name: its own
// bytes, also when they are not UTF-8 (a folder synced from another system). Folders
// are taken with QFileInfo::path(): its absolutePath() re-encodes the name and loses them.
void syncPath(const QString& path, int flags)
{
    // Never through a link, never waiting on a FIFO.
    const int fd = ::open(FileIO::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeFile(const QString& path) { ::unlink(FileIO::encodeName(path).constData()); }
} // namespace

void retirePartial(const QString& trackPath)
{
    syncPath(trackPath, O_RDONLY);
    syncPath(QFileInfo(trackPath).path(), O_RDONLY | O_DIRECTORY);
    removeFile(partialPathFor(trackPath));
}

QStringList leftoverTracks(const QString& directory)
{
    QStringList tracks;
    const auto entries = FileIO::listDirectory(directory);
    if (!entries)
        return tracks;
    // Whatever is not a folder: recoverTrack tells why it cannot read a link or a FIFO.
    for (const FileIO::DirectoryEntry& entry : *entries)
        if (entry.type != FileIO::EntryType::directory && entry.name.size() > suffix.size() && entry.name.endsWith(suffix))
            tracks << directory + QLatin1Char('/') + entry.name.left(entry.name.size() - suffix.size());
    return tracks;
}

Expected<AacTrackFile::Written, QString> recoverTrack(const QString& trackPath)
{
    const QString partial = partialPathFor(trackPath);
    const QFileInfo where(partial);
    // What is not a regular file of the library (a link, a FIFO, a folder) is left
    // alone: recovery runs at start-up with no one to ask.
    auto type = FileIO::entryType(where.path(), where.fileName());
    if (!type)
        return unexpected(QStringLiteral("No se pudo leer el audio grabado: ") + type.error().description());
    if (*type == FileIO::EntryType::missing)
        return unexpected(QStringLiteral("No hay audio pendiente de recuperar."));
    if (*type != FileIO::EntryType::regularFile)
        return unexpected(QStringLiteral("No se pudo leer el audio grabado: ")
                          + StoreError::refusedFile(QStringLiteral("No se pudo leer"), partial,
                                                    *type == FileIO::EntryType::symbolicLink
                                                        ? QStringLiteral("es un enlace simbólico, y la biblioteca no sigue enlaces")
                                                        : QStringLiteral("no es un archivo normal"))
                                .description());
    struct stat st{};
    if (::lstat(FileIO::encodeName(partial).constData(), &st) == 0 && st.st_size == 0) {
        removeFile(partial);
        return unexpected(QStringLiteral("No se pudo leer el audio grabado: no contiene audio"));
    }
    auto written = AacTrackFile::writeFromAdts(partial, trackPath, AacEncoder::defaultPrimingFrames());
    if (written)
        retirePartial(trackPath);
    return written;
}

} // namespace TrackRecovery
