/*
 * Copies folder trees for tests and reads this process's memory figures from Linux's /proc.
 */
#include "TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>

namespace TestSupport {

bool copyTree(const QString& from, const QString& to)
{
    QDir src(from);
    if (!src.exists())
        return false;
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = src.relativeFilePath(path);
        const QFileInfo info(path);
        // QFile::copy() does not overwrite, so a file already at the destination ends the copy
        // with false; what was copied before stays.
        if (info.isDir())
            QDir().mkpath(to + QLatin1Char('/') + rel);
        else if (!QFile::copy(path, to + QLatin1Char('/') + rel))
            return false;
    }
    return true;
}

namespace {
qint64 statusKilobytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
} // namespace

qint64 residentBytes() { return statusKilobytes("VmRSS") * 1024; }
qint64 peakResidentBytes() { return statusKilobytes("VmHWM") * 1024; }

bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs sets the kernel's peak (VmHWM) back to the current resident size.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace TestSupport
