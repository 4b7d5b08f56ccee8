#pragma once
// The library folder as a whole: the list files beside the "Meetings" folder.
//
//   folders.json          all folders
//   templates.json        the user's own note templates (built-ins are never written)
//   sales-playbooks.json  the user's own playbooks (built-ins are never written)
//   settings.json         the settings
//   chat.json             all chat threads
//   Meetings/             one directory per meeting (MeetingStore)
//
// Each file loads on its own. A file that exists but could not be read is never
// overwritten by a save: the save is refused, and the file stays byte for byte
// as it was until the user repairs or moves it.
#include "MeetingStore.h"
#include "StoreError.h"
#include "records/AppSettings.h"
#include "records/LibraryModels.h"
#include "records/SalesPlaybook.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

struct OpenedLibrary;

class LocalLibraryStore {
public:
    static inline const QString libraryFolderName = QStringLiteral("Merivane");
    static inline const QString legacyFolderName = QStringLiteral("Tessaro"); // only ever read
    static inline const QString foldersFileName = QStringLiteral("folders.json");
    static inline const QString templatesFileName = QStringLiteral("templates.json");
    static inline const QString salesPlaybooksFileName = QStringLiteral("sales-playbooks.json");
    static inline const QString settingsFileName = QStringLiteral("settings.json");
    static inline const QString chatFileName = QStringLiteral("chat.json");
    static inline const QString meetingsFolderName = QStringLiteral("Meetings");

    // Touches nothing on disk.
    explicit LocalLibraryStore(const QString& rootPath);

    // The library under the user's data folder (normally ~/.local/share/Merivane).
    static Expected<OpenedLibrary, StoreError> defaultStore();
    // The same with another data folder (tests, portable setups).
    static OpenedLibrary open(const QString& dataLocation);

    // The clock of its meeting store (MeetingStore::setClock).
    void setClock(MeetingStore::Now now) { m_meetings.setClock(std::move(now)); }

    struct Migration {
        QString libraryPath;
        std::vector<StoreError> problems;
    };
    // Copies into <dataLocation>/Merivane whatever it lacks from <dataLocation>/Tessaro,
    // never overwriting and never changing the legacy folder. Runs at every opening
    // while the legacy folder exists.
    static Migration migrateLegacyLibraryIfNeeded(const QString& dataLocation);

    QUrl rootURL() const { return QUrl::fromLocalFile(m_root); }
    const QString& rootPath() const { return m_root; }
    const MeetingStore& meetings() const { return m_meetings; }

    Expected<std::vector<MeetingFolder>, StoreError> loadFolders() const;
    Expected<void, StoreError> saveFolders(const std::vector<MeetingFolder>& folders) const;

    // The built-in templates first, then the stored ones.
    Expected<std::vector<NoteTemplate>, StoreError> loadTemplates() const;
    Expected<void, StoreError> saveTemplates(const std::vector<NoteTemplate>& templates) const;

    // The built-in playbooks first, then the stored ones.
    Expected<std::vector<SalesPlaybook>, StoreError> loadSalesPlaybooks() const;
    Expected<void, StoreError> saveSalesPlaybooks(const std::vector<SalesPlaybook>& playbooks) const;

    // The default settings when there is no file.
    Expected<AppSettings, StoreError> loadSettings() const;
    Expected<void, StoreError> saveSettings(const AppSettings& settings) const;

    Expected<std::vector<ChatThread>, StoreError> loadChatThreads() const;
    Expected<void, StoreError> saveChatThreads(const std::vector<ChatThread>& threads) const;

private:
    QString filePath(const QString& fileName) const;
    template <typename Stored>
    Expected<Stored, StoreError> loadFile(const QString& fileName, Stored whenMissing) const;
    template <typename Stored>
    Expected<void, StoreError> saveFile(const QString& fileName, const Stored& value) const;

    QString m_root;
    MeetingStore m_meetings;
    // Files whose last load failed; shared so that copies of the store agree.
    std::shared_ptr<QSet<QString>> m_unreadable;
};

// The legacy copy is best effort: whatever could not be copied is listed here,
// and the library opens all the same.
struct OpenedLibrary {
    LocalLibraryStore store;
    std::vector<StoreError> legacyCopyProblems;
};
