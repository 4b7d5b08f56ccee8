// LoopbackOAuthServer with raw socket clients on 127.0.0.1.
#include "GoogleTestSupport.h"
#include "google/LoopbackOAuthServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <qcorotask.h>

namespace {

// A browser-like client: connects, sends bytes (or nothing), and collects the whole answer.
class RawClient {
public:
    // The lambdas capture this, so a client has to stay where it was built. connectToHost only
    // begins the connection, and the tests call waitConnected before they send.
    explicit RawClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_answer += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
    }
    // The system completes the handshake for a listening socket by itself, so this blocking wait
    // can succeed before the server has accepted the connection.
    bool waitConnected() { return m_socket.waitForConnected(10000); }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        // Hands the bytes to the system at once, without waiting for the event loop, so that
        // separate sends are not simply gathered in Qt's buffer.
        m_socket.flush();
    }
    // Closes only after pending bytes are written, so data sent just before still goes out.
    void close() { m_socket.disconnectFromHost(); }
    bool waitClosed()
    {
        QElapsedTimer t;
        t.start();
        // qWait keeps the event loop turning, which lets the signals of this socket and of the
        // server in the same program be handled; a plain sleep would stall them. After 10 seconds
        // it gives up and returns false.
        while (!m_closed && t.elapsed() < 10000)
            QTest::qWait(10);
        return m_closed;
    }
    const QByteArray& answer() const { return m_answer; }

    // Names match whatever their letter case. Splitting at the line feed leaves a carriage return
    // at the end of each line, which trimmed() removes with the blank after the colon. A missing
    // header gives an empty array.
    QByteArray header(const QByteArray& name) const
    {
        const QByteArray head = m_answer.left(m_answer.indexOf("\r\n\r\n"));
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
    // Skips the four bytes of the blank line that ends the headers. The body is sure to be whole
    // only after waitClosed has returned true.
    QByteArray body() const { return m_answer.mid(m_answer.indexOf("\r\n\r\n") + 4); }

private:
    QTcpSocket m_socket;
    QByteArray m_answer;
    bool m_closed = false;
};

// Success and failure are both sent with status 200, so the title is what tells the two pages
// apart.
const QByteArray successTitle = "<title>Merivane conectado</title>";
const QByteArray failureTitle = "<title>No se pudo conectar</title>";

} // namespace

// Each test starts its own server and connects to the port that start() returned, so no fixed port
// is needed. The client's request and the call to waitForCallback may come in either order;
// awaitTask gives the finished result.
class LoopbackOAuthServerTest : public QObject {
    Q_OBJECT

private slots:
    void firstRequestDecides_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("closeWithoutData");
        QTest::addColumn<QString>("expectedUrl"); // empty: invalidRequest

        // The code holds an encoded slash and plus. Both must arrive still encoded, as a decoded
        // plus could later be read as a space.
        QTest::newRow("redirect with state and code")
            << QByteArray("GET /?state=abc-_1&code=4%2F0Ab%2Bx HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: x\r\n\r\n") << false
            << "http://127.0.0.1/?state=abc-_1&code=4%2F0Ab%2Bx";
        // The server does not judge the path or look for a code: a well-formed GET with any target
        // fixes the result, and the caller has to examine the URL.
        QTest::newRow("any other GET target") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n") << false
                                              << "http://127.0.0.1/favicon.ico";
        QTest::newRow("POST") << QByteArray("POST /?code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << false << "";
        QTest::newRow("GET without target") << QByteArray("GET\r\n\r\n") << false << "";
        // The method and its space are there but the target is empty, which counts as no request.
        QTest::newRow("GET and a space without target") << QByteArray("GET \r\n\r\n") << false << "";
        QTest::newRow("lower-case get") << QByteArray("get /?code=x HTTP/1.1\r\n\r\n") << false << "";
        // The bytes 0xFF and 0xFE never occur in UTF-8, so this target cannot be turned into text
        // faithfully.
        QTest::newRow("not UTF-8") << QByteArray("GET /?code=\xff\xfe HTTP/1.1\r\n\r\n") << false << "";
        // Closing without a byte ends the wait with an error, unlike a connection that stays open
        // and silent.
        QTest::newRow("empty connection") << QByteArray() << true << "";
    }

