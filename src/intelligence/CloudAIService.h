#pragma once
// Client of the account's cloud intelligence service: JSON over HTTPS with the
// account access token as a bearer credential. Notes, chat answers and usage
// here; sales analysis and research use the same transport and wire bodies
// (CloudAIWire.h).
//
// Every operation is a coroutine on the owning thread and hands back a value or
// an AIError; nothing is retried, cached or logged. Several calls may run at once.
#include "Expected.h"
#include "LocalJSONCoding.h"
#include "Timestamp.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// How long a request may go without progress before it is given up.
struct CloudAITimeouts {
    std::chrono::milliseconds post = std::chrono::seconds(120);
    std::chrono::milliseconds usage = std::chrono::seconds(15);
};

class CloudAIService : public QObject {
    Q_OBJECT
public:
    class AIError {
    public:
        enum class Kind {
            requestFailed,      // the service answered outside 200 to 299
            missingAccessToken, // no token, or an empty one: nothing was sent
            invalidResponse,    // a successful answer that does not read as the expected body
            serviceUnavailable, // no answer: connection, time-out, cancellation, refused redirect
            unencodableRequest, // the body could not be written as JSON: nothing was sent
        };

        static AIError requestFailed(int status, QString message) { return {Kind::requestFailed, status, std::move(message)}; }
        static AIError missingAccessToken() { return {Kind::missingAccessToken, 0, {}}; }
        static AIError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }
        static AIError serviceUnavailable() { return {Kind::serviceUnavailable, 0, {}}; }
        static AIError unencodableRequest(QString reason) { return {Kind::unencodableRequest, 0, std::move(reason)}; }

        Kind kind() const { return m_kind; }
        int status() const { return m_status; }           // requestFailed only
        const QString& message() const { return m_message; }
        QString description() const;                      // the Spanish text shown to the user

        bool operator==(const AIError&) const = default;

    private:
        AIError(Kind kind, int status, QString message) : m_kind(kind), m_status(status), m_message(std::move(message)) {}
        Kind m_kind;
        int m_status;
        QString m_message;
    };

    // The account's use of the service in the current period.
    struct UsageSnapshot {
        qint64 minutesUsed = 0;
        qint64 minutesLimit = 0;
        Timestamp periodEnd;
        qint64 summaryRequests = 0;
        qint64 chatRequests = 0;
        static UsageSnapshot fromJson(const JsonReader& r); // strict; throws JsonError
        bool operator==(const UsageSnapshot&) const = default;
    };

    using Timeouts = CloudAITimeouts;

    // Text bounds, in user-perceived characters.
    static constexpr qsizetype transcriptCharacterLimit = 320000;
    static constexpr qsizetype chatMeetingLimit = 8;
    static constexpr qsizetype chatContentCharacterLimit = 40000;

    static QUrl defaultBaseURL();

    // baseURL: the service's origin. https, or http on a loopback address (tests);
    // any other address refuses every request as serviceUnavailable, so a token
    // never travels in the clear.
    explicit CloudAIService(QUrl baseURL = defaultBaseURL(), Timeouts timeouts = {}, QObject* parent = nullptr);
    ~CloudAIService() override; // ends requests still running as serviceUnavailable

    const QUrl& baseURL() const { return m_baseURL; }

    QCoro::Task<Expected<UsageSnapshot, AIError>> usage(std::optional<QString> accessToken);

private:
    enum class Method { get, post };

    // The shared transport: the answer body of a status 200 to 299, or the error.
    QCoro::Task<Expected<QByteArray, AIError>> send(Method method, QString path, QByteArray body,
                                                    std::optional<QString> accessToken,
                                                    std::chrono::milliseconds timeout, QString defaultFailure);
    // POST of a written body (CloudAIWire::encodeRequest) to one of the POST
    // endpoints. The token is checked first; a body that could not be written
    // comes back as unencodableRequest and nothing is sent.
    QCoro::Task<Expected<QByteArray, AIError>> post(QString path, Expected<QByteArray, JsonError> body,
                                                    std::optional<QString> accessToken);

    QUrl endpoint(const QString& path) const;

    QUrl m_baseURL;
    bool m_baseUsable = false;
    Timeouts m_timeouts;
    QNetworkAccessManager* m_network;
    QSet<QNetworkReply*> m_inFlight;
};
