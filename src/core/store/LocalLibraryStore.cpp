#include "LocalLibraryStore.h"

#include "FileIO.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// One directory level of the legacy copy, from fromBase/from into toBase/to.
// Entries already present in the destination are left alone; a directory present
// in both is merged. Hidden entries are skipped, except inside a directory that is
// copied whole. Links are never followed on either side, and special files are not
// copied: each is reported and passed over.
void copyMissingContents(const QString& fromBase, const QString& from, const QString& toBase, const QString& to,
                         bool includeHidden, std::vector<StoreError>& problems)
{
    if (auto made = FileIO::makeDirectory(toBase, to); !made) {
        problems.push_back(made.error());
        return;
    }
    auto entries = FileIO::listDirectory(fromBase, from);
    if (!entries) {
        problems.push_back(entries.error());
        return;
    }
    const QString skipped = QStringLiteral("No se copió");
    const auto child = [](const QString& dir, const QString& name) { return dir.isEmpty() ? name : dir + QLatin1Char('/') + name; };
    for (const FileIO::DirectoryEntry& entry : *entries) {
        if (!includeHidden && entry.name.startsWith(QLatin1Char('.')))
            continue;
        const QString source = child(from, entry.name);
        const QString target = child(to, entry.name);
        if (entry.type == FileIO::EntryType::symbolicLink) {
            problems.push_back(StoreError::refusedFile(skipped, FileIO::join(fromBase, source),
                                                       QStringLiteral("es un enlace simbólico, y la biblioteca no sigue enlaces")));
            continue;
        }
        if (entry.type != FileIO::EntryType::directory && entry.type != FileIO::EntryType::regularFile) {
            problems.push_back(StoreError::refusedFile(skipped, FileIO::join(fromBase, source), QStringLiteral("no es un archivo normal")));
            continue;
        }
        auto targetType = FileIO::entryType(toBase, target);
        if (!targetType) {
            problems.push_back(targetType.error());
            continue;
        }
        if (*targetType == FileIO::EntryType::symbolicLink) {
            problems.push_back(StoreError::refusedFile(skipped, FileIO::join(toBase, target),
                                                       QStringLiteral("en la biblioteca hay un enlace simbólico con ese nombre")));
            continue;
        }
        const bool targetExists = *targetType != FileIO::EntryType::missing;
        if (entry.type == FileIO::EntryType::directory) {
            // Merging into an existing entry fails when it is a file.
            copyMissingContents(fromBase, source, toBase, target, !targetExists, problems);
        } else if (!targetExists) {
            if (auto copied = FileIO::copyNewFile(fromBase, source, toBase, target); !copied)
                problems.push_back(copied.error());
        }
    }
}

template <typename T>
std::vector<T> builtInsThenStored(const std::vector<T>& builtIns, std::vector<T> stored)
{
    std::vector<T> out = builtIns;
    for (T& entry : stored) {
        // One rule for built-ins, by identifier: a stored entry that carries a
        // built-in identifier gives way to the built-in; any other stored entry is
        // the user's, whatever its flag says.
        if (T::isBuiltInID(entry.id))
            continue;
        entry.isBuiltIn = false;
        out.push_back(std::move(entry));
    }
    return out;
}

template <typename T>
std::vector<T> userEntries(const std::vector<T>& all)
{
    std::vector<T> out;
    for (const T& entry : all) {
        if (T::isBuiltInID(entry.id))
            continue;
        out.push_back(entry);
        out.back().isBuiltIn = false;
    }
    return out;
}

} // namespace

LocalLibraryStore::LocalLibraryStore(const QString& rootPath)
    : m_root(QDir::cleanPath(QDir(rootPath).absolutePath())),
      m_meetings(m_root, meetingsFolderName),
      m_unreadable(std::make_shared<QSet<QString>>())
{
}

Expected<OpenedLibrary, StoreError> LocalLibraryStore::defaultStore()
{
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataLocation.isEmpty())
        return unexpected(StoreError::applicationSupportUnavailable());
    return open(dataLocation);
}

OpenedLibrary LocalLibraryStore::open(const QString& dataLocation)
{
    Migration migration = migrateLegacyLibraryIfNeeded(dataLocation);
    return OpenedLibrary{LocalLibraryStore(migration.libraryPath), std::move(migration.problems)};
}

