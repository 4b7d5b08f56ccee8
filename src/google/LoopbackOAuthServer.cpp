#include "LoopbackOAuthServer.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <qcorosignal.h>

namespace {

Expected<QUrl, LoopbackOAuthError> invalidRequest() { return unexpected(LoopbackOAuthError{LoopbackOAuthError::Kind::invalidRequest, {}}); }

// The first request decides: only "GET <target>" yields a URL; the target itself is not inspected.
Expected<QUrl, LoopbackOAuthError> parseRequestLine(const QByteArray& line)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString requestLine = decoder.decode(line);
    if (decoder.hasError() || !requestLine.startsWith(QStringLiteral("GET ")))
        return invalidRequest();
    const QStringList parts = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return invalidRequest();
    const QUrl url(QStringLiteral("http://127.0.0.1") + parts.at(1), QUrl::StrictMode);
    if (!url.isValid())
        return invalidRequest();
    return url;
}

// The request line in what has arrived so far: the first piece between CR LF pairs
// that is not empty. Nothing while it has not ended yet.
std::optional<QByteArray> requestLine(const QByteArray& received)
{
    qsizetype start = 0;
    while (received.mid(start, 2) == "\r\n")
        start += 2;
    const qsizetype end = received.indexOf("\r\n", start);
    if (end < 0)
        return std::nullopt;
    return received.mid(start, end - start);
}

QByteArray page(bool success)
{
    const QString title = success ? QStringLiteral("Merivane conectado") : QStringLiteral("No se pudo conectar");
    const QString message = success ? QStringLiteral("Puedes cerrar esta pestaña y volver a Merivane.")
                                    : QStringLiteral("Vuelve a Merivane para ver el error.");
    return (QStringLiteral("<!doctype html><html lang=\"es\"><meta charset=\"utf-8\">\n<title>") + title
            + QStringLiteral("</title><style>body{font:16px -apple-system;margin:4rem;max-width:42rem}"
                             "h1{font-size:2rem}</style>\n<h1>")
            + title + QStringLiteral("</h1><p>") + message + QStringLiteral("</p></html>"))
        .toUtf8();
}

QByteArray response(bool success)
{
    const QByteArray body = page(success);
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: "
        + QByteArray::number(body.size())
        + "\r\n"
          "Connection: close\r\n"
          "\r\n"
        + body;
}

} // namespace

QString LoopbackOAuthError::description() const
{
    switch (kind) {
    case Kind::failedToStart:
        return QStringLiteral("No se pudo iniciar el retorno local de Google: ") + detail;
    case Kind::invalidRequest:
        return QStringLiteral("Google devolvió una respuesta OAuth inválida.");
    case Kind::stopped:
        return QStringLiteral("La conexión con Google fue cancelada.");
    case Kind::network:
        // The system's reason is English: said in Spanish first, like failedToStart.
        return QStringLiteral("Se perdió el retorno local de Google: ") + detail;
    }
    return {};
}

LoopbackOAuthServer::LoopbackOAuthServer(QObject* parent) : QObject(parent)
{
    QObject::connect(&m_listener, &QTcpServer::newConnection, this, &LoopbackOAuthServer::onNewConnection);
    QObject::connect(&m_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        complete(unexpected(LoopbackOAuthError{LoopbackOAuthError::Kind::network, m_listener.errorString()}));
    });
}

LoopbackOAuthServer::~LoopbackOAuthServer()
{
    m_listener.close();
    // Answered connections finish sending their page on their own; the rest end here.
    const auto unanswered = std::exchange(m_unanswered, {});
    for (const QPointer<QTcpSocket>& socket : unanswered)
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
}

Expected<quint16, LoopbackOAuthError> LoopbackOAuthServer::start()
{
    // Loopback only: the redirect must never be reachable from another machine.
    if (!m_listener.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        LoopbackOAuthError error{LoopbackOAuthError::Kind::failedToStart, m_listener.errorString()};
        complete(unexpected(LoopbackOAuthError{LoopbackOAuthError::Kind::network, m_listener.errorString()}));
        return unexpected(error);
    }
    return m_listener.serverPort();
}