    void firstRequestDecides()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, closeWithoutData);
        QFETCH(QString, expectedUrl);

        LoopbackOAuthServer server;
        const auto port = server.start();
        QVERIFY(port.has_value());
        QVERIFY(*port > 0);

        RawClient client(*port);
        QVERIFY(client.waitConnected());
        if (closeWithoutData)
            client.close();
        else
            client.send(request);

        // The request is already on its way here, so the result may be fixed either before or
        // during the wait.
        const auto result = awaitTask(server.waitForCallback());
        if (expectedUrl.isEmpty()) {
            QVERIFY(!result.has_value());
            QCOMPARE(result.error().kind, LoopbackOAuthError::Kind::invalidRequest);
            QCOMPARE(result.error().description(), QStringLiteral("Google devolvió una respuesta OAuth inválida."));
        } else {
            QVERIFY(result.has_value());
            // The fully encoded form is compared to show that %2F and %2B survived as sent.
            QCOMPARE(result->toString(QUrl::FullyEncoded), expectedUrl);
            QCOMPARE(result->host(), QStringLiteral("127.0.0.1"));
            // The URL carries no port although the server listens on *port; -1 is QUrl's value for
            // a port that is not given.
            QCOMPARE(result->port(), -1);
        }

        if (closeWithoutData)
            return; // nobody is left to read a page
        // The server closes the connection after its answer, so from here on the collected bytes
        // are complete.
        QVERIFY(client.waitClosed());
        QVERIFY(client.answer().startsWith("HTTP/1.1 200 OK\r\n")); // failures too
        QCOMPARE(client.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(client.header("Connection"), QByteArray("close"));
        QVERIFY(client.body().contains(expectedUrl.isEmpty() ? failureTitle : successTitle));
    }

    // The request line is read up to its CR LF however the browser splits it.
    void splitRequestLineIsReadWhole()
    {
        LoopbackOAuthServer server;
        const auto port = server.start();
        RawClient client(*port);
        QVERIFY(client.waitConnected());
        client.send("GET /?state=s&code=GOO");
        // Gives the server time to read the first part. It must keep that part without deciding,
        // or the code would be cut to "GOO".
        QTest::qWait(200);
        QVERIFY(!server.hasResult());
        client.send("GLE HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(result.has_value());
        // "GOO" and "GLE" come back joined as one code.
        QCOMPARE(result->query(), QStringLiteral("state=s&code=GOOGLE"));
        QVERIFY(client.waitClosed());
        QVERIFY(client.body().contains(successTitle));
    }

    // A line that never ends, or ends too late or too far away, is no request: a
    // partial target must never pass for a code.
    void unfinishedOrOversizedRequestLineIsInvalid_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("thenClose");
        // Here only the time limit can end the wait, since the client neither finishes the line
        // nor closes.
        QTest::newRow("line never ends") << QByteArray("GET /?state=s&code=GOO") << false;
        // The same bytes followed by a close: what was received so far must not be taken for a
        // complete target.
        QTest::newRow("peer closes mid-line") << QByteArray("GET /?state=s&code=GOO") << true;
        QTest::newRow("100 KB line") << "GET /?state=s&code=" + QByteArray(100000, 'A') + " HTTP/1.1\r\n\r\n" << false;
        // The code alone is as long as the limit. With 11 bytes before it and 11 after it, CR LF
        // included, the line is 22 bytes too long.
        QTest::newRow("line just over the limit")
            << "GET /?code=" + QByteArray(LoopbackOAuthServer::maximumRequestBytes, 'A') + " HTTP/1.1\r\n\r\n" << false;
    }
    void unfinishedOrOversizedRequestLineIsInvalid()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, thenClose);
        LoopbackOAuthServer server;
        // Shortened so that the row whose line never ends fails after 300 ms and not after the
        // default time.
        server.setRequestLineTimeout(std::chrono::milliseconds(300));
        const auto port = server.start();
        RawClient client(*port);
        QVERIFY(client.waitConnected());
        client.send(sent);
        if (thenClose)
            client.close();
        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().kind, LoopbackOAuthError::Kind::invalidRequest);
        QVERIFY(client.waitClosed());
        // Where the whole request was read, the browser gets the failure page; bytes left
        // unread may make the system reset the connection before the page is shown.
        if (!thenClose && sent.size() < LoopbackOAuthServer::maximumRequestBytes)
            QVERIFY(client.body().contains(failureTitle));
    }

    // A line that fills the limit exactly, its CR LF included, is still read.
    void requestLineUpToTheLimitIsRead()
    {
        LoopbackOAuthServer server;
        const auto port = server.start();
        RawClient client(*port);
        QVERIFY(client.waitConnected());
        const QByteArray head = "GET /?code=";
        const QByteArray tail = " HTTP/1.1\r\n";
        // The fixed parts take 11 bytes each, so the code is the limit less 22 and the request
        // line fills the limit to the byte.
        const QByteArray code(LoopbackOAuthServer::maximumRequestBytes - head.size() - tail.size(), 'A');
        // The Host header takes the whole request past the limit, which shows that the limit
        // applies to the request line and not to everything sent.
        client.send(head + code + tail + "Host: 127.0.0.1\r\n\r\n");
        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(result.has_value());
        QCOMPARE(result->query(), QStringLiteral("code=") + QString::fromLatin1(code));
    }

    // A connection the browser opens ahead and leaves unused decides nothing.
    void idleConnectionDecidesNothing()
    {
        LoopbackOAuthServer server;
        // Must stay well below the pause of 300 ms further down, or the test would prove nothing.
        server.setRequestLineTimeout(std::chrono::milliseconds(100));
        const auto port = server.start();
        RawClient idle(*port), used(*port);
        QVERIFY(idle.waitConnected());
        QVERIFY(used.waitConnected());
        // Both connections have now been silent for about three times the limit. Neither may have
        // failed the wait, and the second must still be able to send its request.
        QTest::qWait(300);
        used.send("GET /?code=late HTTP/1.1\r\n\r\n");
        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(result.has_value());
        QCOMPARE(result->query(), QStringLiteral("code=late"));
    }

    void pageAndItsLengthInBytes()
    {
        LoopbackOAuthServer server;
        const auto port = server.start();
        RawClient client(*port);
        QVERIFY(client.waitConnected());
        client.send("GET /?code=1 HTTP/1.1\r\n\r\n");
        QVERIFY(awaitTask(server.waitForCallback()).has_value());
        QVERIFY(client.waitClosed());

        const QByteArray body = client.body();
        // The literal is broken after \xc3\xb1 because a hex escape takes in all hex digits that
        // follow, and the "a" of "pestaña" would become part of it.
        QCOMPARE(body,
                 QByteArray("<!doctype html><html lang=\"es\"><meta charset=\"utf-8\">\n<title>Merivane conectado</title>"
                            "<style>body{font:16px -apple-system;margin:4rem;max-width:42rem}h1{font-size:2rem}</style>\n"
                            "<h1>Merivane conectado</h1><p>Puedes cerrar esta pesta\xc3\xb1"
                            "a y volver a Merivane.</p></html>"));
        // "ñ" is two bytes: the length counts bytes, not characters.
        QCOMPARE(client.header("Content-Length").toInt(), body.size());
        // Exactly one character takes two bytes, so the decoded text is one shorter than the body.
        // A page sent in a one-byte encoding would fail here.
        QCOMPARE(QString::fromUtf8(body).size(), body.size() - 1);
    }

    void requestBeforeTheWaitIsDeliveredAtOnce()
    {
        LoopbackOAuthServer server;
        const auto port = server.start();
        RawClient client(*port);
        QVERIFY(client.waitConnected());
        client.send("GET /?state=s&code=c HTTP/1.1\r\n\r\n");
        QVERIFY(client.waitClosed()); // answered, result fixed, nobody waiting yet
        QVERIFY(server.hasResult());

        // The result was kept from before the wait, so the task can finish without any further
        // connection.
        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(result.has_value());
        QCOMPARE(result->query(), QStringLiteral("state=s&code=c"));
    }

    void laterConnectionsAreAnsweredButDoNotChangeTheResult()
    {
        LoopbackOAuthServer server;
        const auto port = server.start();
        // Both connect before the first request is sent, because the listener closes as soon as a
        // result is fixed.
        RawClient first(*port), second(*port);
        QVERIFY(first.waitConnected());
        QVERIFY(second.waitConnected());
        first.send("GET /?code=first HTTP/1.1\r\n\r\n");
        QVERIFY(first.waitClosed());
        // An invalid request after a valid one gets the page for its own outcome, while the stored
        // result stays as it was.
        second.send("POST / HTTP/1.1\r\n\r\n");
        QVERIFY(second.waitClosed());
        QVERIFY(second.body().contains(failureTitle));

        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(result.has_value());
        QCOMPARE(result->query(), QStringLiteral("code=first"));

        // The listener is closed once the result is fixed.
        QTcpSocket late;
        // Passes if the connection fails, or if it is made but nothing is answered within half a
        // second.
        late.connectToHost(QHostAddress(QHostAddress::LocalHost), *port);
        QVERIFY(!late.waitForConnected(2000) || !late.waitForReadyRead(500));
    }

    void stopEndsTheWait()
    {
        LoopbackOAuthServer server;
        const auto port = server.start();
        QVERIFY(port.has_value());
        // Fires while awaitTask is waiting. With the server as context object, the call is dropped
        // should the server be destroyed first.
        QTimer::singleShot(50, &server, [&server] { server.stop(); });
        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(!result.has_value());
        // A cancelled wait has its own kind, so the caller can tell it from an invalid answer.
        QCOMPARE(result.error().kind, LoopbackOAuthError::Kind::stopped);
        QCOMPARE(result.error().description(), QStringLiteral("La conexión con Google fue cancelada."));
    }

    void stopAfterTheResultChangesNothing()
    {
        LoopbackOAuthServer server;
        const auto port = server.start();
        RawClient client(*port);
        QVERIFY(client.waitConnected());
        client.send("GET /?code=kept HTTP/1.1\r\n\r\n");
        // Waiting for the close makes sure the request was answered before stop() is called;
        // otherwise the two could race and the result might be stopped.
        QVERIFY(client.waitClosed());
        server.stop();
        // stop() neither replaces nor discards a fixed result, so the code can still be collected
        // after it.
        const auto result = awaitTask(server.waitForCallback());
        QVERIFY(result.has_value());
        QCOMPARE(result->query(), QStringLiteral("code=kept"));
    }
};

// Runs the tests on a QCoreApplication, which provides the event loop for sockets and timers
// without needing a display.
QTEST_GUILESS_MAIN(LoopbackOAuthServerTest)
#include "tst_loopback_oauth_server.moc"
