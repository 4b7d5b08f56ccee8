/*
 * Keeps the library's lists and settings as one JSON file each under a root folder, after copying
 * what is missing from a legacy folder. Opening runs the copy first and hands back its problems
 * beside the store, so a partial copy does not stop the library from opening. Loads and saves meet
 * in loadFile and saveFile, which share a record of the files whose last load failed. Saves
 * consult that record so that unread content is not overwritten. Templates and playbooks also have
 * their built-in entries merged in on load and stripped on save.
 */
#include "LocalLibraryStore.h"

#include "FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// One directory level of the legacy copy. Entries already present in the
// destination are left alone; a directory present in both is merged. Hidden
// entries are skipped, except inside a directory that is copied whole.
void copyMissingContents(const QString& from, const QString& to, bool includeHidden, std::vector<StoreError>& problems)
{
    // The destination is made before the source is looked at, so an empty source folder is still
    // created. Any failure here ends this level only; the caller goes on with the next entry.
    if (auto made = FileIO::makeDirectory(to); !made) {
        problems.push_back(made.error());
        return;
    }
    const QFileInfo source(from);
    if (!source.isDir() || !source.isReadable()) {
        problems.push_back(StoreError::fileSystem(QStringLiteral("No se pudo copiar"), from,
                                                  source.isDir() ? QStringLiteral("no se puede leer la carpeta")
                                                                 : QStringLiteral("no es una carpeta")));
        return;
    }
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (includeHidden)
        filters |= QDir::Hidden;
    const auto entries = QDir(from).entryInfoList(filters, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // exists() also counts a dangling link, so a link with that name in the destination is not
        // replaced.
        const bool targetExists = FileIO::exists(target);
        if (entry.isDir()) {
            // A folder new to the destination is copied whole, hidden entries included. One
            // present in both is merged with hidden entries skipped at that level. For example,
            // with "a" only in the source, "a/.x" is copied; with "a" in both, "a/.x" is not.
            if (!targetExists)
                copyMissingContents(entry.filePath(), target, true, problems);
            else
                copyMissingContents(entry.filePath(), target, false, problems); // fails when the target is a file
        } else if (!targetExists) {
            // QFile::copy writes a temporary file and renames it, so a failed copy leaves no partial file.
            QFile file(entry.filePath());
            if (!file.copy(target))
                problems.push_back(StoreError::fileSystem(QStringLiteral("No se pudo copiar"), entry.filePath(), file.errorString()));
        }
    }
}

// Puts the built-ins first in their own order, then the stored entries in theirs. With built-ins A
// and B and stored B and C, the result is A, B, C, where B is the built-in version and C has its
// flag cleared.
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

// The counterpart of builtInsThenStored for saving: it drops built-ins by identifier and clears
// the flag on the rest, so the file holds user entries only and built-ins come from the program on
// each load.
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

// The root is made absolute here, so a later change of the working directory does not move the
// library. m_meetings is built from m_root, which must therefore be declared before it in the
// class. The record of unreadable files sits behind a shared pointer, so copies of a store share
// it and const methods can update it.
LocalLibraryStore::LocalLibraryStore(const QString& rootPath)
    : m_root(QDir::cleanPath(QDir(rootPath).absolutePath())),
      m_meetings(m_root + QLatin1Char('/') + meetingsFolderName),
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

// Runs at each open and does nothing when there is no legacy folder. The legacy folder is only
// read, and entries already in the library are skipped, so a copy that failed in part is tried
// again at the next open.
LocalLibraryStore::Migration LocalLibraryStore::migrateLegacyLibraryIfNeeded(const QString& dataLocation)
{
    const QString base = QDir::cleanPath(QDir(dataLocation).absolutePath());
    Migration migration{base + QLatin1Char('/') + libraryFolderName, {}};
    const QString legacy = base + QLatin1Char('/') + legacyFolderName;
    if (FileIO::exists(legacy))
        copyMissingContents(legacy, migration.libraryPath, false, migration.problems);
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
    const QString path = filePath(fileName);
    // A missing file is not an error: the caller gets the default. The mark is cleared too, since
    // there is no longer any content to protect.
    if (!FileIO::exists(path)) {
        m_unreadable->remove(fileName);
        return whenMissing;
    }
    auto stored = FileIO::readJson<Stored>(path);
    // The mark blocks later saves of this file while it exists, until a load succeeds. Without it,
    // a caller that went on with an empty list could save that list over the user's data.
    if (!stored) {
        m_unreadable->insert(fileName);
        return unexpected(stored.error());
    }
    m_unreadable->remove(fileName);
    return std::move(*stored);
}

template <typename Stored>
Expected<void, StoreError> LocalLibraryStore::saveFile(const QString& fileName, const Stored& value) const
{
    // The order matters: the check comes before any change on disk, and the folder must exist
    // before the atomic write can put its temporary file there. The check parses the existing file
    // on every save, so a file damaged since the last load is also kept.
    const QString path = filePath(fileName);
    // A whole-list save replaces the file: never let it replace content that was not
    // read, whether the last load failed or the file cannot be read now.
    if (FileIO::exists(path) && (m_unreadable->contains(fileName) || !FileIO::readJson<Stored>(path)))
        return unexpected(StoreError::unreadableFileKept(path));
    if (auto made = FileIO::makeDirectory(m_root); !made)
        return made;
    auto written = FileIO::writeJson(path, value);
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
