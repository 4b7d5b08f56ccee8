// GoogleOAuthKeychain: the client file in a real folder, the tokens in the real
// Secret Service of scripts/test-env.
#include "TestSupport.h"
#include "google/GoogleOAuthKeychain.h"
#include "platform/LibsecretStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Stands in for a secret store that refuses every call: the real one cannot be made to.
class RefusingStore final : public SecretStore {
public:
    // All three overrides fail with the same status, so a test sees the same error whichever store
    // call the keychain makes first.
    Expected<std::optional<QByteArray>, SecretStoreError> read(const QString&, const QString&) override
    {
        // The status -25 is the number the last test looks for in the user's message, and the
        // second member stays empty.
        return unexpected(SecretStoreError{-25, {}});
    }
    Expected<void, SecretStoreError> store(const QString&, const QString&, const QByteArray&, const QString&) override
    {
        return unexpected(SecretStoreError{-25, {}});
    }
    Expected<void, SecretStoreError> remove(const QString&, const QString&) override
    {
        return unexpected(SecretStoreError{-25, {}});
    }
};

// Ends in the suffix, leading dot included, that storeClientCredentials demands, and has no blanks
// around it, so it doubles as the expected result after trimming.
const QString validID = QStringLiteral("1234-abc.apps.googleusercontent.com");
} // namespace

// The tests share one token item, under the keychain's fixed service and account, while the client
// file lives in a temporary folder of each test or data row. The item therefore has to be removed
// between runs, and two copies of this program on one keyring would disturb each other.
class GoogleOAuthKeychainTest : public QObject {
    Q_OBJECT

