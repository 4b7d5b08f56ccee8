#include "records/CitavoModels.h"

#include <QTest>

namespace {
QString key(int length, const QString& prefix = QString::fromLatin1(CitavoCredentials::liveKeyPrefix))
{
    return prefix + QString(length - prefix.size(), QLatin1Char('x'));
}
const QString goodAddress = QStringLiteral("https://citavo.example");
} // namespace

class CitavoCredentialsTest : public QObject {
    Q_OBJECT
private slots:
    void apiKey_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("ok");
        QTest::newRow("60 characters") << key(60) << true;
        QTest::newRow("59 characters") << key(59) << false;
        QTest::newRow("long") << key(120) << true;
        QTest::newRow("spaces and final line break") << "  " + key(60) + " \n" << true;
        QTest::newRow("blanks do not count toward the length") << " " + key(59) + " " << false;
        QTest::newRow("prefix in capitals") << key(60, QStringLiteral("CT_LIVE_")) << false;
        QTest::newRow("prefix partly in capitals") << key(60, QStringLiteral("ct_Live_")) << false;
        QTest::newRow("test environment prefix") << key(60, QStringLiteral("ct_test_")) << false;
        QTest::newRow("prefix not at the start") << "x" + key(60) << false;
        QTest::newRow("empty") << QString() << false;
    }
    void apiKey()
    {
        QFETCH(QString, apiKey);
        QFETCH(bool, ok);
        const auto c = CitavoCredentials::make(apiKey, goodAddress);
        QCOMPARE(c.has_value(), ok);
        if (ok)
            QCOMPARE(c->apiKey(), apiKey.trimmed());
        else
            QCOMPARE(c.error(), CitavoIntegrationError::invalidAPIKey());
    }

    void address_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised"); // empty: refused with invalidBaseURL
        QTest::newRow("no path") << "https://citavo.example" << "https://citavo.example/api/v1";
        QTest::newRow("root path") << "https://citavo.example/" << "https://citavo.example/api/v1";
        QTest::newRow("only slashes") << "https://citavo.example///" << "https://citavo.example/api/v1";
        QTest::newRow("trailing slash") << "https://citavo.example/api/v1/" << "https://citavo.example/api/v1";
        QTest::newRow("own path kept") << "https://citavo.example/v2" << "https://citavo.example/v2";
        QTest::newRow("own path, run of slashes") << "https://citavo.example/v2//" << "https://citavo.example/v2";
        QTest::newRow("query and fragment dropped") << "https://citavo.example/api/v1?x=1#frag" << "https://citavo.example/api/v1";
        QTest::newRow("port kept") << "https://citavo.example:8443" << "https://citavo.example:8443/api/v1";
        QTest::newRow("upper-case scheme") << "HTTPS://citavo.example" << "https://citavo.example/api/v1";
        QTest::newRow("surrounding blanks") << "  https://citavo.example \n" << "https://citavo.example/api/v1";
        QTest::newRow("http localhost") << "http://localhost:3000" << "http://localhost:3000/api/v1";
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080/api" << "http://127.0.0.1:8080/api";
        QTest::newRow("http other host") << "http://citavo.example" << "";
        QTest::newRow("http private address") << "http://192.168.1.10" << "";
        QTest::newRow("http IPv6 loopback") << "http://[::1]:3000" << "";
        QTest::newRow("http other loopback") << "http://127.0.0.2" << "";
        QTest::newRow("other scheme") << "ftp://citavo.example" << "";
        QTest::newRow("user name") << "https://ana@citavo.example" << "";
        QTest::newRow("user and password") << "https://ana:secreto@citavo.example" << "";
        QTest::newRow("password only") << "https://:secreto@citavo.example" << "";
        QTest::newRow("no host") << "https:///api/v1" << "";
        QTest::newRow("no scheme") << "citavo.example/api/v1" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
    }
    void address()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        const auto c = CitavoCredentials::make(key(60), text);
        QCOMPARE(c.has_value(), !normalised.isEmpty());
        if (c)
            QCOMPARE(c->baseURL().toString(), normalised);
        else
            QCOMPARE(c.error(), CitavoIntegrationError::invalidBaseURL());
    }

    // The key is checked before the address, but only an address that parses gets that far.
    void badKeyAndBadAddress()
    {
        QCOMPARE(CitavoCredentials::make(QStringLiteral("nope"), QString()).error(), CitavoIntegrationError::invalidBaseURL());
        QCOMPARE(CitavoCredentials::make(QStringLiteral("nope"), QStringLiteral("ftp://citavo.example")).error(),
                 CitavoIntegrationError::invalidAPIKey());
        QCOMPARE(CitavoCredentials::make(QStringLiteral("nope"), QUrl()).error(), CitavoIntegrationError::invalidAPIKey());
    }

    void jsonForm()
    {
        const auto c = CitavoCredentials::make(key(60), QStringLiteral("https://citavo.example:8443/v2"));
        QVERIFY(c);
        const QJsonObject o = c->toJson();
        QCOMPARE(o.keys(), (QStringList{QStringLiteral("apiKey"), QStringLiteral("baseURL")}));
        QCOMPARE(o.value(QStringLiteral("baseURL")).toString(), QStringLiteral("https://citavo.example:8443/v2"));
        QCOMPARE(CitavoCredentials::fromJson(JsonReader(o)), *c);

        // Read back as stored, without the checks of a new connection.
        const auto stored = CitavoCredentials::fromJson(JsonReader(
            QJsonDocument::fromJson(R"({"baseURL":"http:\/\/citavo.example","apiKey":"corta"})").object()));
        QCOMPARE(stored.apiKey(), QStringLiteral("corta"));
        QCOMPARE(stored.baseURL(), QUrl(QStringLiteral("http://citavo.example")));
        QVERIFY_THROWS_EXCEPTION(JsonError, CitavoCredentials::fromJson(JsonReader(QJsonDocument::fromJson(R"({"apiKey":"k"})").object())));
    }
};

QTEST_GUILESS_MAIN(CitavoCredentialsTest)
#include "tst_citavo_credentials.moc"
