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
        if (info.isDir())
            QDir().mkpath(to + QLatin1Char('/') + rel);
        else if (!QFile::copy(path, to + QLatin1Char('/') + rel))
            return false;
    }
    return true;
}

} // namespace TestSupport
