#include "MeetingStore.h"

#include <QDir>

MeetingStore::MeetingStore(const QString& rootPath) : m_root(QDir::cleanPath(QDir(rootPath).absolutePath())) {}

bool MeetingStore::isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(u'\0'));
}
