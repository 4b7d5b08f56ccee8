#include "TrackRecovery.h"

#include "AacEncoder.h"
#include "store/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace TrackRecovery {
namespace {
const QString suffix = QStringLiteral(".partial.aac");
}

QString partialPathFor(const QString& trackPath) { return trackPath + suffix; }

namespace {
void syncPath(const QString& path, int flags)
{
    // Never through a link, never waiting on a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

void retirePartial(const QString& trackPath)
{
    syncPath(trackPath, O_RDONLY);
    syncPath(QFileInfo(trackPath).absolutePath(), O_RDONLY | O_DIRECTORY);
    QFile::remove(partialPathFor(trackPath));
}

QStringList leftoverTracks(const QString& directory)
{
    QStringList tracks;
    const QDir dir(directory);
    const QStringList partials = dir.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name);
    for (const QString& name : partials)
        tracks << dir.filePath(name.left(name.size() - suffix.size()));
    return tracks;
}

Expected<AacTrackFile::Written, QString> recoverTrack(const QString& trackPath)
{
    const QString partial = partialPathFor(trackPath);
    const QFileInfo where(partial);
    // What is not a regular file of the library (a link, a FIFO, a folder) is left
    // alone: recovery runs at start-up with no one to ask.
    auto type = FileIO::entryType(where.absolutePath(), where.fileName());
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
    if (QFileInfo(partial).size() == 0) {
        QFile::remove(partial);
        return unexpected(QStringLiteral("No se pudo leer el audio grabado: no contiene audio"));
    }
    auto written = AacTrackFile::writeFromAdts(partial, trackPath, AacEncoder::defaultPrimingFrames());
    if (written)
        retirePartial(trackPath);
    return written;
}

} // namespace TrackRecovery
