#pragma once
// The one way the Citavo client reaches the network. Tests hand in a handler of
// their own; the running program uses live().
#include "records/CitavoModels.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <optional>

struct CitavoHTTPRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order they are sent
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{15000};   // the longest pause in the transfer
    std::chrono::milliseconds deadline{45000};  // the whole request, however steady the answer

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
};

struct CitavoHTTPResponse {
    int status = 0;
    QByteArray body;
};

// The answer of a transport: an HTTP answer (any status), or a failure of the
// network layer (CitavoTransportError), or invalidResponse for an answer that is
// not HTTP.
using CitavoHTTPResult = Expected<CitavoHTTPResponse, CitavoError>;

class CitavoHTTPTransport {
public:
    using Handler = std::function<QCoro::Task<CitavoHTTPResult>(CitavoHTTPRequest)>;

    explicit CitavoHTTPTransport(Handler handler) : m_handler(std::move(handler)) {}

    QCoro::Task<CitavoHTTPResult> data(CitavoHTTPRequest request) const;

    // Sends through a QNetworkAccessManager of its own, created on the calling
    // thread and used only there. The request's time-out is the longest pause in
    // the transfer, its deadline the longest the whole request may take; either
    // fails as "Citavo no respondió a tiempo.". An answer longer than
    // maximumAnswerBytes is not read on and fails as a transport error. Redirects
    // are followed only within the same origin: the bearer key never goes to
    // another host, and a refused redirect reaches the caller as the 3xx answer
    // it was.
    static CitavoHTTPTransport live();

    // Far above any real answer: the largest, a page of 100 bookings, stays well under 1 MiB.
    static constexpr qint64 maximumAnswerBytes = 4 * 1024 * 1024;

private:
    Handler m_handler;
};
