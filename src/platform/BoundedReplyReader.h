#pragma once
// Reads the answer of a QNetworkReply within two bounds that a server cannot
// stretch: the size of the body and the time of the whole request. Qt's transfer
// time-out only measures pauses, and a reply buffers whatever arrives, so a
// server that trickles or never stops sending would otherwise hold the caller
// forever or grow the process without end. Either breach aborts the reply.
#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QTimer>

#include <chrono>

class QNetworkReply;

class BoundedReplyReader : public QObject {
    Q_OBJECT
public:
    enum class Breach {
        none,
        tooLarge, // the body (or its announced length) passed maximumBytes
        deadline, // the request was still running when the deadline came
    };

    // Attach right after the request is sent; the reader is a child of the reply
    // and goes with it. It reads the body as it arrives: take it with body().
    BoundedReplyReader(QNetworkReply* reply, qint64 maximumBytes, std::chrono::milliseconds deadline);

    Breach breach() const { return m_breach; }
    // The whole body, once the reply has finished; empty after a breach.
    QByteArray body();

private:
    void readAvailable();
    void checkAnnouncedLength();
    void abortFor(Breach breach);

    QNetworkReply* m_reply;
    qint64 m_maximumBytes;
    QByteArrayList m_chunks; // joined only once, at the end: no doubling buffer on the way
    qint64 m_size = 0;
    Breach m_breach = Breach::none;
    QTimer m_deadline;
};
