#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it records every request and
// answers with canned responses (status, headers, body, delay, dropped connection),
// or with hostile ones that never end, are huge, or trickle in.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <deque>
#include <functional>

struct RecordedRequest {
    QByteArray method;                               // "GET", "POST", ...
    QByteArray target;                               // raw request target: path and query as sent
    QList<QPair<QByteArray, QByteArray>> rawHeaders; // as sent, in order
    QByteArray body;

    QByteArray path() const;                  // target before '?', still percent-encoded
    QByteArray rawQuery() const;              // target after '?'
    QUrlQuery query() const;
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
};

struct CannedResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added
    int delayMs = 0;
    bool dropConnection = false; // close without answering

    // A body made while it is sent, in place of `body`: `streamedBytes` bytes of
    // filler (-1: it never ends, and no Content-Length is sent), `streamChunkBytes`
    // at a time, each `streamIntervalMs` after the last (0: as fast as the peer
    // reads; the server never holds more than a few chunks).
    bool streamBody = false;
    qint64 streamedBytes = -1;
    int streamChunkBytes = 64 * 1024;
    int streamIntervalMs = 0;

    static CannedResponse json(int status, const QByteArray& body);
    static CannedResponse text(int status, const QByteArray& body);
    // 200 with a body that never ends.
    static CannedResponse endless();
    // 200 announcing and sending `bytes` bytes as fast as they are read.
    static CannedResponse huge(qint64 bytes);
    // 200 with a long body sent one byte every `intervalMs`.
    static CannedResponse trickle(int intervalMs);
};

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool listen(); // on 127.0.0.1, a port the system picks
    void close();
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:PORT

    // Answers come from the handler when set, else from the queue, else 404.
    void setHandler(Handler handler);
    void enqueue(const CannedResponse& response);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    void requestReceived();

private:
    void onNewConnection();
    void tryHandle(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const CannedResponse& response);
    void stream(QTcpSocket* socket, const CannedResponse& response);

    QTcpServer m_server;
    Handler m_handler;
    std::deque<CannedResponse> m_queue;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// A TestHttpServer on a thread of its own: it sends as fast as the socket takes data
// however busy the test's thread is, as a server in another process would.
class TestHttpServerThread {
public:
    explicit TestHttpServerThread(TestHttpServer::Handler handler);
    ~TestHttpServerThread();
    QUrl baseUrl() const { return m_baseUrl; }

private:
    QThread m_thread;
    QObject m_context; // lives on m_thread: what runs there runs through it
    TestHttpServer* m_server = nullptr;
    QUrl m_baseUrl;
};

