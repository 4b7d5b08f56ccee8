#pragma once
// A small file system of a test's own (a tmpfs, which needs root to mount) and
// another program's file that takes its room, for what a full disk does.
#include <QByteArray>
#include <QFile>
#include <QStorageInfo>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes / 1024) + "k,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_mounted && ::umount(QFile::encodeName(m_dir.path()).constData()) != 0)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it could not be mounted.
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    qint64 available() const { return QStorageInfo(m_dir.path()).bytesAvailable(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

class DiskFiller {
public:
    explicit DiskFiller(const SmallFileSystem& fs) : m_fs(fs), m_path(fs.filePath(QStringLiteral("filler")))
    {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~DiskFiller() { remove(); }
    DiskFiller(const DiskFiller&) = delete;
    DiskFiller& operator=(const DiskFiller&) = delete;

    // Writes until no more than `bytes` are free.
    bool leave(qint64 bytes)
    {
        static const QByteArray zeros(64 * 1024, '\0');
        for (qint64 over = m_fs.available() - bytes; over > 0; over = m_fs.available() - bytes) {
            if (::write(m_fd, zeros.constData(), size_t(std::min<qint64>(over, zeros.size()))) <= 0)
                return false;
        }
        return true;
    }
    // Writes until the disk refuses: true when it refused for want of space.
    bool fillUp()
    {
        static const QByteArray zeros(4096, '\0');
        for (;;) {
            if (::write(m_fd, zeros.constData(), size_t(zeros.size())) < 0)
                return errno == ENOSPC;
        }
    }
    void remove()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        QFile::remove(m_path);
    }

private:
    const SmallFileSystem& m_fs;
    QString m_path;
    int m_fd = -1;
};
