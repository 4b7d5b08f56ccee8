#pragma once
// The one-shot HTTP receiver behind the OAuth redirect address: it listens on
// 127.0.0.1 at a port the system picks, reads the request line of the first
// request that arrives, answers it with a short page, and hands the requested URL
// (or why there is none) to the connection flow exactly once. It does not
// interpret the OAuth answer.
#include "base/Expected.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <qcorotask.h>
#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

struct LoopbackOAuthError {
    enum class Kind {
        failedToStart,  // the listener could not start; `detail` is the system's reason
        invalidRequest, // the first request was not a usable GET, or its line never came whole
        stopped,        // stop() came first (cancelled, timed out, or the browser never opened)
        network,        // the socket failed; `detail` is the system's reason
    };
    Kind kind = Kind::stopped;
    QString detail;

    QString description() const;
    bool operator==(const LoopbackOAuthError&) const = default;
};

class LoopbackOAuthServer : public QObject {
    Q_OBJECT
public:
    // The request line is read up to its CR LF, however the peer splits it. One
    // that does not end within this many bytes, or within the time-out of its
    // first byte, is an invalid request: a partial line never yields a URL.
    static constexpr qint64 maximumRequestBytes = 16384;
    static constexpr std::chrono::milliseconds defaultRequestLineTimeout = std::chrono::seconds(10);

    explicit LoopbackOAuthServer(QObject* parent = nullptr);
    ~LoopbackOAuthServer() override;

    // Starts listening and returns the port. Called once.
    Expected<quint16, LoopbackOAuthError> start();

    // The absolute URL of the first request (http://127.0.0.1 + its target, no port),
    // or the error that decided the result. A result that came before the wait is
    // returned at once. Meant to be awaited once.
    QCoro::Task<Expected<QUrl, LoopbackOAuthError>> waitForCallback();

    // Stops listening and fixes the result as `stopped`, unless one is already fixed.
    void stop();

    // With a filter, only a request it accepts decides: any other (a wrong or no
    // state, "/favicon.ico", a POST, a line too long or too slow, a connection
    // closed at once) gets the failure page where it can be sent, and the wait goes
    // on until an accepted request, stop() or a failure of the listener itself.
    using CallbackFilter = std::function<bool(const QUrl&)>;
    void setCallbackFilter(CallbackFilter filter) { m_filter = std::move(filter); }

    bool hasResult() const { return m_didComplete; }
    void setRequestLineTimeout(std::chrono::milliseconds timeout) { m_requestLineTimeout = timeout; }

signals:
    void completed();

private:
    CallbackFilter m_filter;
    void onNewConnection();
    // `canAnswer` is false when the peer is gone or the socket failed: no page can be sent.
    void receive(QTcpSocket* socket, Expected<QUrl, LoopbackOAuthError> result, bool canAnswer);
    void complete(Expected<QUrl, LoopbackOAuthError> result);

    QTcpServer m_listener;
    bool m_didComplete = false;
    std::optional<Expected<QUrl, LoopbackOAuthError>> m_pendingResult;
    QList<QPointer<QTcpSocket>> m_unanswered;
    std::chrono::milliseconds m_requestLineTimeout = defaultRequestLineTimeout;
};