    std::shared_ptr<LibsecretStore> m_store = std::make_shared<LibsecretStore>();

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so without the variable no test function
        // touches the token item of whatever keyring the session offers.
        if (qEnvironmentVariableIsEmpty("MERIVANE_TEST_ROOT"))
            QSKIP("needs the private keyring of scripts/test-env");
    }
    // Runs after each test function and each data row. Many of them store no token, so this check
    // also relies on the store reporting success when the item to remove is absent.
    void cleanup() { QVERIFY(m_store->remove(GoogleOAuthKeychain::service, GoogleOAuthKeychain::tokenAccount).has_value()); }

    void defaultFolderIsTheLibraryFolder()
    {
        // With no folder given, the path must come from XDG_DATA_HOME, so the test needs that
        // variable set. Only the path is compared and no file is written there.
        GoogleOAuthKeychain keychain(m_store);
        QCOMPARE(keychain.configurationPath(),
                 qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Merivane/google-oauth-client.json"));
    }

    void readingTheClientFile_data()
    {
        QTest::addColumn<QByteArray>("contents"); // "-" means no file at all
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("clientID");     // empty with readable and no file: none
        QTest::addColumn<QString>("clientSecret"); // "-" when absent

        // A missing file is a normal state: the load succeeds and holds no credentials.
        QTest::newRow("no file") << QByteArray("-") << true << QString() << "-";
        // Reading hands back the identifier with its blanks and ignores unknown keys. Trimming
        // belongs to storeClientCredentials alone.
        QTest::newRow("identifier beside other keys")
            << QByteArray(R"({"other":1,"clientID":" id.apps.googleusercontent.com "})") << true
            << " id.apps.googleusercontent.com " << "-";
        // An empty string still counts as an identifier here, so the load yields credentials and
        // not "none". Reading does not check the suffix either, as the identifier "a" in the next
        // row shows.
        QTest::newRow("empty identifier") << QByteArray(R"({"clientID":""})") << true << "" << "-";
        QTest::newRow("with client secret") << QByteArray(R"({"clientID":"a","clientSecret":"s+/="})") << true << "a"
                                            << "s+/=";
        // An empty file is an error, unlike a missing one.
        QTest::newRow("empty file") << QByteArray("") << false << QString() << "-";
        QTest::newRow("array") << QByteArray(R"(["clientID"])") << false << QString() << "-";
        QTest::newRow("other key") << QByteArray(R"({"client_id":"a"})") << false << QString() << "-";
        // The key counts only at the top level of the object; one inside "installed" is not
        // searched for.
        QTest::newRow("nested") << QByteArray(R"({"installed":{"clientID":"a"}})") << false << QString() << "-";
        QTest::newRow("identifier not a string") << QByteArray(R"({"clientID":12})") << false << QString() << "-";
        // A null is refused like a value of a wrong type and is not taken for an absent or empty
        // identifier.
        QTest::newRow("identifier null") << QByteArray(R"({"clientID":null})") << false << QString() << "-";
        QTest::newRow("not JSON") << QByteArray("clientID=a") << false << QString() << "-";
    }

    void readingTheClientFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, readable);
        QFETCH(QString, clientID);
        QFETCH(QString, clientSecret);

        QTemporaryDir dir;
        GoogleOAuthKeychain keychain(m_store, dir.path());
        // For "-" nothing is written, and the fresh temporary folder stays empty.
        if (contents != "-")
            QVERIFY(TestSupport::writeFile(keychain.configurationPath(), contents));

        // The result has three outcomes: an error, success with an empty optional when there is no
        // file, or success with credentials. The checks below take them in that order.
        const auto loaded = keychain.loadClientCredentials();
        if (!readable) {
            QVERIFY(!loaded.has_value());
            QCOMPARE(loaded.error().description(), QStringLiteral("El llavero del sistema devolvió datos OAuth inválidos."));
            return;
        }
        QVERIFY(loaded.has_value());
        if (contents == "-") {
            QVERIFY(!loaded->has_value());
            return;
        }
        QCOMPARE((*loaded)->clientID, clientID);
        // An absent secret is mapped to "-" so that one column covers both cases; a row with a
        // real secret of "-" could not be told apart from one without.
        QCOMPARE((*loaded)->clientSecret.value_or("-"), clientSecret);
    }

    void writingTheClientFileTrimsAndChecksTheIdentifier_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("accepted");
        // Spaces, a tab and a newline are all stripped before the check, so this input ends up
        // stored as validID.
        QTest::newRow("blanks and newline around") << QString("  \t" + validID + "\n") << true;
        // The suffix is compared with regard to letter case, though host names ignore it.
        QTest::newRow("suffix in other letter case") << QString("1234-abc.apps.GoogleUserContent.com") << false;
        QTest::newRow("no suffix") << QString("1234-abc") << false;
        // The dot before "apps" is part of the suffix: this text ends in
        // "apps.googleusercontent.com" but not in ".apps.googleusercontent.com".
        QTest::newRow("suffix without the dot") << QString("abcapps.googleusercontent.com") << false;
    }

    void writingTheClientFileTrimsAndChecksTheIdentifier()
    {
        QFETCH(QString, given);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        // Neither "a" nor "b" exists yet, so a successful store has to create both levels, and a
        // refused one can be seen to have created none.
        const QString folder = dir.path() + "/a/b";
        GoogleOAuthKeychain keychain(m_store, folder);

        const auto stored = keychain.storeClientCredentials({given, std::nullopt});
        if (!accepted) {
            QVERIFY(!stored.has_value());
            QCOMPARE(stored.error().description(), QStringLiteral("Las credenciales OAuth de Google están incompletas."));
            QVERIFY(!QFileInfo::exists(dir.path() + "/a")); // nothing touched
            return;
        }
        QVERIFY(stored.has_value());
        // The exact bytes are compared: compact JSON, the trimmed identifier, and no clientSecret
        // key at all when there is no secret.
        QCOMPARE(TestSupport::readFile(keychain.configurationPath()),
                 QByteArray(R"({"clientID":"1234-abc.apps.googleusercontent.com"})"));
        QCOMPARE(keychain.loadClientCredentials()->value().clientID, validID);

        const auto ownerRW = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto ownerRWX = ownerRW | QFileDevice::ExeOwner;
        // On Unix, Qt reports the current user's rights in the User flags beside the Owner flags.
        // Those are masked out so that a plain comparison works, while any group or other bit
        // stays in and makes it fail.
        auto perms = [](const QString& p) {
            return QFileInfo(p).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        };
        // The file must be 0600, and both folders made on the way 0700, the intermediate "a" as
        // well as the last one.
        QCOMPARE(perms(keychain.configurationPath()), ownerRW);
        QCOMPARE(perms(folder), ownerRWX);
        QCOMPARE(perms(dir.path() + "/a"), ownerRWX);
    }

    void anExistingFolderKeepsItsPermissions()
    {
        QTemporaryDir dir;
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        // A temporary folder starts out private to its owner, so it is opened to 0755 first;
        // otherwise a store that tightened an existing folder would go unnoticed.
        QVERIFY(QFile::setPermissions(dir.path(), open));
        GoogleOAuthKeychain keychain(m_store, dir.path());
        QVERIFY(keychain.storeClientCredentials({validID, std::nullopt}).has_value());
        // Masking with the expected bits drops the User flags and checks that none of the 0755
        // rights was taken away.
        QCOMPARE(QFileInfo(dir.path()).permissions() & open, open);
        // The file stays closed to group and others even inside a folder they can read.
        QCOMPARE(QFileInfo(keychain.configurationPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    // The client file is read and written like every library file: a regular file
    // only, never through a link; the folder itself may be a link.
    void clientFileIsNeverFollowed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a file outside") << "outside link" << "es un enlace simbólico";
        QTest::newRow("dangling link") << "dangling link" << "es un enlace simbólico";
        QTest::newRow("FIFO") << "fifo" << "no es un archivo normal";
    }
    void clientFileIsNeverFollowed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString outside = dir.path() + "/outside.json";
        // The contents are valid on purpose: if the link were followed, the load would succeed and
        // the test would fail.
        const QByteArray outsideContents = R"({"clientID":"ajeno.apps.googleusercontent.com"})";
        QVERIFY(TestSupport::writeFile(outside, outsideContents));
        QVERIFY(QDir().mkpath(dir.path() + "/real"));
        // The library folder reached through a link, as after a move to another disk.
        QVERIFY(QFile::link(dir.path() + "/real", dir.path() + "/library"));
        GoogleOAuthKeychain keychain(m_store, dir.path() + "/library");
        // The POSIX calls below need the path as bytes in the file system's encoding.
        const QByteArray path = QFile::encodeName(keychain.configurationPath());
        if (kind == "outside link")
            QVERIFY(::symlink(QFile::encodeName(outside).constData(), path.constData()) == 0);
        else if (kind == "dangling link")
            QVERIFY(::symlink("nowhere.json", path.constData()) == 0);
        else
            QVERIFY(::mkfifo(path.constData(), 0600) == 0);

        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here. The load must recognise the kind of file without waiting on it.
        const auto loaded = keychain.loadClientCredentials();
        QVERIFY(!loaded.has_value());
        // The kind tells a refused file apart from a file with bad contents, which is
        // unexpectedData for the token item.
        QCOMPARE(loaded.error().kind, GoogleOAuthKeychainError::Kind::fileSystem);
        QVERIFY2(loaded.error().description().contains(reason), qPrintable(loaded.error().description()));

        // Storing replaces the entry itself (owner-only), never what a link points to.
        if (kind != "fifo") {
            QVERIFY(keychain.storeClientCredentials({validID, std::nullopt}).has_value());
            // Only the last part of the path is examined, so the link at "library" does not matter
            // here.
            QVERIFY(!QFileInfo(keychain.configurationPath()).isSymLink());
            QCOMPARE(keychain.loadClientCredentials()->value().clientID, validID);
            QCOMPARE(QFileInfo(keychain.configurationPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                     QFileDevice::Permissions());
            // The dangling link's relative target resolves inside "real", so a write through it
            // would have created this file.
            QVERIFY(!QFileInfo::exists(dir.path() + "/real/nowhere.json"));
        }
        QCOMPARE(TestSupport::readFile(outside), outsideContents);
    }

    void tokensRoundTripWithAbsentKeysLeftOut()
    {
        QTemporaryDir dir;
        GoogleOAuthKeychain keychain(m_store, dir.path());
        // No item is success with an empty optional, as with a missing client file.
        QVERIFY(!keychain.loadTokens()->has_value());

        // The refresh token and the scope are absent. The quarter second is exact in a double, so
        // an expiry cut to whole seconds would be noticed: the difference of 0.25 is far beyond
        // QCOMPARE's tolerance, which is below 0.001 for a number of this size.
        GoogleOAuthTokens tokens{"ya29.a", std::nullopt, Timestamp{787500000.25}, std::nullopt, "Bearer"};
        QVERIFY(keychain.storeTokens(tokens).has_value());
        // Reads the item past the keychain, to check the stored form and not just that writing and
        // reading agree with each other.
        const QByteArray raw = m_store->read(GoogleOAuthKeychain::service, GoogleOAuthKeychain::tokenAccount)->value();
        const QJsonObject stored = QJsonDocument::fromJson(raw).object();
        // QJsonObject returns its keys sorted. Absent values leave no key, not even a null one.
        QCOMPARE(stored.keys(), QStringList({"accessToken", "expiresAt", "tokenType"}));
        QCOMPARE(stored.value("expiresAt").toDouble(), 787500000.25);
        QCOMPARE(keychain.loadTokens()->value(), tokens);

        tokens.refreshToken = "1//r";
        tokens.scope = "a b";
        // The second store replaces the item under the same service and account, now with both
        // optional values filled in.
        QVERIFY(keychain.storeTokens(tokens).has_value());
        QCOMPARE(keychain.loadTokens()->value(), tokens);
    }

    void unreadableTokenItems_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not JSON") << QByteArray("\xff garbage");
        // This row and the ones below are valid JSON objects with one fault each. Together they
        // show that accessToken, expiresAt and tokenType are required and that the expiry must be
        // a number.
        QTest::newRow("no access token") << QByteArray(R"({"expiresAt":1,"tokenType":"Bearer"})");
        QTest::newRow("no expiry") << QByteArray(R"({"accessToken":"a","tokenType":"Bearer"})");
        QTest::newRow("expiry as a date text") << QByteArray(R"({"accessToken":"a","expiresAt":"2026-01-01T00:00:00Z","tokenType":"B"})");
        QTest::newRow("no token type") << QByteArray(R"({"accessToken":"a","expiresAt":1})");
        // An optional key may be missing, but when present with a wrong type it spoils the whole
        // item and is not treated as absent.
        QTest::newRow("refresh token a number") << QByteArray(R"({"accessToken":"a","expiresAt":1,"tokenType":"B","refreshToken":5})");
    }

    void unreadableTokenItems()
    {
        QFETCH(QByteArray, data);
        // Goes straight to the store, since storeTokens could not produce such data.
        QVERIFY(m_store->store(GoogleOAuthKeychain::service, GoogleOAuthKeychain::tokenAccount, data, "x").has_value());
        GoogleOAuthKeychain keychain(m_store, QString());
        const auto loaded = keychain.loadTokens();
        QVERIFY(!loaded.has_value());
        QCOMPARE(loaded.error().kind, GoogleOAuthKeychainError::Kind::unexpectedData);
        QCOMPARE(loaded.error().description(), QStringLiteral("El llavero del sistema devolvió datos OAuth inválidos."));
    }

    void deletingWhatIsNotThereSucceeds()
    {
        QTemporaryDir dir;
        GoogleOAuthKeychain keychain(m_store, dir.path());
        // At this point there is neither a token item nor a client file, and both calls must still
        // succeed.
        QVERIFY(keychain.deleteTokens().has_value());
        QVERIFY(keychain.deleteAll().has_value());

        // Now both exist, so the second deleteAll has to remove the item and the file.
        QVERIFY(keychain.storeClientCredentials({validID, std::nullopt}).has_value());
        QVERIFY(keychain.storeTokens({"a", "r", Timestamp{1}, std::nullopt, "Bearer"}).has_value());
        QVERIFY(keychain.deleteAll().has_value());
        QVERIFY(!keychain.loadTokens()->has_value());
        QVERIFY(!QFileInfo::exists(keychain.configurationPath()));
    }

    void storeFailuresShowTheStatus()
    {
        QTemporaryDir dir;
        // A client file is in place so that deleteAll has something it could wrongly delete.
        QVERIFY(TestSupport::writeFile(dir.filePath("google-oauth-client.json"), R"({"clientID":"a"})"));
        GoogleOAuthKeychain keychain(std::make_shared<RefusingStore>(), dir.path());
        const QString text = QStringLiteral("El llavero del sistema no pudo completar la operación (código -25).");
        QCOMPARE(keychain.loadTokens().error().description(), text);
        QCOMPARE(keychain.storeTokens({"a", "r", Timestamp{1}, std::nullopt, "B"}).error().description(), text);
        QCOMPARE(keychain.deleteTokens().error().description(), text);
        // deleteAll reports the refused token removal and must not go on to the file, so a failed
        // call leaves the client configuration usable.
        QCOMPARE(keychain.deleteAll().error().description(), text);
        QVERIFY(QFileInfo::exists(keychain.configurationPath())); // left alone when the item could not go
    }
};

QTEST_GUILESS_MAIN(GoogleOAuthKeychainTest)
#include "tst_google_oauth_keychain.moc"
