/*
 * Bytes from each connection gather in m_buffers until tryHandle() finds a whole request there,
 * records it and picks an answer. respond() then writes a stored body and closes, or leaves a
 * generated one to stream(). All of it runs on the event loop of the server's thread, so a test on
 * that same thread must keep the loop turning, as waitForRequests() does. TestHttpServerThread
 * gives the server a thread and loop of its own.
 */
#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

QByteArray RecordedRequest::path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::rawQuery() const
{
    // The first '?' splits the target: "/a?x=1?2" has the path "/a" and the raw query "x=1?2".
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QUrlQuery RecordedRequest::query() const { return QUrlQuery(QString::fromUtf8(rawQuery())); }

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // When a header was sent more than once, the first one wins.
    for (const auto& [k, v] : rawHeaders)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// Tells a header sent with an empty value from one not sent; header() returns an empty text for
// both.
bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [k, v] : rawHeaders)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

CannedResponse CannedResponse::json(int status, const QByteArray& body)
{
    CannedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

CannedResponse CannedResponse::text(int status, const QByteArray& body)
{
    CannedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return r;
}

CannedResponse CannedResponse::endless()
{
    // streamedBytes keeps its default of -1, so respond() announces no length.
    CannedResponse r;
    r.streamBody = true;
    return r;
}

CannedResponse CannedResponse::huge(qint64 bytes)
{
    CannedResponse r;
    r.streamBody = true;
    r.streamedBytes = bytes;
    return r;
}

CannedResponse CannedResponse::trickle(int intervalMs)
{
    CannedResponse r;
    r.streamBody = true;
    // Long enough to outlast a test: at 10 ms a byte, the whole body would take 10,000 seconds.
    r.streamedBytes = 1000000;
    r.streamChunkBytes = 1;
    r.streamIntervalMs = intervalMs;
    return r;
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    close();
    // Connections still open die with m_server, after m_buffers is gone: keep
    // their "disconnected" from reaching this half-destroyed object.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

bool TestHttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
void TestHttpServer::close() { m_server.close(); }
quint16 TestHttpServer::port() const { return m_server.serverPort(); }
// The port is 0 until listen() has succeeded, so ask for the URL after that.
QUrl TestHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
void TestHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }
void TestHttpServer::enqueue(const CannedResponse& response) { m_queue.push_back(response); }

// `count` is the total recorded since the start or the last clearRequests(), not the number of new
// requests. qWait() runs the event loop, which lets a server on this thread accept and read
// meanwhile.
bool TestHttpServer::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (m_requests.size() < count && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_requests.size() >= count;
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_buffers[socket] += socket->readAll();
            tryHandle(socket);
        });
        // deleteLater() because the socket is still emitting this signal; deleting it here would
        // pull it from under its own call.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Handles at most one request a call. An incomplete one stays in the buffer, and the next
// readyRead parses it again from its start.
void TestHttpServer::tryHandle(QTcpSocket* socket)
{
    QByteArray& buf = m_buffers[socket];
    const int headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off.
    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    RecordedRequest req;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    qsizetype contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        req.rawHeaders.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    // With the blank line found at 100 and a Content-Length of 20, the body starts at 104 and the
    // buffer must hold 124 bytes. Without that header the length is 0 and the request is complete
    // at the blank line.
    if (buf.size() - bodyStart < contentLength)
        return;
    req.body = buf.mid(bodyStart, contentLength);
    buf.remove(0, bodyStart + contentLength);
    m_requests.append(req);

    CannedResponse response;
    if (m_handler)
        response = m_handler(req);
    else if (!m_queue.empty()) {
        response = m_queue.front();
        m_queue.pop_front();
    } else
        response = CannedResponse::text(404, "not found");

    emit requestReceived();
    // The peer may hang up during the delay, which deletes the socket; the guard is then null and
    // no answer is sent.
    QPointer<QTcpSocket> guard(socket);
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                respond(guard, response);
        });
    else
        respond(socket, response);
}

void TestHttpServer::respond(QTcpSocket* socket, const CannedResponse& response)
{
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    for (const auto& [k, v] : response.headers)
        out += k + ": " + v + "\r\n";
    // Negative only for a body that never ends. The peer then gets no length and can tell the end
    // only by the connection closing.
    const qint64 length = response.streamBody ? response.streamedBytes : response.body.size();
    if (length >= 0)
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (response.streamBody) {
        socket->write(out);
        stream(socket, response);
        return;
    }
    out += response.body;
    socket->write(out);
    socket->flush();
    // Closes only after the bytes still waiting have been written, unlike abort() above.
    socket->disconnectFromHost();
}

void TestHttpServer::stream(QTcpSocket* socket, const CannedResponse& response)
{
    // Filler is written only while little is waiting in the socket, so the server's
    // own memory stays small however much the body holds. The sending ends with the
    // body or when the peer goes away (the socket and its timer go with it).
    const QByteArray chunk(response.streamChunkBytes, 'x');
    // Shared because sendChunk is copied into the connections below: every copy must count down
    // the same number.
    auto remaining = std::make_shared<qint64>(response.streamedBytes);
    const auto sendChunk = [socket, chunk, remaining] {
        if (socket->state() != QAbstractSocket::ConnectedState || *remaining == 0)
            return;
        // The last chunk is cut to fit: 100,000 bytes go as 65,536 and then 34,464. A negative
        // count is never lowered, so that body goes on without end.
        const qint64 size = *remaining < 0 ? chunk.size() : qMin<qint64>(*remaining, chunk.size());
        socket->write(chunk.constData(), size);
        if (*remaining > 0)
            *remaining -= size;
        if (*remaining == 0)
            socket->disconnectFromHost();
    };
    if (response.streamIntervalMs > 0) {
        // The headers have gone out already; the first filler follows one interval later.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, sendChunk);
        timer->start(response.streamIntervalMs);
        return;
    }
    // With the default chunk of 64 KiB this is 256 KiB.
    const qint64 highWater = 4 * qint64(chunk.size());
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, sendChunk, highWater] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < highWater) {
            const qint64 before = socket->bytesToWrite();
            sendChunk();
            if (socket->bytesToWrite() == before)
                break; // nothing left to send
        }
    });
    // Starts the flow; from here each bytesWritten signal tops the socket up again.
    sendChunk();
    sendChunk();
}

TestHttpServerThread::TestHttpServerThread(TestHttpServer::Handler handler)
{
    m_thread.start();
    m_context.moveToThread(&m_thread);
    // Creating the server inside this call makes it, and the sockets it accepts, belong to
    // m_thread. The call blocks, so `handler` can be captured by reference and m_baseUrl is set
    // before the constructor returns; it stays empty when listen() fails. The handler later runs
    // on m_thread, so data it shares with the test needs guarding.
    QMetaObject::invokeMethod(
        &m_context, [&] {
            m_server = new TestHttpServer;
            m_server->setHandler(std::move(handler));
            if (m_server->listen())
                m_baseUrl = m_server->baseUrl();
        },
        Qt::BlockingQueuedConnection);
}

TestHttpServerThread::~TestHttpServerThread()
{
    // The server must be deleted on the thread it lives on, and before quit(): a blocking call
    // needs that thread's loop still running.
    QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

