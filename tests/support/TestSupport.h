#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace TestSupport {

inline QString fixturePath(const QString& relative) { return QStringLiteral(MERIVANE_FIXTURES_DIR "/") + relative; }

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// Copies a fixture tree into a destination folder (which is created).
bool copyTree(const QString& from, const QString& to);

// This process's resident memory in bytes, and its peak since resetPeakMemory()
// (which returns false where the system cannot reset it). 0 when unknown.
qint64 residentBytes();
qint64 peakResidentBytes();
bool resetPeakMemory();

} // namespace TestSupport
