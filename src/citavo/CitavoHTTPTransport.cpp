#include "CitavoHTTPTransport.h"

#include "platform/BoundedReplyReader.h"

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
// A 407 is not among them: Qt files it under proxy errors, but no proxy is
// configured here, so it is the service's own answer.
bool isNetworkLayerError(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError e = reply.error();
    if (e == QNetworkReply::ProxyAuthenticationRequiredError)
        return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 407;
    return e != QNetworkReply::NoError && e != QNetworkReply::InsecureRedirectError && e < QNetworkReply::ContentAccessDenied;
}

CitavoError timedOut()
{
    return CitavoError(CitavoTransportError{static_cast<int>(QNetworkReply::TimeoutError),
                                            QStringLiteral("Citavo no respondió a tiempo.")});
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
    auto* reader = new BoundedReplyReader(reply.get(), CitavoHTTPTransport::maximumAnswerBytes, request.deadline);
    co_await reply.get();

    switch (reader->breach()) {
    case BoundedReplyReader::Breach::deadline:
        co_return unexpected(timedOut());
    case BoundedReplyReader::Breach::tooLarge:
        co_return unexpected(CitavoError(CitavoTransportError{static_cast<int>(QNetworkReply::UnknownContentError),
                                                              QStringLiteral("Citavo no pudo completar la solicitud.")}));
    case BoundedReplyReader::Breach::none:
        break;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Nothing here cancels a reply but the transfer time-out, which Qt reports
    // as a cancellation: say what happened.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        co_return unexpected(timedOut());
    // Qt's own texts are English and name no service.
    if (isNetworkLayerError(*reply))
        co_return unexpected(CitavoError(CitavoTransportError{
            static_cast<int>(reply->error()), QStringLiteral("No pudimos conectar con Citavo. Revisa tu conexión.")}));
    if (!status.isValid())
        co_return unexpected(CitavoError(CitavoIntegrationError::invalidResponse()));
    co_return CitavoHTTPResponse{status.toInt(), reader->body()};
}

} // namespace

CitavoHTTPTransport CitavoHTTPTransport::live()
{
    auto manager = std::make_shared<QNetworkAccessManager>();
    return CitavoHTTPTransport([manager](CitavoHTTPRequest request) { return send(manager, std::move(request)); });
}
