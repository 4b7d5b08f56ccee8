// The Citavo credentials item on the real Secret Service that scripts/test-env
// starts; a failing store stands in only for the errors the service cannot be
// made to return.
#include "citavo/CitavoKeychain.h"
#include "platform/LibsecretStore.h"

#include <QProcess>
#include <QTest>

namespace {

CitavoCredentials credentials(const QString& address)
{
    return *CitavoCredentials::make(QStringLiteral("ct_live_") + QString(60, QLatin1Char('s')), address);
}

// The attributes and label of our item as the desktop's own tool lists them.
QString listedItem()
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                            QLatin1String(CitavoKeychain::service), QStringLiteral("account"),
                                            QLatin1String(CitavoKeychain::account)});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

class FailingStore : public SecretStore {
public:
    Expected<std::optional<QByteArray>, SecretStoreError> read(const QString&, const QString&) override
    {
        return unexpected(SecretStoreError{-25, QStringLiteral("denied")});
    }
    Expected<void, SecretStoreError> store(const QString&, const QString&, const QByteArray&, const QString&) override
    {
        return unexpected(SecretStoreError{-25, QStringLiteral("denied")});
    }
    Expected<void, SecretStoreError> remove(const QString&, const QString&) override
    {
        return unexpected(SecretStoreError{-25, QStringLiteral("denied")});
    }
};

} // namespace

class CitavoKeychainTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(CitavoKeychain().remove().has_value()); }
    void cleanup() { CitavoKeychain().remove(); }

    void roundTripThroughTheSecretService()
    {
        const CitavoKeychain keychain;
        // Nothing stored: no value and no error; removing again succeeds.
        const auto empty = keychain.load();
        QVERIFY(empty);
        QVERIFY(!*empty);
        QVERIFY(keychain.remove().has_value());

        const auto first = credentials(QStringLiteral("https://citavo.example"));
        QVERIFY(keychain.store(first).has_value());
        QCOMPARE(keychain.load()->value(), first);
        const QString listed = listedItem();
        QVERIFY2(listed.contains(QStringLiteral("label = Merivane · Citavo")), qPrintable(listed));

        // A second store replaces the one item.
        const auto second = credentials(QStringLiteral("http://localhost:3000/v2"));
        QVERIFY(keychain.store(second).has_value());
        QCOMPARE(keychain.load()->value(), second);
        QCOMPARE(listedItem().count(QStringLiteral("[/")), 1);

        QVERIFY(keychain.remove().has_value());
        QVERIFY(!keychain.load()->has_value());
    }

    void unreadableItem()
    {
        LibsecretStore store;
        QVERIFY(store.store(QLatin1String(CitavoKeychain::service), QLatin1String(CitavoKeychain::account),
                            "{\"apiKey\":\"k\"}", CitavoKeychain::label()).has_value());
        const auto loaded = CitavoKeychain().load();
        QVERIFY(!loaded);
        QCOMPARE(loaded.error(), CitavoKeychainError::invalidData());
        QCOMPARE(loaded.error().description(), QStringLiteral("El llavero del sistema devolvió una conexión de Citavo inválida."));
        // It stays until it is overwritten.
        QVERIFY(CitavoKeychain().store(credentials(QStringLiteral("https://citavo.example"))).has_value());
        QVERIFY(CitavoKeychain().load().has_value());
    }

    void storeFailuresShowTheirCode()
    {
        const CitavoKeychain keychain(std::make_shared<FailingStore>());
        const QString text = QStringLiteral("El llavero del sistema no pudo guardar la conexión de Citavo (código -25).");
        QCOMPARE(keychain.load().error().description(), text);
        QCOMPARE(keychain.store(credentials(QStringLiteral("https://citavo.example"))).error().description(), text);
        QCOMPARE(keychain.remove().error(), CitavoKeychainError::security(-25));
    }
};

QTEST_GUILESS_MAIN(CitavoKeychainTest)
#include "tst_citavo_keychain.moc"
