#pragma once
#include <memory>
// A Google client wired to a fake Google on 127.0.0.1, the real Secret Service, a
// client file in a temporary folder, and a fake browser that performs the loopback GET.
#include "GoogleTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "google/GoogleCalendarClient.h"
#include "platform/LibsecretStore.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

class GoogleFixture {
public:
    TestHttpServer google;
    QTemporaryDir dir;
    std::shared_ptr<LibsecretStore> store = std::make_shared<LibsecretStore>();
    QNetworkAccessManager session;
    std::unique_ptr<GoogleCalendarClient> client;

    // The fake browser: what it was asked to open, whether opening works, and the request
    // target it then sends to the redirect address ("{state}" becomes the attempt's state;
    // empty: it never comes back).
    QList<QUrl> opened;
    bool browserOpens = true;
    QByteArray browserTarget = "/?state={state}&code=c0de";
    // When set, the browser sends its request up to and including this text first,
    // and the rest 200 ms later, or closes the connection instead.
    QByteArray browserPausesAfter;
    bool browserClosesAtPause = false;
    // Requests other local programs make first, each on its own connection (an empty
    // one connects and closes at once); the browser's comes once all are answered.
    QList<QByteArray> strayRequests;

    GoogleFixture()
    {
        google.listen();
        GoogleEndpoints endpoints{google.baseUrl(), google.baseUrl(), google.baseUrl()};
        GoogleOAuthKeychain keychain(store, dir.path());
        client = std::make_unique<GoogleCalendarClient>(keychain, &session, endpoints,
                                                        [this](const QUrl& url) { return openBrowser(url); });
        store->remove(GoogleOAuthKeychain::service, GoogleOAuthKeychain::tokenAccount);
    }
    ~GoogleFixture() { store->remove(GoogleOAuthKeychain::service, GoogleOAuthKeychain::tokenAccount); }

    bool writeClientFile(const QByteArray& json = R"({"clientID":"id-1.apps.googleusercontent.com"})")
    {
        return TestSupport::writeFile(client->keychain().configurationPath(), json);
    }
    bool storeTokens(const GoogleOAuthTokens& tokens) { return client->keychain().storeTokens(tokens).has_value(); }
    std::optional<GoogleOAuthTokens> storedTokens() { return client->keychain().loadTokens().value(); }

    QList<RecordedRequest> requestsTo(const QByteArray& path) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : google.requests())
            if (r.path() == path)
                out.append(r);
        return out;
    }

private:
    bool openBrowser(const QUrl& url)
    {
        opened.append(url);
        if (!browserOpens)
            return false;
        if (browserTarget.isEmpty())
            return true;
        const QUrlQuery query(url);
        const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QByteArray target = browserTarget;
        target.replace("{state}", query.queryItemValue("state", QUrl::FullyDecoded).toUtf8());
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const qsizetype pause = browserPausesAfter.isEmpty() ? -1 : request.indexOf(browserPausesAfter);
        const qsizetype split = pause < 0 ? request.size() : pause + browserPausesAfter.size();
        const bool closes = browserClosesAtPause;
        const quint16 port = quint16(redirect.port());
        const QList<QByteArray> strays = strayRequests;
        auto browser = [request, split, closes, port] {
        auto* socket = new QTcpSocket;
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request, split, closes] {
            socket->write(request.left(split));
            if (split == request.size())
                return;
            socket->flush();
            QTimer::singleShot(200, socket, [socket, request, split, closes] {
                if (closes)
                    socket->disconnectFromHost();
                else
                    socket->write(request.mid(split));
            });
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        };
        if (strays.isEmpty()) {
            browser();
            return true;
        }
        auto left = std::make_shared<int>(int(strays.size()));
        for (const QByteArray& stray : strays) {
            auto* other = new QTcpSocket;
            QObject::connect(other, &QTcpSocket::connected, other, [other, stray] {
                if (stray.isEmpty())
                    other->disconnectFromHost();
                else
                    other->write(stray);
            });
            QObject::connect(other, &QTcpSocket::disconnected, other, [other, left, browser] {
                other->deleteLater();
                if (--*left == 0)
                    browser();
            });
            other->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        }
        return true;
    }
};
