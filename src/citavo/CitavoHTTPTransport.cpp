#include "CitavoHTTPTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoroNetworkReply>
#include <memory>

QByteArray CitavoHTTPRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

bool CitavoHTTPRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QCoro::Task<CitavoHTTPResult> CitavoHTTPTransport::data(CitavoHTTPRequest request) const
{
    co_return co_await m_handler(std::move(request));
}

namespace {

struct DeleteLater {
    void operator()(QObject* o) const
    {
        if (o)
            o->deleteLater();
    }
};

// Errors that come from the network layer itself rather than from an HTTP status.
bool isNetworkLayerError(QNetworkReply::NetworkError e)
{
    return e != QNetworkReply::NoError && e != QNetworkReply::InsecureRedirectError && e < QNetworkReply::ContentAccessDenied;
}

QCoro::Task<CitavoHTTPResult> send(std::shared_ptr<QNetworkAccessManager> manager, CitavoHTTPRequest request)
{
    QNetworkRequest req(request.url);
    req.setTransferTimeout(static_cast<int>(request.timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);

    // The reply is deleted through the event loop, never while Qt is still
    // inside the signal that resumed us.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        request.body ? manager->sendCustomRequest(req, request.method, *request.body)
                     : manager->sendCustomRequest(req, request.method));
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Nothing here cancels a reply but the transfer time-out, which Qt reports
    // as a cancellation: say what happened.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        co_return unexpected(CitavoError(CitavoTransportError{static_cast<int>(QNetworkReply::TimeoutError),
                                                              QStringLiteral("Citavo no respondió a tiempo.")}));
    if (isNetworkLayerError(reply->error()))
        co_return unexpected(CitavoError(CitavoTransportError{static_cast<int>(reply->error()), reply->errorString()}));
    if (!status.isValid())
        co_return unexpected(CitavoError(CitavoIntegrationError::invalidResponse()));
    co_return CitavoHTTPResponse{status.toInt(), reply->readAll()};
}

} // namespace

CitavoHTTPTransport CitavoHTTPTransport::live()
{
    auto manager = std::make_shared<QNetworkAccessManager>();
    return CitavoHTTPTransport([manager](CitavoHTTPRequest request) { return send(manager, std::move(request)); });
}