LocalLibraryStore::Migration LocalLibraryStore::migrateLegacyLibraryIfNeeded(const QString& dataLocation)
{
    const QString base = QDir::cleanPath(QDir(dataLocation).absolutePath());
    Migration migration{base + QLatin1Char('/') + libraryFolderName, {}};
    const QString legacy = base + QLatin1Char('/') + legacyFolderName;
    // Either folder may itself be a link (moved to another disk); nothing below them is followed.
    if (FileIO::exists(legacy))
        copyMissingContents(legacy, QString(), migration.libraryPath, QString(), false, migration.problems);
    return migration;
}

Expected<MeetingStore, StoreError> MeetingStore::defaultStore()
{
    auto opened = LocalLibraryStore::defaultStore();
    if (!opened)
        return unexpected(opened.error());
    return opened->store.meetings();
}

QString LocalLibraryStore::filePath(const QString& fileName) const { return m_root + QLatin1Char('/') + fileName; }

template <typename Stored>
Expected<Stored, StoreError> LocalLibraryStore::loadFile(const QString& fileName, Stored whenMissing) const
{
    auto stored = FileIO::readJsonIfPresent<Stored>(m_root, fileName);
    if (!stored) {
        m_unreadable->insert(fileName);
        return unexpected(stored.error());
    }
    m_unreadable->remove(fileName);
    if (!stored->has_value())
        return whenMissing;
    return std::move(**stored);
}

template <typename Stored>
Expected<void, StoreError> LocalLibraryStore::saveFile(const QString& fileName, const Stored& value) const
{
    const QString path = filePath(fileName);
    // Moved or deleted by another program while in use: a new folder holding this
    // one file would split the library.
    if (auto library = m_meetings.requireLibraryFolder(); !library)
        return library;
    // A whole-list save replaces the file: never let it replace content that was not
    // read, whether the last load failed or the file cannot be read now (a link
    // included: neither it nor what it points to is touched).
    if (FileIO::exists(path)) {
        const auto current = FileIO::readJsonIfPresent<Stored>(m_root, fileName);
        if (m_unreadable->contains(fileName) || !current)
            return unexpected(StoreError::unreadableFileKept(path));
    }
    if (auto made = FileIO::makeDirectory(m_root); !made)
        return made;
    // Seen from now on (a first start has just created it).
    if (auto library = m_meetings.requireLibraryFolder(); !library)
        return library;
    auto written = FileIO::writeJson(m_root, fileName, value);
    if (written)
        m_unreadable->remove(fileName); // the file now holds exactly what the caller has
    return written;
}

Expected<std::vector<MeetingFolder>, StoreError> LocalLibraryStore::loadFolders() const
{
    return loadFile<std::vector<MeetingFolder>>(foldersFileName, {});
}

Expected<void, StoreError> LocalLibraryStore::saveFolders(const std::vector<MeetingFolder>& folders) const
{
    return saveFile(foldersFileName, folders);
}

Expected<std::vector<NoteTemplate>, StoreError> LocalLibraryStore::loadTemplates() const
{
    auto stored = loadFile<std::vector<NoteTemplate>>(templatesFileName, {});
    if (!stored)
        return unexpected(stored.error());
    return builtInsThenStored(NoteTemplate::builtIns(), std::move(*stored));
}

Expected<void, StoreError> LocalLibraryStore::saveTemplates(const std::vector<NoteTemplate>& templates) const
{
    return saveFile(templatesFileName, userEntries(templates));
}

Expected<std::vector<SalesPlaybook>, StoreError> LocalLibraryStore::loadSalesPlaybooks() const
{
    auto stored = loadFile<std::vector<SalesPlaybook>>(salesPlaybooksFileName, {});
    if (!stored)
        return unexpected(stored.error());
    return builtInsThenStored(SalesPlaybook::builtIns(), std::move(*stored));
}

Expected<void, StoreError> LocalLibraryStore::saveSalesPlaybooks(const std::vector<SalesPlaybook>& playbooks) const
{
    return saveFile(salesPlaybooksFileName, userEntries(playbooks));
}

Expected<AppSettings, StoreError> LocalLibraryStore::loadSettings() const
{
    return loadFile<AppSettings>(settingsFileName, AppSettings::defaults());
}

Expected<void, StoreError> LocalLibraryStore::saveSettings(const AppSettings& settings) const
{
    return saveFile(settingsFileName, settings);
}

Expected<std::vector<ChatThread>, StoreError> LocalLibraryStore::loadChatThreads() const
{
    return loadFile<std::vector<ChatThread>>(chatFileName, {});
}

Expected<void, StoreError> LocalLibraryStore::saveChatThreads(const std::vector<ChatThread>& threads) const
{
    return saveFile(chatFileName, threads);
}
