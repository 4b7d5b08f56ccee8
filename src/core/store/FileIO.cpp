/*
 * Reads, writes, copies, lists and maps files under a base folder, addressing each by a relative
 * path. Most calls split that path into components, open the base, then step down one folder
 * descriptor at a time, refusing any link below the base; the last component is then handled
 * relative to its open parent. The two present-or-not readers share openToRead, while descriptor
 * hand-outs and copies share openRegular. New content goes to a hidden temporary beside the target
 * and is renamed into place on commit, so a destroyed, uncommitted writer leaves the target
 * untouched. Names cross to and from the system through encodeName and decodeName.
 */
#include "FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FileIO {

namespace {

// The action half of an error message; a StoreError is built from one of these, the path concerned
// and a reason.
const QString kRead = QStringLiteral("No se pudo leer");
const QString kWrite = QStringLiteral("No se pudo escribir");
const QString kCreate = QStringLiteral("No se pudo crear la carpeta");
const QString kCopy = QStringLiteral("No se pudo copiar");

QString linkReason() { return QStringLiteral("es un enlace simbólico, y la biblioteca no sigue enlaces"); }
QString specialReason() { return QStringLiteral("no es un archivo normal"); }
QString directoryReason() { return QStringLiteral("es una carpeta, no un archivo"); }
// The argument is a saved or current errno; it has to be read before another system call can
// overwrite it.
QString systemReason(int error) { return qt_error_string(error); }

// Sizes are shown in whole megabytes, rounded down by the integer division: 5.5 MB reads as 5.
QString tooLargeReason(qint64 size)
{
    return QStringLiteral("el archivo mide %1 MB, más que el máximo de %2 MB")
        .arg(size / (1024 * 1024))
        .arg(maxReadSize / (1024 * 1024));
}

// Owns one descriptor and closes it on destruction; -1 means it holds none. It can be moved but
// not copied, so two objects never close the same number.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Swaps instead of closing: the descriptor held before goes to `other` and is closed when that
    // dies. For a temporary this is the end of the statement; in openFolder it is the end of the
    // loop turn.
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it; whoever takes the value must close it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// System calls need the bytes encodeName makes, not plain UTF-8, so that a name decodeName read
// from disk with invalid bytes finds the same entry again.
QByteArray encoded(const QString& name) { return encodeName(name); }

// A link is seen here only if the status came from a call that does not follow links (lstat, or
// fstatat with AT_SYMLINK_NOFOLLOW); after stat() the type is that of the link's target.
EntryType typeOf(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return EntryType::symbolicLink;
    if (S_ISDIR(st.st_mode))
        return EntryType::directory;
    if (S_ISREG(st.st_mode))
        return EntryType::regularFile;
    // FIFOs, sockets and devices.
    return EntryType::other;
}

// Why a walk stopped, where, and the words for the user.
struct WalkFailure {
    // The cause decides what callers make of the failure: `missing` and `notFolder` let the
    // readers answer that nothing is there, `link` becomes a refused file in failureError, and the
    // rest become file system errors.
    enum Cause { missing, link, notFolder, system };
    Cause cause = system;
    QString path;
    QString reason;
    // Nothing can be at a path that runs through a missing folder or a file.
    bool nothingThere() const { return cause == missing || cause == notFolder; }
};

// Takes the errno of the failed call. ENOENT and ENOTDIR get causes of their own because
// nothingThere() rests on them; any other error, such as a denied permission, must stay an error
// and not pass for an absent file.
WalkFailure walkFailure(int error, const QString& path)
{
    if (error == ENOENT)
        return {WalkFailure::missing, path, systemReason(error)};
    if (error == ENOTDIR)
        return {WalkFailure::notFolder, path, QStringLiteral("no es una carpeta")};
    return {WalkFailure::system, path, systemReason(error)};
}

// The components of a relative path; "." and ".." never reach here from the
// stores, and are refused so that no path can climb out of the base.
std::optional<QStringList> componentsOf(const QString& relative)
{
    // Empty parts are dropped, so "a//b/" gives a and b, and a leading slash does not leave the
    // base: "/x" is simply x below it. An empty path gives an empty list, which stands for the
    // base itself.
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            return std::nullopt;
    return parts;
}

// The base may itself be a link or be reached through links, since O_NOFOLLOW is not given here;
// the refusal of links starts with the first component below it.
Expected<Fd, WalkFailure> openBase(const QString& base)
{
    Fd fd(::open(encoded(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return unexpected(walkFailure(errno, base));
    return fd;
}

// Opens one folder below `parent` without following a link.
Expected<Fd, WalkFailure> openChild(int parent, const QString& name, const QString& path)
{
    // The status is taken first because the open below reports a link and a plain file with the
    // same ENOTDIR, and the user is told which of the two it was.
    struct stat st{};
    if (::fstatat(parent, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return unexpected(walkFailure(errno, path));
    const EntryType type = typeOf(st);
    if (type == EntryType::symbolicLink)
        return unexpected(WalkFailure{WalkFailure::link, path, linkReason()});
    if (type != EntryType::directory)
        return unexpected(walkFailure(ENOTDIR, path));
    // O_NOFOLLOW is still needed after the look: the entry can be swapped for a link between the
    // two calls.
    Fd fd(::openat(parent, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // Replaced by a link since the look above (O_NOFOLLOW with O_DIRECTORY says ENOTDIR).
        if (errno == ENOTDIR || errno == ELOOP)
            return unexpected(WalkFailure{WalkFailure::link, path, linkReason()});
        return unexpected(walkFailure(errno, path));
    }
    return fd;
}

// Opens base/components[0]/.../components[count-1].
Expected<Fd, WalkFailure> openFolder(const QString& base, const QStringList& components, qsizetype count)
{
    // Each step opens one name relative to the descriptor of the folder before it, so moving or
    // relinking an upper folder during the walk cannot lead it elsewhere. With "a/b/c.json" and a
    // count of 2 it opens the base, then a, then b, and returns b. A count of 0 returns the base.
    auto fd = openBase(base);
    if (!fd)
        return fd;
    QString path = base;
    for (qsizetype i = 0; i < count; ++i) {
        // The joined path only serves error messages; the opening itself uses the descriptor and
        // the bare name.
        path = join(path, components[i]);
        auto child = openChild(fd->get(), components[i], path);
        if (!child)
            return child;
        *fd = std::move(*child);
    }
    return fd;
}

// Links are reported as refused, because the library declines them by rule; the other causes are
// reported as failures of the file system.
StoreError failureError(const QString& action, const WalkFailure& failure)
{
    if (failure.cause == WalkFailure::link)
        return StoreError::refusedFile(action, failure.path, failure.reason);
    return StoreError::fileSystem(action, failure.path, failure.reason);
}

// The folder that holds base/relative, opened, and the last component's name.
struct Parent {
    Fd fd;
    QString leaf;
};
// For "m1/meeting.json" this opens base/m1 and returns "meeting.json" as the leaf. The leaf is not
// looked at, so it may be missing or of any type; each caller checks it. An empty path or one with
// "." or ".." fails with the `system` cause, so it is never mistaken for an absent file.
Expected<Parent, WalkFailure> openParent(const QString& base, const QString& relative)
{
    const auto components = componentsOf(relative);
    if (!components || components->isEmpty())
        return unexpected(WalkFailure{WalkFailure::system, join(base, relative), QStringLiteral("no es un nombre de archivo válido")});
    auto fd = openFolder(base, *components, components->size() - 1);
    if (!fd)
        return unexpected(fd.error());
    return Parent{std::move(*fd), components->back()};
}

// Loops because write() may take fewer bytes than asked. Each call is capped at 1 GiB: 2.5 GiB
// goes out in at least three calls. On failure errno is left as write() set it, for the caller's
// message; a size of 0 succeeds without writing.
bool writeFully(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A new owner-only file beside the target, hidden so that no listing takes it for
// a library entry, renamed over the target (or into its free place) when complete.
class NewFile {
public:
    NewFile(int folder, QString leaf) : m_folder(folder), m_leaf(std::move(leaf)) {}
    ~NewFile()
    {
        // An open descriptor means that commit() did not complete, so the temporary is removed.
        // Its descriptor is closed afterwards, by m_fd's own destructor.
        if (m_fd.valid())
            ::unlinkat(m_folder, m_name.constData(), 0);
    }

    // On false, errno tells the caller why. The random suffix avoids leftovers and other writers;
    // only a taken name (EEXIST) is worth another try, any other error would come back each time.
    bool open()
    {
        // For "notes.json" a name looks like ".notes.json.0000a3f1.tmp". With the leaf cut to 200
        // bytes the longest is 1 + 200 + 1 + 8 + 4 = 214 bytes, under the usual limit of 255.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Cut so that a long name still leaves room for the suffix.
            m_name = '.' + encoded(m_leaf).left(200) + '.'
                + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') + ".tmp";
            // O_EXCL makes the call fail if anything has the name already, a link included, so an
            // existing file is never opened or truncated here.
            m_fd = Fd(::openat(m_folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (m_fd.valid())
                return ::fchmod(m_fd.get(), S_IRUSR | S_IWUSR) == 0; // whatever the umask left
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    int fd() const { return m_fd.get(); }

    // Synced first, so that a crash leaves the old file or the new one whole.
    bool commit(bool replace)
    {
        if (::fsync(m_fd.get()) != 0)
            return false;
        const QByteArray leaf = encoded(m_leaf);
        if (replace) {
            // rename() replaces a link at the target itself, never what it points to.
            if (::renameat(m_folder, m_name.constData(), m_folder, leaf.constData()) != 0)
                return false;
        } else if (::renameat2(m_folder, m_name.constData(), m_folder, leaf.constData(), RENAME_NOREPLACE) != 0) {
            // EEXIST must end here as a failure: only the two errors that can mean the flag or the
            // call is unsupported lead to the hard link.
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            // A file system without the flag: a hard link fails as well when the name is taken.
            if (::linkat(m_folder, m_name.constData(), m_folder, leaf.constData(), 0) != 0)
                return false;
            ::unlinkat(m_folder, m_name.constData(), 0);
        }
        // Closes the file and marks it as committed: with m_fd invalid the destructor no longer
        // unlinks the temporary name, which is gone by now.
        m_fd = Fd();
        return true;
    }

private:
    // Borrowed, not owned: the folder's descriptor must stay open as long as this object lives.
    // Callers declare the Parent that holds it first, so it is destroyed last.
    int m_folder;
    QString m_leaf;
    QByteArray m_name;
    Fd m_fd;
};

} // namespace

// An empty relative path means the base itself, without a trailing slash, and a base that ends in
// a slash gets no second one: "/" and "x" give "/x".
QString join(const QString& base, const QString& relative)
{
    if (relative.isEmpty())
        return base;
    if (base.endsWith(QLatin1Char('/')))
        return base + relative;
    return base + QLatin1Char('/') + relative;
}

// An absent entry is an answer (`missing`), not an error, and so is a path that runs through a
// missing folder or a plain file. A link as the last component is reported as a link, but a link
// in the middle of the path is refused.
Expected<EntryType, StoreError> entryType(const QString& base, const QString& relative)
{
    const auto components = componentsOf(relative);
    if (!components)
        return unexpected(StoreError::refusedFile(kRead, join(base, relative), QStringLiteral("no es un nombre de archivo válido")));
    if (components->isEmpty()) {
        struct stat st{};
        // The base is asked with stat(), which follows links as openBase does, so a base that is a
        // link to a folder counts as a directory.
        if (::stat(encoded(base).constData(), &st) != 0) {
            if (errno == ENOENT)
                return EntryType::missing;
            return unexpected(StoreError::fileSystem(kRead, base, systemReason(errno)));
        }
        return typeOf(st);
    }
    auto parent = openParent(base, relative);
    if (!parent) {
        if (parent.error().nothingThere())
            return EntryType::missing;
        return unexpected(failureError(kRead, parent.error()));
    }
    struct stat st{};
    if (::fstatat(parent->fd.get(), encoded(parent->leaf).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return EntryType::missing;
        return unexpected(StoreError::fileSystem(kRead, join(base, relative), systemReason(errno)));
    }
    return typeOf(st);
}

namespace {
// The regular file at base/relative opened for reading, with its status; nothing when
// nothing is there.
Expected<std::optional<std::pair<Fd, struct stat>>, StoreError> openToRead(const QString& base, const QString& relative)
{
    using Opened = std::optional<std::pair<Fd, struct stat>>;
    // Three outcomes: an open file, nothing there, or an error. The type is checked twice, once by
    // name before opening and once on the descriptor, because the entry can change between the
    // two.
    const QString path = join(base, relative);
    auto parent = openParent(base, relative);
    if (!parent) {
        if (parent.error().nothingThere())
            return Opened();
        return unexpected(failureError(kRead, parent.error()));
    }
    const QByteArray leaf = encoded(parent->leaf);
    // Looked at before opening, so that a FIFO or a device is never opened at all.
    struct stat st{};
    if (::fstatat(parent->fd.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Opened();
        return unexpected(StoreError::fileSystem(kRead, path, systemReason(errno)));
    }
    switch (typeOf(st)) {
    case EntryType::symbolicLink:
        return unexpected(StoreError::refusedFile(kRead, path, linkReason()));
    case EntryType::directory:
        return unexpected(StoreError::refusedFile(kRead, path, directoryReason()));
    case EntryType::other:
        return unexpected(StoreError::refusedFile(kRead, path, specialReason()));
    case EntryType::regularFile:
    case EntryType::missing:
        break;
    }
    // O_NONBLOCK: should a FIFO take the file's place after the look, opening it must not hang.
    Fd fd(::openat(parent->fd.get(), leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved at once, since the calls that follow may change errno.
        const int error = errno;
        // The file was removed between the look and the open, which counts as not being there.
        if (error == ENOENT)
            return Opened();
        if (error == ELOOP)
            return unexpected(StoreError::refusedFile(kRead, path, linkReason()));
        return unexpected(StoreError::fileSystem(kRead, path, systemReason(error)));
    }
    // Replaces the status taken by name: from here on type and size belong to the file that is
    // open, and the readers size their buffers from them.
    if (::fstat(fd.get(), &st) != 0)
        return unexpected(StoreError::fileSystem(kRead, path, systemReason(errno)));
    if (!S_ISREG(st.st_mode))
        return unexpected(StoreError::refusedFile(kRead, path, specialReason()));
    if (st.st_size > maxReadSize)
        return unexpected(StoreError::refusedFile(kRead, path, tooLargeReason(st.st_size)));
    return Opened(std::in_place, std::move(fd), st);
}

// Whether every page of the open file is in the page cache (as after it was just
// written or read); false where the system cannot tell.
bool wholeInPageCache(int fd, qint64 size)
{
    // The system's own layout of its answer (Linux 6.5 and later).
    struct Range {
        // A length of 0 asks about everything from the offset to the end of the file.
        quint64 offset, length;
    } range{0, 0};
    struct Counts {
        quint64 cached, dirty, writeback, evicted, recentlyEvicted;
    } counts{};
    constexpr long cachestatCall = 451; // the same number on every architecture
    // Kernels without this call fail it with ENOSYS, which the caller sees as "not cached".
    if (::syscall(cachestatCall, fd, &range, &counts, 0) != 0)
        return false;
    static const quint64 pageSize = quint64(::sysconf(_SC_PAGESIZE));
    // Counts whole pages, so the last, partly filled page makes the product exceed the size: with
    // pages of 4096 bytes a file of 10000 needs 3 (12288), while 2 (8192) are not enough. Pages
    // not yet written to disk also select the cached read, as a read past the cache would first
    // have to wait for them to be written.
    return counts.dirty > 0 || counts.cached * pageSize >= quint64(size);
}
} // namespace

// An absent file gives an empty optional, an empty file gives a present but empty array; callers
// can tell the two apart.
Expected<std::optional<QByteArray>, StoreError> readIfPresent(const QString& base, const QString& relative)
{
    auto opened = openToRead(base, relative);
    if (!opened)
        return unexpected(opened.error());
    if (!*opened)
        return std::optional<QByteArray>();
    const Fd& fd = (*opened)->first;
    const QString path = join(base, relative);

    QByteArray data;
    // One byte more than the file holds, for the read that finds its end: a buffer
    // of exactly its size would be grown (and copied) just to learn there is no more.
    data.resize(qsizetype((*opened)->second.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        // A full buffer means the read that would report the end has not happened yet. For an
        // unchanged file this is not reached, thanks to the spare byte.
        if (got == data.size()) {
            // The file may have grown since fstat; the cap still holds.
            if (data.size() > maxReadSize)
                return unexpected(StoreError::refusedFile(kRead, path, tooLargeReason(data.size())));
            data.resize(data.size() + 64 * 1024);
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, size_t(data.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(StoreError::fileSystem(kRead, path, systemReason(errno)));
        }
        // Only a read of 0 bytes marks the end; a short read just goes round again.
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    return std::optional<QByteArray>(std::move(data));
}

// The returned view points into `buffer`, so it holds only until the buffer is used for another
// read or destroyed. Passing the same buffer for file after file saves an allocation whenever it
// is already large enough.
Expected<std::optional<QByteArrayView>, StoreError> readOnceIfPresent(const QString& base, const QString& relative,
                                                                      OnceBuffer& buffer)
{
    auto opened = openToRead(base, relative);
    if (!opened)
        return unexpected(opened.error());
    if (!*opened)
        return std::optional<QByteArrayView>();
    const Fd& fd = (*opened)->first;
    const qint64 size = (*opened)->second.st_size;
    const QString path = join(base, relative);
    // Reads past the page cache are made of whole blocks, into memory aligned to them.
    constexpr size_t block = 4096;
    // For example 1 becomes 4096, 4096 stays 4096 and 4097 becomes 8192.
    const auto roundUp = [](size_t n) { return (n + block - 1) / block * block; };
    // A file whose pages are all in memory is copied from there; any other is read
    // past the page cache, where the file system allows it.
    bool direct = !wholeInPageCache(fd.get(), size);
    if (direct) {
        // O_DIRECT is switched on after opening, so a file system that refuses it only costs the
        // failed fcntl and the read goes through the page cache.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        direct = flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags | O_DIRECT) == 0;
    }
    // Does not keep the contents; the growing branch below copies them itself. Growth is by at
    // least half to avoid a new allocation for each slightly larger file: from 102400 bytes, a
    // wish for 106496 gives 153600, rounded up to 155648. The capacity stays a multiple of the
    // block, which both aligned_alloc and direct reads need.
    const auto reserve = [&](size_t wanted) {
        if (buffer.capacity >= wanted)
            return;
        const size_t capacity = roundUp(std::max(wanted, buffer.capacity + buffer.capacity / 2));
        buffer.data.reset(static_cast<char*>(std::aligned_alloc(block, capacity)));
        buffer.capacity = buffer.data ? capacity : 0;
    };
    // One byte more than the file holds, for the read that finds its end.
    reserve(roundUp(size_t(size) + 1));
    if (!buffer.data)
        return unexpected(StoreError::fileSystem(kRead, path, systemReason(ENOMEM)));
    size_t got = 0;
    for (;;) {
        if (got == buffer.capacity) {
            // The file may have grown since fstat; the cap still holds.
            if (qint64(buffer.capacity) > maxReadSize)
                return unexpected(StoreError::refusedFile(kRead, path, tooLargeReason(qint64(buffer.capacity))));
            OnceBuffer grown;
            // The full buffer moves to `grown`, which keeps the bytes alive until they are copied;
            // `buffer` is then empty and reserve() allocates anew.
            std::swap(grown, buffer);
            reserve(grown.capacity + 64 * 1024);
            if (!buffer.data)
                return unexpected(StoreError::fileSystem(kRead, path, systemReason(ENOMEM)));
            std::memcpy(buffer.data.get(), grown.data.get(), got);
        }
        // While reading directly, `got` is a multiple of the block, so address, length and offset
        // all stay aligned.
        const ssize_t n = ::pread(fd.get(), buffer.data.get() + got, buffer.capacity - got, off_t(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // `direct` is cleared so that the fallback is tried once at most; the same read is
            // then repeated through the page cache, keeping what was already read.
            if (errno == EINVAL && direct && got % block == 0) {
                // Refused past the page cache after all (alignment the system wants larger).
                direct = false;
                const int flags = ::fcntl(fd.get(), F_GETFL);
                if (flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags & ~O_DIRECT) == 0)
                    continue;
            }
            return unexpected(StoreError::fileSystem(kRead, path, systemReason(errno)));
        }
        if (n == 0)
            break;
        got += size_t(n);
        // A further direct read would start at an unaligned offset and could be refused. A file of
        // 5000 bytes comes as one read of 5000 into 8192, and the loop ends here without a read
        // that returns 0.
        if (direct && got % block != 0)
            break; // a direct read comes short only at the end
    }
    return std::optional<QByteArrayView>(QByteArrayView(buffer.data.get(), qsizetype(got)));
}

// Succeeds when the folders exist already. The base is created by path, following links, while the
// components below it are made one by one relative to open descriptors.
Expected<void, StoreError> makeDirectory(const QString& base, const QString& relative)
{
    const auto components = componentsOf(relative);
    if (!components)
        return unexpected(StoreError::refusedFile(kCreate, join(base, relative), QStringLiteral("no es un nombre de carpeta válido")));

    // The base and its missing parents, each created owner-only (the rule for the
    // user's data folder too). Existing parts are taken as they are, links included.
    QStringList missing;
    // Climbs until a part exists, putting each missing one in front so that parents are created
    // before children: with only /a present, /a/b/c gives /a/b, then /a/b/c. The root is its own
    // parent, which ends the climb.
    for (QString p = base;;) {
        struct stat st{};
        if (::stat(encoded(p).constData(), &st) == 0)
            break;
        if (errno != ENOENT)
            return unexpected(StoreError::fileSystem(kCreate, p, systemReason(errno)));
        missing.prepend(p);
        const QString up = QFileInfo(p).absolutePath();
        if (up == p)
            break;
        p = up;
    }
    // EEXIST is accepted because another process may have created the folder meanwhile; whether it
    // really is a folder shows when the base is opened.
    for (const QString& p : missing)
        if (::mkdir(encoded(p).constData(), 0700) != 0 && errno != EEXIST)
            return unexpected(StoreError::fileSystem(kCreate, p, systemReason(errno)));

    auto fd = openBase(base);
    if (!fd)
        return unexpected(StoreError::fileSystem(kCreate, base,
                                                 fd.error().cause == WalkFailure::notFolder
                                                     ? QStringLiteral("ya existe un archivo con ese nombre")
                                                     : fd.error().reason));
    QString path = base;
    for (const QString& name : *components) {
        path = join(path, name);
        // An existing name is not yet a success: it may be a file or a link, which openChild tells
        // apart just below.
        if (::mkdirat(fd->get(), encoded(name).constData(), 0700) != 0 && errno != EEXIST)
            return unexpected(StoreError::fileSystem(kCreate, path, systemReason(errno)));
        auto child = openChild(fd->get(), name, path);
        if (!child) {
            const WalkFailure& f = child.error();
            if (f.cause == WalkFailure::notFolder)
                return unexpected(StoreError::fileSystem(kCreate, path, QStringLiteral("ya existe un archivo con ese nombre")));
            return unexpected(failureError(kCreate, f));
        }
        *fd = std::move(*child);
    }
    return {};
}

// The parent folder must exist; it is not created here. Readers of the target see the old content
// or the new, never a part. A link at the target is replaced by the file, and what it pointed to
// stays as it was.
Expected<void, StoreError> writeAtomically(const QString& base, const QString& relative, const QByteArray& data)
{
    const QString path = join(base, relative);
    auto parent = openParent(base, relative);
    if (!parent)
        return unexpected(failureError(kWrite, parent.error()));
    struct stat st{};
    // A rename cannot put a file over a folder; asking first gives a clear reason before any data
    // is written.
    if (::fstatat(parent->fd.get(), encoded(parent->leaf).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return unexpected(StoreError::fileSystem(kWrite, path, directoryReason()));

    NewFile file(parent->fd.get(), parent->leaf);
    // The order matters: open, write, then commit, stopping at the first failure so that errno
    // still belongs to it when the message is built. The destructor of `file` runs only after
    // that.
    if (!file.open() || !writeFully(file.fd(), data.constData(), data.size()) || !file.commit(true))
        return unexpected(StoreError::fileSystem(kWrite, path, systemReason(errno)));
    return {};
}

namespace {
// Opens a regular file below `base` for reading: no link followed, and nothing
// waited on, since a FIFO or device is refused before any read. `verb` names the
// action in an error; a folder is told apart only where `tellFolders` is set.
Expected<Fd, StoreError> openRegular(const QString& verb, const QString& base, const QString& relative,
                                     bool tellFolders)
{
    const QString path = join(base, relative);
    auto parent = openParent(base, relative);
    if (!parent)
        return unexpected(failureError(verb, parent.error()));
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type is checked on
    // the descriptor afterwards, so nothing can be swapped in between.
    Fd fd(::openat(parent->fd.get(), encoded(parent->leaf).constData(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ELOOP)
            return unexpected(StoreError::refusedFile(verb, path, linkReason()));
        return unexpected(StoreError::fileSystem(verb, path, systemReason(errno)));
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return unexpected(StoreError::fileSystem(verb, path, systemReason(errno)));
    if (tellFolders && S_ISDIR(st.st_mode))
        return unexpected(StoreError::refusedFile(verb, path, directoryReason()));
    if (!S_ISREG(st.st_mode))
        return unexpected(StoreError::refusedFile(verb, path, specialReason()));
    // Regular files do not block; reads wait for data as usual.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}
} // namespace

// The target must not exist: commit(false) fails if its name is taken, even when it was taken
// during the copy. On any failure the partial copy is removed by NewFile. The copy gets owner-only
// permissions, not those of the source.
Expected<void, StoreError> copyNewFile(const QString& fromBase, const QString& fromRelative, const QString& toBase,
                                       const QString& toRelative)
{
    const QString from = join(fromBase, fromRelative);
    auto opened = openRegular(kCopy, fromBase, fromRelative, false);
    if (!opened)
        return unexpected(opened.error());
    const Fd source = std::move(*opened);

    auto targetFolder = openParent(toBase, toRelative);
    if (!targetFolder)
        return unexpected(failureError(kCopy, targetFolder.error()));
    NewFile file(targetFolder->fd.get(), targetFolder->leaf);
    if (!file.open())
        return unexpected(StoreError::fileSystem(kCopy, join(toBase, toRelative), systemReason(errno)));
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), size_t(buffer.size()));
        // Read errors name the source and write errors the target, so the message points to the
        // side that failed.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(StoreError::fileSystem(kCopy, from, systemReason(errno)));
        }
        if (n == 0)
            break;
        if (!writeFully(file.fd(), buffer.constData(), n))
            return unexpected(StoreError::fileSystem(kCopy, join(toBase, toRelative), systemReason(errno)));
    }
    if (!file.commit(false))
        return unexpected(StoreError::fileSystem(kCopy, join(toBase, toRelative), systemReason(errno)));
    return {};
}

// The caller owns the returned descriptor and must close it. Unlike readIfPresent, an absent file
// is an error here.
Expected<int, StoreError> openForReading(const QString& base, const QString& relative)
{
    auto opened = openRegular(kRead, base, relative, true);
    if (!opened)
        return unexpected(opened.error());
    return opened->release();
}

// Writes in place, not through a temporary: an existing file loses its content as soon as this
// succeeds. The caller owns the returned descriptor.
Expected<int, StoreError> openForWriting(const QString& base, const QString& relative)
{
    const QString path = join(base, relative);
    auto parent = openParent(base, relative);
    if (!parent)
        return unexpected(failureError(kWrite, parent.error()));
    // O_NONBLOCK: a FIFO without a reader fails at once, one with a reader is refused below.
    Fd fd(::openat(parent->fd.get(), encoded(parent->leaf).constData(),
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // Kept apart because the fstatat below, made only to find a better reason, may overwrite
        // errno.
        const int error = errno;
        struct stat st{};
        if (error == ELOOP)
            return unexpected(StoreError::refusedFile(kWrite, path, linkReason()));
        if (error == EISDIR)
            return unexpected(StoreError::refusedFile(kWrite, path, directoryReason()));
        if (::fstatat(parent->fd.get(), encoded(parent->leaf).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !S_ISREG(st.st_mode))
            return unexpected(StoreError::refusedFile(kWrite, path, specialReason()));
        return unexpected(StoreError::fileSystem(kWrite, path, systemReason(error)));
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return unexpected(StoreError::fileSystem(kWrite, path, systemReason(errno)));
    if (!S_ISREG(st.st_mode))
        return unexpected(StoreError::refusedFile(kWrite, path, specialReason()));
    // Truncating waits until the type is known, which is why O_TRUNC is not among the flags above.
    // The fchmod makes a file that existed before owner-only too; the mode given to openat applies
    // only to new ones.
    if (::ftruncate(fd.get(), 0) != 0 || ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        return unexpected(StoreError::fileSystem(kWrite, path, systemReason(errno)));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}

// Like NewFile, but it lives beyond one call: the caller writes pieces at offsets of its choosing
// and then commits. The object is built before the temporary is opened, so its destructor cleans
// up on each failure after that.
Expected<std::unique_ptr<StagedFile>, StoreError> StagedFile::create(const QString& base, const QString& relative)
{
    const QString path = join(base, relative);
    auto parent = openParent(base, relative);
    if (!parent)
        return unexpected(failureError(kWrite, parent.error()));
    struct stat st{};
    if (::fstatat(parent->fd.get(), encoded(parent->leaf).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return unexpected(StoreError::refusedFile(kWrite, path, directoryReason()));
    std::unique_ptr<StagedFile> file(new StagedFile);
    file->m_path = path;
    file->m_leaf = parent->leaf;
    // The folder's descriptor passes to the object, which needs it for the rename or the removal
    // long after `parent` is gone.
    file->m_folder = parent->fd.release();
    // Ends on success, on an error other than a taken name, or after 100 names; in the latter two
    // errno holds the reason reported below.
    for (int attempt = 0; attempt < 100 && file->m_fd < 0; ++attempt) {
        file->m_name = '.' + encoded(file->m_leaf).left(200) + '.'
            + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') + ".tmp";
        file->m_fd = ::openat(file->m_folder, file->m_name.constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file->m_fd < 0 && errno != EEXIST)
            break;
    }
    if (file->m_fd < 0 || ::fchmod(file->m_fd, S_IRUSR | S_IWUSR) != 0)
        return unexpected(StoreError::fileSystem(kWrite, path, systemReason(errno)));
    return file;
}

// An m_fd still open means the file was not committed, so the temporary is removed. The folder is
// closed last, since unlinkat needs it.
StagedFile::~StagedFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlinkat(m_folder, m_name.constData(), 0);
    }
    if (m_folder >= 0)
        ::close(m_folder);
}

// Pieces may come in any order, as pwrite does not use the file position; a gap left between them
// reads as zeros. After commit() the descriptor is -1 and writing a piece fails.
Expected<void, StoreError> StagedFile::writeAt(qint64 offset, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(StoreError::fileSystem(kWrite, m_path, systemReason(errno)));
        }
        data += n;
        size -= n;
        offset += n;
    }
    return {};
}

// Syncs the data before the rename, so the target's name never leads to content that has not
// reached the disk. If either step fails, the file stays open and the destructor removes it; a
// second call after a success is an error.
Expected<void, StoreError> StagedFile::commit()
{
    if (m_fd < 0)
        return unexpected(StoreError::fileSystem(kWrite, m_path, QStringLiteral("el archivo ya se cerró")));
    // rename() replaces a link at the target itself, never what it points to.
    if (::fsync(m_fd) != 0
        || ::renameat(m_folder, m_name.constData(), m_folder, encoded(m_leaf).constData()) != 0)
        return unexpected(StoreError::fileSystem(kWrite, m_path, systemReason(errno)));
    ::close(m_fd);
    // Tells the destructor that there is no temporary left to remove.
    m_fd = -1;
    ::fsync(m_folder); // the new name survives a power cut
    return {};
}

// Gives the entries of one folder, without descending, sorted by name because readdir promises no
// order. Only "." and ".." are left out: hidden names are returned, including temporaries of
// writes under way. An empty relative path lists the base.
Expected<std::vector<DirectoryEntry>, StoreError> listDirectory(const QString& base, const QString& relative)
{
    const QString path = join(base, relative);
    const auto components = componentsOf(relative);
    if (!components)
        return unexpected(StoreError::refusedFile(kRead, path, QStringLiteral("no es un nombre de carpeta válido")));
    auto folder = openFolder(base, *components, components->size());
    if (!folder)
        return unexpected(failureError(QStringLiteral("No se pudo leer la carpeta"), folder.error()));
    // fdopendir takes the descriptor over.
    const int fd = ::fcntl(folder->get(), F_DUPFD_CLOEXEC, 0);
    // The duplicate is what closedir closes later, while `folder` closes its own descriptor;
    // sharing one would close it twice.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return unexpected(StoreError::fileSystem(QStringLiteral("No se pudo leer la carpeta"), path, systemReason(error)));
    }
    std::vector<DirectoryEntry> entries;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        // The listing's own type where the file system gives one (a library of
        // thousands of folders is listed at every launch); asked otherwise.
        EntryType type = EntryType::missing; // gone since the listing
        // `missing` is only kept when the status cannot be read, and such an entry is left out of
        // the result.
        switch (e->d_type) {
        case DT_DIR: type = EntryType::directory; break;
        case DT_REG: type = EntryType::regularFile; break;
        case DT_LNK: type = EntryType::symbolicLink; break;
        case DT_UNKNOWN: {
            struct stat st{};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = typeOf(st);
            break;
        }
        default: type = EntryType::other; break;
        }
        if (type != EntryType::missing)
            entries.push_back({decodeName(raw), type});
        errno = 0;
    }
    // Saved before closedir can change it. A failure halfway discards the entries read so far, so
    // that a partial list never looks complete.
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return unexpected(StoreError::fileSystem(QStringLiteral("No se pudo leer la carpeta"), path, systemReason(error)));
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

// Linux file names are bytes and need not be UTF-8. Each byte that cannot be read becomes one lone
// low surrogate, 0xDC00 plus the byte, which valid UTF-8 never yields, so encodeName can restore
// it. For example the bytes 61 FF become U+0061 U+DCFF.
QString decodeName(QByteArrayView bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto* at = reinterpret_cast<const uchar*>(bytes.constData());
    const auto* const end = at + bytes.size();
    // Checks the bounds too, so a sequence cut off at the end of the name is treated as invalid
    // instead of being read past.
    const auto continuation = [&](qsizetype k) { return at + k < end && (at[k] & 0xC0) == 0x80; };
    while (at < end) {
        const uchar b = *at;
        char32_t c = 0;
        // Stays 0 unless a whole, valid sequence starts here. Only bytes from 0x80 up can end that
        // way, so the kept values lie between 0xDC80 and 0xDCFF, the range encodeName looks for.
        int size = 0;
        if (b < 0x80) {
            c = b;
            size = 1;
        } else if (b >= 0xC2 && b <= 0xDF && continuation(1)) {
            c = char32_t(b & 0x1F) << 6 | (at[1] & 0x3F);
            size = 2;
        } else if (b >= 0xE0 && b <= 0xEF && continuation(1) && continuation(2)) {
            // E2 82 AC gives 0x20AC and is accepted. ED A0 80 gives 0xD800, a surrogate, so its
            // three bytes are kept one at a time as DCED, DCA0 and DC80.
            c = char32_t(b & 0x0F) << 12 | char32_t(at[1] & 0x3F) << 6 | (at[2] & 0x3F);
            size = c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? 3 : 0; // no overlong form, no surrogate
        } else if (b >= 0xF0 && b <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
            c = char32_t(b & 0x07) << 18 | char32_t(at[1] & 0x3F) << 12 | char32_t(at[2] & 0x3F) << 6 | (at[3] & 0x3F);
            // Below 0x10000 it would be an overlong form, above 0x10FFFF no Unicode character.
            size = c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
        }
        if (size == 0) {
            out += QChar(char16_t(0xDC00 + b)); // a byte UTF-8 cannot read, kept
            ++at;
            continue;
        }
        out += QString::fromUcs4(&c, 1);
        at += size;
    }
    return out;
}

// The inverse of decodeName: lone low surrogates in its range turn back into single bytes, the
// rest into UTF-8.
QByteArray encodeName(QStringView name)
{
    const auto kept = [](char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; };
    bool keepsBytes = false;
    for (qsizetype i = 0; i < name.size() && !keepsBytes; ++i) {
        const char16_t u = name[i].unicode();
        // A low surrogate after a high one is half of a real character and must not be taken for a
        // kept byte: U+10080 is D800 DC80 in UTF-16, and its second half lies in the range.
        keepsBytes = kept(u) && (i == 0 || !QChar::isHighSurrogate(name[i - 1].unicode()));
    }
    if (!keepsBytes)
        return name.toUtf8();
    QByteArray out;
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so the buffer need not grow.
    out.reserve(name.size() * 3);
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (!kept(u) || (i > 0 && QChar::isHighSurrogate(name[i - 1].unicode())))
            continue;
        // The text since the last kept byte is converted as one run, so surrogate pairs inside it
        // stay together.
        out += name.sliced(from, i - from).toUtf8();
        out += char(u - 0xDC00);
        from = i + 1;
    }
    out += name.sliced(from).toUtf8();
    return out;
}

// Does not follow a link at the end of the path, so a dangling link exists. Any failure answers
// false, a denied permission as well as a missing entry.
bool exists(const QString& path)
{
    struct stat st{};
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// Keeps the folder open so that many questions about its entries need not resolve its whole path
// each time. Failing to open is no error here: exists() then asks by full path.
HeldFolder::HeldFolder(const QString& path)
    : m_path(path)
    , m_fd(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HeldFolder::exists(const QString& relative) const
{
    // Asked by path on each call, so a folder created after construction is still found.
    if (m_fd < 0)
        return FileIO::exists(m_path + QLatin1Char('/') + relative);
    struct stat st{};
    return ::fstatat(m_fd, encodeName(relative).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Gives nothing for unusable arguments or when the system refuses, as it does for an offset that
// is not a multiple of the page size. The descriptor is not taken over, and the caller may close
// it: a mapping outlives it.
std::optional<Mapping> mapForReading(int fd, qint64 offset, qint64 length, bool randomAccess)
{
    if (fd < 0 || offset < 0 || length <= 0)
        return std::nullopt;
    void* map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, off_t(offset));
    if (map == MAP_FAILED)
        return std::nullopt;
    // Only a hint that turns off reading ahead, so its result does not matter.
    if (randomAccess)
        ::madvise(map, size_t(length), MADV_RANDOM);
    // munmap needs the length again, so the deleter carries it; the memory is unmapped when the
    // last copy of the shared pointer goes, and the plain pointer is valid only until then.
    const auto size = size_t(length);
    return Mapping{static_cast<const char*>(map),
                   std::shared_ptr<const void>(map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); })};
}

} // namespace FileIO
