#include "store/LocalLibraryStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using Tree = QMap<QString, QByteArray>;
using Save = std::function<Expected<void, StoreError>(const LocalLibraryStore&)>;
Q_DECLARE_METATYPE(Save)

namespace {

// Every file below `root`, hidden ones included, by relative path.
Tree treeOf(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), TestSupport::readFile(path));
    }
    return tree;
}

QString fixture(const QString& name) { return TestSupport::fixturePath(QStringLiteral("library/") + name); }

// A working copy of a fixture tree (or an empty data folder).
struct Library {
    QTemporaryDir dir;
    explicit Library(const QString& fixtureName = {})
    {
        if (!fixtureName.isEmpty() && !TestSupport::copyTree(fixture(fixtureName), dir.path()))
            qFatal("fixture copy failed");
    }
    QString data() const { return dir.path(); }
    QString root() const { return dir.path() + QStringLiteral("/Merivane"); }
    QString file(const QString& name) const { return root() + QLatin1Char('/') + name; }
    LocalLibraryStore open() const { return LocalLibraryStore::open(data()).store; }
};

template <typename T>
T must(Expected<T, StoreError> e)
{
    if (!e)
        qFatal("unexpected store error: %s", qPrintable(e.error().description()));
    return std::move(*e);
}

QStringList names(const std::vector<NoteTemplate>& list)
{
    QStringList out;
    for (const auto& t : list)
        out << t.name + (t.isBuiltIn ? QStringLiteral(" [incluida]") : QString());
    return out;
}

} // namespace

class LocalLibraryStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Each row names, for every file the library folder must hold after opening,
    // where its bytes come from: "M" the library as it was, "L" the legacy folder.
    void openingMergesTheLegacyFolder_data()
    {
        QTest::addColumn<QString>("fixtureName");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("problemSubjects");
        const QString m1 = QStringLiteral("Meetings/60438588-4576-49ff-9c0f-39d9e525a162/");
        const QString m2 = QStringLiteral("Meetings/92b56847-6ede-4b12-8298-69f552eba9a5/");
        QTest::newRow("new user") << QString() << QStringList{} << QStringList{};
        QStringList existing;
        for (const QString& f : treeOf(fixture(QStringLiteral("existing/Merivane"))).keys())
            existing << QStringLiteral("M ") + f;
        QTest::newRow("existing library") << "existing" << existing << QStringList{};
        QTest::newRow("legacy only") << "legacy-only"
                                     << QStringList{"L settings.json", "L folders.json", "L google-oauth-client.json",
                                                    "L " + m2 + "meeting.json", "L " + m2 + "transcript.md",
                                                    "L " + m2 + ".notes-draft"}
                                     << QStringList{};
        QTest::newRow("both, with clashes")
            << "both"
            << QStringList{"M settings.json", "M Exports",     "M " + m1 + "meeting.json", "L " + m1 + "microphone.caf",
                           "L chat.json",     "L " + m2 + "meeting.json", "L " + m2 + ".notes-draft"}
            << QStringList{"Merivane/Exports"};
    }
    void openingMergesTheLegacyFolder()
    {
        QFETCH(QString, fixtureName);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, problemSubjects);
        Library lib(fixtureName);
        const QString legacy = lib.data() + QStringLiteral("/Tessaro");
        const Tree legacyBefore = treeOf(legacy);

        const OpenedLibrary opened = LocalLibraryStore::open(lib.data());
        QCOMPARE(opened.store.rootPath(), lib.root());
        QCOMPARE(opened.store.meetings().rootPath(), lib.root() + QStringLiteral("/Meetings"));

        QStringList subjects;
        for (const StoreError& p : opened.legacyCopyProblems) {
            QCOMPARE(p.kind(), StoreError::Kind::fileSystem);
            QVERIFY(p.description().startsWith(QStringLiteral("No se pudo crear la carpeta")));
            subjects << QDir(lib.data()).relativeFilePath(p.subject());
        }
        QCOMPARE(subjects, problemSubjects);

        Tree want;
        for (const QString& e : expected) {
            const QString rel = e.mid(2);
            const QString from = e.startsWith(QLatin1Char('L')) ? fixture(fixtureName + QStringLiteral("/Tessaro/") + rel)
                                                                : fixture(fixtureName + QStringLiteral("/Merivane/") + rel);
            want.insert(rel, TestSupport::readFile(from));
        }
        const Tree got = treeOf(lib.root());
        QCOMPARE(got.keys(), want.keys());
        for (auto it = want.cbegin(); it != want.cend(); ++it)
            QVERIFY2(got.value(it.key()) == it.value(), qPrintable(it.key()));
        if (fixtureName.isEmpty())
            QVERIFY(!QFileInfo::exists(lib.root())); // opening alone creates nothing
        QCOMPARE(treeOf(legacy), legacyBefore);       // the legacy folder is only read
    }

    void legacyCopyRunsAtEveryOpening()
    {
        Library lib(QStringLiteral("legacy-only"));
        LocalLibraryStore::open(lib.data());
        QVERIFY(QFile::remove(lib.file(QStringLiteral("settings.json"))));
        QVERIFY(TestSupport::writeFile(lib.file(QStringLiteral("folders.json")), "[]"));
        LocalLibraryStore::open(lib.data());
        QCOMPARE(TestSupport::readFile(lib.file(QStringLiteral("settings.json"))),
                 TestSupport::readFile(fixture(QStringLiteral("legacy-only/Tessaro/settings.json"))));
        QCOMPARE(TestSupport::readFile(lib.file(QStringLiteral("folders.json"))), QByteArray("[]"));
    }

    void legacyFolderThatIsAFileIsReported()
    {
        Library lib;
        QVERIFY(TestSupport::writeFile(lib.data() + QStringLiteral("/Tessaro"), "not a folder"));
        const OpenedLibrary opened = LocalLibraryStore::open(lib.data());
        QCOMPARE(opened.legacyCopyProblems.size(), size_t(1));
        QVERIFY(must(opened.store.loadFolders()).empty());
    }

    void missingFilesGiveDefaults()
    {
        Library lib;
        const LocalLibraryStore store = lib.open();
        QVERIFY(must(store.loadFolders()).empty());
        QVERIFY(must(store.loadChatThreads()).empty());
        QVERIFY(must(store.loadTemplates()) == NoteTemplate::builtIns());
        QVERIFY(must(store.loadSalesPlaybooks()) == SalesPlaybook::builtIns());
        QVERIFY(must(store.loadSettings()) == AppSettings::defaults());
        QVERIFY(!QFileInfo::exists(lib.root()));

        // The first save creates the folder.
        const std::vector<MeetingFolder> folders{{QUuid::createUuid(), QStringLiteral("Equipo"), Timestamp{1.5}}};
        QVERIFY(store.saveFolders(folders).has_value());
        QVERIFY(must(store.loadFolders()) == folders);
    }

    void existingLibraryLoadsEveryFile()
    {
        Library lib(QStringLiteral("existing"));
        const LocalLibraryStore store = lib.open();

        const auto folders = must(store.loadFolders());
        QCOMPARE(folders.size(), size_t(1));
        QCOMPARE(folders[0].name, QStringLiteral("Clientes"));
        QCOMPARE(folders[0].createdAt, Timestamp{757382400.5});

        // The built-ins first; the stored copy that carries a built-in identifier gives
        // way to it, and the entry that only claims to be built-in is the user's own.
        QStringList expected;
        for (const auto& t : NoteTemplate::builtIns())
            expected << t.name + QStringLiteral(" [incluida]");
        expected << QStringLiteral("QBR") << QStringLiteral("Retro");
        QCOMPARE(names(must(store.loadTemplates())), expected);

        const auto playbooks = must(store.loadSalesPlaybooks());
        QCOMPARE(playbooks.size(), size_t(5));
        QCOMPARE(playbooks.back().fields.at(0).options, (QStringList{"Básico", "Pro"}));

        AppSettings settings;
        settings.theme = AppSettings::Theme::dark;
        settings.meetingRecommendationLeadMinutes = 5;
        settings.selectedCalendarIDs = {QStringLiteral("cal-trabajo")};
        QVERIFY(must(store.loadSettings()) == settings);

        const auto meetings = must(store.meetings().loadAll());
        QCOMPARE(meetings.meetings.size(), size_t(1));
        QCOMPARE(meetings.meetings[0].title, QStringLiteral("Kickoff Acme"));

        const auto threads = must(store.loadChatThreads());
        QCOMPARE(threads.size(), size_t(1));
        QCOMPARE(threads[0].messages.size(), size_t(2));
        QCOMPARE(threads[0].messages[1].role, ChatMessage::Role::assistant);
    }

    void builtInsAreNeverWritten()
    {
        Library lib(QStringLiteral("existing"));
        const LocalLibraryStore store = lib.open();
        auto templates = must(store.loadTemplates());
        QVERIFY(store.saveTemplates(templates).has_value());
        const auto savedTemplates = QJsonDocument::fromJson(TestSupport::readFile(lib.file(QStringLiteral("templates.json")))).array();
        QCOMPARE(savedTemplates.size(), 2); // "QBR" and "Retro", now marked as the user's
        for (const auto& v : savedTemplates) {
            QVERIFY(!NoteTemplate::isBuiltInID(QUuid::fromString(v[QStringLiteral("id")].toString())));
            QCOMPARE(v[QStringLiteral("isBuiltIn")], QJsonValue(false));
        }
        QCOMPARE(names(must(store.loadTemplates())), names(templates));

        // An edited built-in passed back by a caller is still a built-in.
        templates[0].name = QStringLiteral("Cambiada");
        templates[0].isBuiltIn = false;
        QVERIFY(store.saveTemplates(templates).has_value());
        QCOMPARE(must(store.loadTemplates()).front(), NoteTemplate::builtIns().front());

        QVERIFY(store.saveTemplates(NoteTemplate::builtIns()).has_value());
        QVERIFY(store.saveSalesPlaybooks(SalesPlaybook::builtIns()).has_value());
        for (const QString& name : {QStringLiteral("templates.json"), QStringLiteral("sales-playbooks.json")})
            QCOMPARE(QJsonDocument::fromJson(TestSupport::readFile(lib.file(name))).array().size(), 0);
    }

    void listsRoundTrip()
    {
        Library lib;
        const LocalLibraryStore store = lib.open();
        const std::vector<ChatThread> threads{
            {QUuid::createUuid(), QStringLiteral("Nueva consulta"), {}, Timestamp{5}, Timestamp{5}},
            {QUuid::createUuid(), QStringLiteral("Acme"),
             {{QUuid::createUuid(), ChatMessage::Role::user, QStringLiteral("¿y/o?"), Timestamp{6}}}, Timestamp{6}, Timestamp{6.5}}};
        QVERIFY(store.saveChatThreads(threads).has_value());
        QVERIFY(must(store.loadChatThreads()) == threads);

        SalesPlaybook mine = SalesPlaybook::builtIns()[1];
        mine.id = QUuid::createUuid();
        mine.name = QStringLiteral("Demo técnica");
        mine.isBuiltIn = true; // a copy whose flag was not cleared is still the user's
        std::vector<SalesPlaybook> playbooks = SalesPlaybook::builtIns();
        playbooks.push_back(mine);
        QVERIFY(store.saveSalesPlaybooks(playbooks).has_value());
        const auto loaded = must(store.loadSalesPlaybooks());
        QCOMPARE(loaded.size(), size_t(5));
        mine.isBuiltIn = false;
        QVERIFY(loaded.back() == mine);

        AppSettings settings;
        settings.autoDeleteTranscriptDays = 90;
        settings.internalJargon = {QStringLiteral("Citavo")};
        QVERIFY(store.saveSettings(settings).has_value());
        QVERIFY(must(store.loadSettings()) == settings);
        const QByteArray text = TestSupport::readFile(lib.file(QStringLiteral("settings.json")));
        QVERIFY(text.contains("\n    \"autoDeleteTranscriptDays\": 90,\n"));
    }

    // A file that could not be read stays byte for byte as it was, whatever is saved
    // after it; the other files load on their own.
    void unreadableFileIsNeverOverwritten_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("folders: broken JSON") << "folders.json";
        QTest::newRow("playbooks: a key missing") << "sales-playbooks.json";
        QTest::newRow("settings: a wrong raw value") << "settings.json";
    }
    void unreadableFileIsNeverOverwritten()
    {
        QFETCH(QString, fileName);
        Library lib(QStringLiteral("corrupt"));
        const QByteArray before = TestSupport::readFile(lib.file(fileName));
        const LocalLibraryStore store = lib.open();

        // The other files still load.
        QCOMPARE(must(store.loadChatThreads()).size(), size_t(1));
        QCOMPARE(must(store.loadTemplates()).size(), NoteTemplate::builtIns().size() + 2);

        Expected<void, StoreError> saved;
        // Load (as the model does at start), then save a changed list.
        auto attempt = [&](bool loadFails) {
            if (fileName == QLatin1String("folders.json")) {
                QCOMPARE(store.loadFolders().has_value(), !loadFails);
                saved = store.saveFolders({{QUuid::createUuid(), QStringLiteral("Nueva"), Timestamp{1}}});
            } else if (fileName == QLatin1String("sales-playbooks.json")) {
                QCOMPARE(store.loadSalesPlaybooks().has_value(), !loadFails);
                saved = store.saveSalesPlaybooks(SalesPlaybook::builtIns());
            } else {
                const auto loaded = store.loadSettings();
                QCOMPARE(loaded.has_value(), !loadFails);
                if (loadFails)
                    QCOMPARE(loaded.error().kind(), StoreError::Kind::unreadableFile);
                saved = store.saveSettings(AppSettings::defaults());
            }
        };
        attempt(true);
        QVERIFY(!saved.has_value());
        QCOMPARE(saved.error().kind(), StoreError::Kind::unreadableFileKept);
        QVERIFY(saved.error().description().contains(fileName));
        QCOMPARE(TestSupport::readFile(lib.file(fileName)), before);

        // A store that never loaded the file refuses too.
        const LocalLibraryStore fresh(lib.root());
        const bool freshSaved = fileName == QLatin1String("folders.json") ? fresh.saveFolders({}).has_value()
                              : fileName == QLatin1String("settings.json") ? fresh.saveSettings({}).has_value()
                                                                            : fresh.saveSalesPlaybooks({}).has_value();
        QVERIFY(!freshSaved);
        QCOMPARE(TestSupport::readFile(lib.file(fileName)), before);

        // Once the user moves the file away, saving works again, and keeps working.
        QVERIFY(QFile::rename(lib.file(fileName), lib.file(fileName + QStringLiteral(".bad"))));
        const bool savedTwice = fileName == QLatin1String("folders.json")
            ? store.saveFolders({}).has_value() && store.saveFolders({}).has_value()
            : fileName == QLatin1String("settings.json")
            ? store.saveSettings({}).has_value() && store.saveSettings({}).has_value()
            : store.saveSalesPlaybooks({}).has_value() && store.saveSalesPlaybooks({}).has_value();
        QVERIFY(savedTwice);
        attempt(false);
        QVERIFY(saved.has_value());
        QCOMPARE(TestSupport::readFile(lib.file(fileName + QStringLiteral(".bad"))), before);
    }

    // The first save of a first start creates the library; once it was there, a
    // library that another program moved or deleted is never created again: every
    // save is refused until it is back, and then goes into it.
    void libraryGoneIsNeverCreatedAgain_data()
    {
        QTest::addColumn<Save>("save");
        QTest::addColumn<bool>("deleted");
        const std::vector<std::pair<const char*, Save>> saves = {
            {"folders", [](const LocalLibraryStore& s) { return s.saveFolders({{QUuid::createUuid(), QStringLiteral("A"), Timestamp{1}}}); }},
            {"templates", [](const LocalLibraryStore& s) { return s.saveTemplates(NoteTemplate::builtIns()); }},
            {"playbooks", [](const LocalLibraryStore& s) { return s.saveSalesPlaybooks(SalesPlaybook::builtIns()); }},
            {"settings", [](const LocalLibraryStore& s) { return s.saveSettings(AppSettings::defaults()); }},
            {"chat threads", [](const LocalLibraryStore& s) { return s.saveChatThreads({}); }},
            {"a new meeting", [](const LocalLibraryStore& s) { return s.meetings().save(Meeting{}); }},
        };
        for (const auto& [name, save] : saves) {
            QTest::addRow("%s, library moved", name) << save << false;
            QTest::addRow("%s, library deleted", name) << save << true;
        }
    }
    void libraryGoneIsNeverCreatedAgain()
    {
        QFETCH(Save, save);
        QFETCH(bool, deleted);
        Library lib;
        const LocalLibraryStore store = lib.open();
        QVERIFY(!QFileInfo::exists(lib.root()));
        QVERIFY(save(store).has_value()); // the first start
        QVERIFY(QFileInfo(lib.root()).isDir());
        const Tree before = treeOf(lib.root());

        const QString moved = lib.root() + QStringLiteral(".movido");
        QVERIFY(QDir().rename(lib.root(), moved));
        if (deleted)
            QVERIFY(QDir(moved).removeRecursively());
        const auto refused = save(store);
        QVERIFY(!refused.has_value());
        QCOMPARE(refused.error().kind(), StoreError::Kind::libraryMissing);
        QCOMPARE(refused.error().description(),
                 QStringLiteral("La biblioteca ya no está en «") + lib.root()
                     + QStringLiteral("»; puede que otro programa la haya movido o borrado. No se guardará nada hasta que vuelva a esa carpeta."));
        QVERIFY(!QFileInfo::exists(lib.root()));
        // A copy of the store made before (as the model's writer holds one) refuses too.
        const LocalLibraryStore copy = store;
        QVERIFY(!save(copy).has_value());
        QVERIFY(!QFileInfo::exists(lib.root()));
        if (deleted)
            return;

        QVERIFY(QDir().rename(moved, lib.root()));
        QVERIFY(save(store).has_value());
        QVERIFY(!QFileInfo::exists(moved));
        // Written into the one library: the same files (a new meeting adds its own folder).
        const Tree after = treeOf(lib.root());
        for (const QString& name : before.keys())
            QVERIFY2(after.contains(name), qPrintable(name));
    }

    void fileInPlaceOfTheLibraryFolder()
    {
        Library lib;
        QVERIFY(TestSupport::writeFile(lib.root(), "a file"));
        const LocalLibraryStore store = lib.open();
        QVERIFY(must(store.loadFolders()).empty()); // nothing inside a file
        const auto saved = store.saveFolders({});
        QVERIFY(!saved.has_value());
        QCOMPARE(saved.error().kind(), StoreError::Kind::fileSystem);
        QVERIFY(saved.error().description().startsWith(QStringLiteral("No se pudo crear la carpeta «")));
        QCOMPARE(TestSupport::readFile(lib.root()), QByteArray("a file"));
    }
};

QTEST_GUILESS_MAIN(LocalLibraryStoreTest)
#include "tst_local_library_store.moc"
