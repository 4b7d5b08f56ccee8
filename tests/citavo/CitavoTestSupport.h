#pragma once
// Shared by the Citavo tests: running a task to its end, a transport that
// records requests and answers from a function, and bookings made in one line.
#include "AwaitTask.h"
#include "citavo/CitavoClient.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QUrlQuery>
#include <functional>
#include <optional>

namespace CitavoTest {

inline const QString& apiKey()
{
    static const QString key = QStringLiteral("ct_live_") + QString(56, QLatin1Char('k'));
    return key;
}

inline CitavoCredentials credentials()
{
    return *CitavoCredentials::make(apiKey(), QStringLiteral("https://citavo.example"));
}

inline Timestamp at(const char* iso) { return *Timestamp::parseIso8601(QString::fromLatin1(iso)); }

inline CitavoBooking booking(const QString& uid, const QString& status, Timestamp startsAt,
                             const QString& title = QStringLiteral("Reserva"),
                             const QString& guestEmail = QStringLiteral("nadie@example.com"), qint64 revision = 1)
{
    CitavoBooking b;
    b.uid = uid;
    b.eventTypeId = QStringLiteral("evt");
    b.status = status;
    b.startsAt = startsAt;
    b.endsAt = startsAt.addingSeconds(1800);
    b.timezone = QStringLiteral("America/Santiago");
    b.title = title;
    b.location = {QStringLiteral("video"), std::nullopt};
    b.guest = {QStringLiteral("Invitado"), guestEmail, QStringLiteral("es-CL"), std::nullopt};
    b.revision = revision;
    b.createdAt = startsAt.addingSeconds(-86400);
    b.updatedAt = b.createdAt;
    return b;
}

inline CitavoHTTPResponse ok(const QJsonValue& data)
{
    QJsonObject o;
    o.insert(QStringLiteral("data"), data);
    return {200, QJsonDocument(o).toJson(QJsonDocument::Compact)};
}

inline CitavoHTTPResponse page(const std::vector<CitavoBooking>& bookings)
{
    QJsonArray a;
    for (const auto& b : bookings)
        a.append(b.toJson());
    return ok(a);
}

// Records every request and answers it with `answer`.
class FakeCitavo {
public:
    using Answer = std::function<CitavoHTTPResult(const CitavoHTTPRequest&)>;
    explicit FakeCitavo(Answer answer) : m_answer(std::move(answer)) {}

    CitavoClient client()
    {
        return CitavoClient(CitavoHTTPTransport([this](CitavoHTTPRequest r) -> QCoro::Task<CitavoHTTPResult> {
            requests.push_back(r);
            co_return m_answer(requests.back());
        }));
    }

    std::vector<CitavoHTTPRequest> requests;

private:
    Answer m_answer;
};

inline QString queryValue(const CitavoHTTPRequest& r, const QString& name)
{
    return QUrlQuery(r.url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace CitavoTest