QCoro::Task<Expected<QUrl, LoopbackOAuthError>> LoopbackOAuthServer::waitForCallback()
{
    if (!m_pendingResult)
        co_await qCoro(this, &LoopbackOAuthServer::completed);
    auto result = std::move(*m_pendingResult);
    m_pendingResult.reset();
    co_return result;
}

void LoopbackOAuthServer::stop()
{
    m_listener.close();
    complete(unexpected(LoopbackOAuthError{LoopbackOAuthError::Kind::stopped, {}}));
}

void LoopbackOAuthServer::onNewConnection()
{
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        // Not a child of the server: a page being sent survives the end of the attempt.
        socket->setParent(nullptr);
        // A peer that never stops sending fills no more than this: the rest waits in the kernel.
        socket->setReadBufferSize(maximumRequestBytes);
        m_unanswered.append(socket);
        // One result per connection: its request line once whole, or why it never came.
        struct Reading {
            QByteArray received;
            bool handled = false;
        };
        auto reading = std::make_shared<Reading>();
        // Counted from the first byte: a connection a browser opens ahead and leaves
        // unused decides nothing, but a line begun must end in time.
        auto* lineTimer = new QTimer(socket);
        lineTimer->setSingleShot(true);
        lineTimer->setInterval(m_requestLineTimeout);

        const auto readLine = [this, socket, reading, lineTimer] {
            if (reading->handled)
                return;
            reading->received += socket->read(maximumRequestBytes - reading->received.size());
            if (!reading->received.isEmpty() && !lineTimer->isActive())
                lineTimer->start();
            if (const auto line = requestLine(reading->received)) {
                reading->handled = true;
                receive(socket, parseRequestLine(*line), true);
            } else if (reading->received.size() >= maximumRequestBytes) {
                reading->handled = true; // a line this long is no redirect of ours
                receive(socket, invalidRequest(), true);
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, this, readLine);
        QObject::connect(lineTimer, &QTimer::timeout, this, [this, socket, reading] {
            if (!std::exchange(reading->handled, true))
                receive(socket, invalidRequest(), true);
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                         [this, socket, reading, readLine](QAbstractSocket::SocketError e) {
                             readLine(); // what arrived before the end still counts
                             if (std::exchange(reading->handled, true))
                                 return;
                             if (e == QAbstractSocket::RemoteHostClosedError)
                                 receive(socket, invalidRequest(), false); // closed before the line ended
                             else
                                 receive(socket,
                                         unexpected(LoopbackOAuthError{LoopbackOAuthError::Kind::network,
                                                                       socket->errorString()}),
                                         false);
                         });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket, reading, readLine] {
            readLine();
            if (!std::exchange(reading->handled, true))
                receive(socket, invalidRequest(), false);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Data may already be waiting before the handlers were connected.
        if (socket->bytesAvailable() > 0)
            readLine();
    }
}

void LoopbackOAuthServer::receive(QTcpSocket* socket, Expected<QUrl, LoopbackOAuthError> result, bool canAnswer)
{
    m_unanswered.removeAll(socket);
    const bool decides = !m_filter || (result && m_filter(*result));
    // The browser always gets status 200; only the page says whether it worked.
    if (canAnswer && socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(response(result.has_value() && decides));
        socket->disconnectFromHost(); // after the pending bytes are sent
    } else {
        socket->abort();
        socket->deleteLater();
    }
    if (decides)
        complete(std::move(result));
}

void LoopbackOAuthServer::complete(Expected<QUrl, LoopbackOAuthError> result)
{
    if (m_didComplete)
        return; // the first result wins
    m_didComplete = true;
    m_listener.close(); // no further connections
    m_pendingResult = std::move(result);
    // Queued, so the waiter resumes from the event loop and never inside a socket handler
    // of this object (the waiter may well delete the server).
    QMetaObject::invokeMethod(this, &LoopbackOAuthServer::completed, Qt::QueuedConnection);
}
