// LibsecretStore against the real Secret Service that scripts/test-env starts
// (gnome-keyring, unlocked, inside a private D-Bus session).
#include "platform/LibsecretStore.h"

#define SECRET_API_SUBJECT_TO_CHANGE
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <thread>

namespace {

// Every item of this test's service and account, with its label and data, straight from libsecret.
struct RawItem {
    QString label;
    QByteArray data;
};

QList<RawItem> rawItems(const QString& service, const QString& account)
{
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>(LibsecretStore::schemaName()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(
        nullptr, nullptr, attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    QList<RawItem> out;
    if (error) {
        g_error_free(error);
        return out;
    }
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        RawItem raw;
        gchar* label = secret_item_get_label(item);
        raw.label = QString::fromUtf8(label);
        g_free(label);
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            raw.data = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
        out.append(raw);
    }
    g_list_free_full(items, g_object_unref);
    return out;
}

} // namespace

class SecretStoreLibsecretTest : public QObject {
    Q_OBJECT

    QString m_service;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("MERIVANE_TEST_ROOT"))
            QSKIP("needs the private keyring of scripts/test-env");
        m_service = QStringLiteral("merivane.test.secret-store.%1").arg(QCoreApplication::applicationPid());
    }

    void cleanup()
    {
        LibsecretStore store;
        for (const char* account : {"a", "b", "bytes"})
            (void)store.remove(m_service, QLatin1String(account));
    }

    void storeCreatesThenUpdatesOneItemKeepingItsLabel()
    {
        LibsecretStore store;
        QVERIFY(store.store(m_service, "a", R"({"v":1})", "Etiqueta primera").has_value());
        QVERIFY(store.store(m_service, "a", R"({"v":2})", "Etiqueta segunda").has_value());

        const auto items = rawItems(m_service, "a");
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].label, QStringLiteral("Etiqueta primera"));
        QCOMPARE(items[0].data, QByteArray(R"({"v":2})"));

        const auto read = store.read(m_service, "a");
        QVERIFY(read.has_value());
        QCOMPARE(read->value(), QByteArray(R"({"v":2})"));
    }

    void itemsAreKeptApartByServiceAndAccount()
    {
        LibsecretStore store;
        QVERIFY(store.store(m_service, "a", "uno", "A").has_value());
        QVERIFY(store.store(m_service, "b", "dos", "B").has_value());
        QCOMPARE(store.read(m_service, "a")->value(), QByteArray("uno"));
        QCOMPARE(store.read(m_service, "b")->value(), QByteArray("dos"));
        QVERIFY(!store.read(m_service + ".other", "a")->has_value());

        QVERIFY(store.remove(m_service, "a").has_value());
        QVERIFY(!store.read(m_service, "a")->has_value());
        QCOMPARE(store.read(m_service, "b")->value(), QByteArray("dos"));
    }

    void missingItemIsNeverAnError()
    {
        LibsecretStore store;
        const auto read = store.read(m_service, "a");
        QVERIFY(read.has_value());
        QVERIFY(!read->has_value());
        QVERIFY(store.remove(m_service, "a").has_value());
        QVERIFY(store.remove(m_service, "a").has_value());
    }

    void bytesThatAreNotTextRoundTrip()
    {
        LibsecretStore store;
        const QByteArray bytes("\x00\xff\xfe{\x80 \n", 7);
        QVERIFY(store.store(m_service, "bytes", bytes, "Bytes").has_value());
        QCOMPARE(store.read(m_service, "bytes")->value(), bytes);
    }

    // Without a Secret Service every call reports a failure with a code, and nothing hangs.
    void withoutServiceEveryCallFails()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QDir::tempPath() + "/merivane-no-such-bus");
        env.insert("MERIVANE_SECRET_STORE_PROBE", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("read:failed store:failed remove:failed"));
    }

    // The store's first call makes the bus's types on its thread while the window's
    // thread opens the bus for the calendar: a start must never hang there. Each try
    // is a process of its own, as the types are made once per process.
    void firstUseBesideTheBusNeverHangs()
    {
        for (int run = 0; run < 80; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("MERIVANE_SECRET_STORE_FIRST_USE", "1");
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            const bool ended = child.waitForFinished(15000);
            if (!ended)
                child.kill();
            QVERIFY2(ended, qPrintable(QStringLiteral("try %1 hung").arg(run)));
            QCOMPARE(child.exitCode(), 0);
        }
    }
};

// The child of firstUseBesideTheBusNeverHangs: a read on the store's thread and the
// bus opened on this one, at once, each the first use of those types in the process.
static int firstUseBesideTheBus()
{
    LibsecretStore store;
    std::thread reading([&] { (void)store.read("merivane.test.first-use", "a"); });
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    reading.join();
    if (bus)
        g_object_unref(bus);
    g_clear_error(&error);
    return 0;
}

// The child of withoutServiceEveryCallFails: runs the three calls and reports their outcome.
static int probeWithoutService()
{
    LibsecretStore store;
    const auto r = store.read("merivane.test.probe", "a");
    const auto s = store.store("merivane.test.probe", "a", "x", "x");
    const auto d = store.remove("merivane.test.probe", "a");
    auto word = [](bool ok) { return ok ? "ok" : "failed"; };
    printf("read:%s store:%s remove:%s\n", word(r.has_value()), word(s.has_value()), word(d.has_value()));
    return 0;
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("MERIVANE_SECRET_STORE_PROBE"))
        return probeWithoutService();
    if (!qEnvironmentVariableIsEmpty("MERIVANE_SECRET_STORE_FIRST_USE"))
        return firstUseBesideTheBus();
    QCoreApplication app(argc, argv);
    SecretStoreLibsecretTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secret_store_libsecret.moc"
