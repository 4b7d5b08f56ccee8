#pragma once
// Client of the account's cloud intelligence service: JSON over HTTPS with the
// account access token as a bearer credential. Notes, chat answers and usage
// here; sales analysis and research use the same transport and wire bodies
// (CloudAIWire.h).
//
// Every operation runs on the owning thread and hands back a value or an
// AIError; nothing is retried, cached or logged. Several calls may run at once.
// The operations read their arguments when called (nothing needs to outlive the
// call) and send at once; the returned task gives the result.
#include "base/Expected.h"
#include "records/AppSettings.h"
#include "records/CloudAIUsageSnapshot.h"
#include "records/LibraryModels.h"
#include "records/LocalJSONCoding.h"
#include "records/Meeting.h"
#include "records/SalesIntelligence.h"
#include "records/SalesPlaybook.h"
#include "records/Timestamp.h"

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

// How long a request may go without progress before it is given up (post,
// usage), and how long it may take in all, however steadily the answer trickles in.
struct CloudAITimeouts {
    std::chrono::milliseconds post = std::chrono::seconds(120);
    std::chrono::milliseconds usage = std::chrono::seconds(15);
    std::chrono::milliseconds postDeadline = std::chrono::seconds(360);
    std::chrono::milliseconds usageDeadline = std::chrono::seconds(45);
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
    using UsageSnapshot = CloudAIUsageSnapshot;

    using Timeouts = CloudAITimeouts;

    // Text bounds, in user-perceived characters.
    static constexpr qsizetype transcriptCharacterLimit = 320000;
    static constexpr qsizetype chatMeetingLimit = 8;
    static constexpr qsizetype chatContentCharacterLimit = 40000;
    static constexpr qsizetype salesSegmentLimit = 4000;
    static constexpr qsizetype salesSegmentCharacterLimit = 8000;
    static constexpr qsizetype researchContextCharacterLimit = 20000;
    // Answers are read up to this size; a longer one is no answer (serviceUnavailable).
    // Far above any real answer: the largest, a sales reading, stays well under 1 MiB.
    static constexpr qint64 maximumAnswerBytes = 8 * 1024 * 1024;

    static QUrl defaultBaseURL();

    // baseURL: the service's origin. https, or http on a loopback address (tests);
    // any other address refuses every request as serviceUnavailable, so a token
    // never travels in the clear.
    explicit CloudAIService(QUrl baseURL = defaultBaseURL(), Timeouts timeouts = {}, QObject* parent = nullptr);
    ~CloudAIService() override; // ends requests still running as serviceUnavailable

    const QUrl& baseURL() const { return m_baseURL; }

    // Enhanced notes for a meeting: its bounded transcript, identifier, duration
    // and the template go out; the answer becomes a summary with new action-item
    // identifiers and the time of mapping as its generation time.
    QCoro::Task<Expected<MeetingSummary, AIError>> generateInsights(const Meeting& meeting,
                                                                    const std::optional<NoteTemplate>& noteTemplate,
                                                                    const AppSettings& settings,
                                                                    std::optional<QString> accessToken);

    // A chat answer over the first 8 meetings given, each with the first 40000
    // characters of its searchable text. The answer text comes back unchanged.
    QCoro::Task<Expected<QString, AIError>> answer(const QString& question, const std::vector<Meeting>& meetings,
                                                   const AppSettings& settings, std::optional<QString> accessToken);

    // The sales reading of a meeting: its first 4000 segments in start order
    // (or one stand-alone segment holding the stored transcript), each cut to
    // 8000 characters, and the playbook when one is given. Every quoted piece of
    // evidence is resolved to the sent segment it cites; playbook results and
    // field values whose identifiers are not UUIDs are dropped.
    QCoro::Task<Expected<SalesAnalysis, AIError>> analyzeSales(const Meeting& meeting,
                                                               const std::optional<SalesPlaybook>& playbook,
                                                               const AppSettings& settings,
                                                               std::optional<QString> accessToken);

    // Public-source preparation on a person, company or website, with the first
    // 20000 characters of the local context. The brief keeps the service's
    // texts as answered, with new identifiers and the time of mapping.
    QCoro::Task<Expected<MeetingResearchBrief, AIError>> research(const QString& personName,
                                                                  const QString& companyName, const QString& website,
                                                                  const QString& localContext,
                                                                  const AppSettings& settings,
                                                                  std::optional<QString> accessToken);

    QCoro::Task<Expected<UsageSnapshot, AIError>> usage(std::optional<QString> accessToken);

    // The transcript the notes request sends: the labelled lines of the
    // segments in start order (or the stored text when there are none), cut to
    // the first 320000 characters.
    // Nothing when the meeting's transcript cannot be read: no request is sent then.
    static std::optional<QString> boundedTranscript(const Meeting& meeting);
    // "[Yo] text" / "[Otros] text" lines joined by line feeds, segments sorted
    // stably by start time; the same form the meeting keeps as its transcript.
    static QString transcriptLines(std::vector<TranscriptSegment> segments);
    // Sorted by start time; equal start times keep their order.
    static std::vector<TranscriptSegment> segmentsInStartOrder(std::vector<TranscriptSegment> segments);

    // The meeting's length in whole seconds, rounded up, never negative.
    static qint64 durationSeconds(const Meeting& meeting);

private:
    enum class Method { get, post };

    // The shared transport: the answer body of a status 200 to 299, or the error.
    QCoro::Task<Expected<QByteArray, AIError>> send(Method method, QString path, QByteArray body,
                                                    std::optional<QString> accessToken,
                                                    std::chrono::milliseconds timeout,
                                                    std::chrono::milliseconds deadline, QString defaultFailure);
    // POST of a written body (CloudAIWire::encodeRequest) to one of the POST
    // endpoints. The token is checked first; a body that could not be written
    // comes back as unencodableRequest and nothing is sent.
    // The body of a request whose meeting's transcript cannot be read: refused, never sent empty.
    static Expected<QByteArray, JsonError> unreadableTranscript();
    QCoro::Task<Expected<QByteArray, AIError>> post(QString path, Expected<QByteArray, JsonError> body,
                                                    std::optional<QString> accessToken);

    QUrl endpoint(const QString& path) const;

    // The answer of a sent request, read and mapped.
    static QCoro::Task<Expected<MeetingSummary, AIError>> summaryFrom(QCoro::Task<Expected<QByteArray, AIError>> sent);
    static QCoro::Task<Expected<QString, AIError>> chatAnswerFrom(QCoro::Task<Expected<QByteArray, AIError>> sent);
    struct SalesContext; // what mapping a sales answer needs of the request
    static QCoro::Task<Expected<SalesAnalysis, AIError>> salesAnalysisFrom(QCoro::Task<Expected<QByteArray, AIError>> sent,
                                                                           SalesContext context);
    static QCoro::Task<Expected<MeetingResearchBrief, AIError>> researchBriefFrom(QCoro::Task<Expected<QByteArray, AIError>> sent);

    QUrl m_baseURL;
    bool m_baseUsable = false;
    Timeouts m_timeouts;
    QNetworkAccessManager* m_network;
    QSet<QNetworkReply*> m_inFlight;
};
