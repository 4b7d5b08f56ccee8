#include "BoundedReplyReader.h"

#include <QNetworkReply>

#include <algorithm>

namespace {
constexpr qint64 readBufferBytes = 1024 * 1024;
}

BoundedReplyReader::BoundedReplyReader(QNetworkReply* reply, qint64 maximumBytes, std::chrono::milliseconds deadline)
    : QObject(reply), m_reply(reply), m_maximumBytes(maximumBytes)
{
    // Without a bound of its own the reply takes in all that arrives on Qt's network
    // thread, however slowly this thread reads: a server that never stops sending
    // would grow the process long before the limit below is checked.
    const qint64 bufferBytes = std::min<qint64>(readBufferBytes, maximumBytes + 1);
    reply->setReadBufferSize(bufferBytes);
    // Qt passes the size on to its network thread only once the request runs there, and a
    // request with a body (a POST) starts from the event loop, after this line: the size
    // set now never reaches it, and the reply would take in everything. Set it again
    // from the event loop, queued behind that start.
    QMetaObject::invokeMethod(
        this, [this, bufferBytes] {
            if (!m_reply->isFinished())
                m_reply->setReadBufferSize(bufferBytes);
        },
        Qt::QueuedConnection);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReplyReader::readAvailable);
    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedReplyReader::checkAnnouncedLength);
    connect(reply, &QNetworkReply::finished, &m_deadline, &QTimer::stop);
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::CoarseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] { abortFor(Breach::deadline); });
    if (!reply->isFinished())
        m_deadline.start(deadline);
}

QByteArray BoundedReplyReader::body()
{
    readAvailable();
    if (m_breach != Breach::none)
        return {};
    if (m_chunks.size() == 1)
        return m_chunks.takeFirst();
    QByteArray whole;
    whole.reserve(m_size);
    for (const QByteArray& chunk : std::as_const(m_chunks))
        whole += chunk;
    m_chunks.clear();
    return whole;
}

void BoundedReplyReader::readAvailable()
{
    while (m_breach == Breach::none && m_reply->bytesAvailable() > 0) {
        // One byte past the limit is enough to know it was passed.
        const QByteArray chunk = m_reply->read(qMin(m_reply->bytesAvailable(), m_maximumBytes - m_size + 1));
        if (chunk.isEmpty())
            break;
        m_size += chunk.size();
        m_chunks.append(chunk);
        if (m_size > m_maximumBytes)
            abortFor(Breach::tooLarge);
    }
}

void BoundedReplyReader::checkAnnouncedLength()
{
    // A length announced beyond the limit is refused before any of it is read.
    bool ok = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && announced > m_maximumBytes)
        abortFor(Breach::tooLarge);
}

void BoundedReplyReader::abortFor(Breach breach)
{
    if (m_breach != Breach::none)
        return;
    m_breach = breach;
    m_chunks.clear();
    m_size = 0;
    m_deadline.stop();
    if (!m_reply->isFinished())
        m_reply->abort();
}
