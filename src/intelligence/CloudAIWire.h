#pragma once
// The cloud intelligence service's own JSON: the bodies the client sends and the
// answers it reads. These are not library files: snake_case keys, lower-case
// UUIDs, compact output with "/" escaped, and answers read strictly (a missing or
// null required key, a wrong type or an unknown enum text refuses the whole
// answer; unknown keys are ignored). Only the cloud client uses them.
#include "records/LocalJSONCoding.h"
#include "records/SalesIntelligence.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

// An answer record: read from JSON only, never written.
template <typename T>
concept JsonAnswerRecord = requires(const JsonReader& r) {
    { T::fromJson(r) } -> std::same_as<T>;
} && !JsonRecord<T>;

template <JsonAnswerRecord T>
struct JsonCodec<T, void> {
    static T decode(const QJsonValue& v, const QString& path, const JsonContext* context = nullptr)
    {
        return T::fromJson(JsonReader::fromValue(v, path, context));
    }
};

namespace CloudAIWire {

// ---- writing ----------------------------------------------------------------------------------

// Compact UTF-8 JSON with every "/" written as "\/". Throws JsonError when the
// object holds a number JSON cannot represent.
QByteArray encodeBody(const QJsonObject& body);

// A request record written as a body; a number JSON cannot hold gives the error.
template <typename Request>
Expected<QByteArray, JsonError> encodeRequest(const Request& request)
{
    try {
        return encodeBody(request.toJson());
    } catch (const JsonError& e) {
        return unexpected(e);
    }
}

// A UUID as the service expects it: hyphenated, lower case, no braces.
QString wireID(const QUuid& id);

// ---- request bodies ---------------------------------------------------------------------------

struct TemplatePayload {
    struct Section {
        QString title;
        QString guidance;
        QJsonObject toJson() const;
    };
    QString name;
    QString context;
    std::vector<Section> sections;
    QJsonObject toJson() const;
};

struct InsightRequest {
    QString transcript;
    QString meetingID;
    QString language;
    qint64 durationSeconds = 0;
    std::optional<TemplatePayload> templatePayload; // left out of the body when absent
    QJsonObject toJson() const;
};

struct SalesAnalysisRequest {
    struct Segment {
        QString id;
        QString speaker; // "Yo" or "Otros"
        double startTime = 0;
        QString text;
        QJsonObject toJson() const; // throws JsonError on a non-finite start time
    };
    struct Playbook {
        struct Criterion {
            QString id;
            QString title;
            QString guidance;
            QJsonObject toJson() const;
        };
        struct Field {
            QString id;
            QString label;
            QString type; // the raw value of the field's type
            QString guidance;
            QStringList options;
            bool required = false;
            QJsonObject toJson() const;
        };
        QString id;
        QString name;
        QString context;
        std::vector<Criterion> criteria;
        std::vector<Field> fields;
        QJsonObject toJson() const;
    };
    QString meetingID;
    QString meetingTitle;
    QString language;
    qint64 durationSeconds = 0;
    std::vector<Segment> segments;
    std::optional<Playbook> playbook; // left out of the body when absent
    QJsonObject toJson() const;       // throws JsonError on a non-finite start time
};

struct ResearchRequest {
    QString language;
    QString personName;
    QString companyName;
    QString website;
    QString localContext;
    QJsonObject toJson() const;
};

struct ChatRequest {
    struct MeetingContext {
        QString title;
        QString date; // ISO 8601, UTC, whole seconds
        QString content;
        QJsonObject toJson() const;
    };
    QString question;
    QString language;
    std::vector<MeetingContext> meetings;
    QJsonObject toJson() const;
};

// ---- answer bodies ------------------------------------------------------------------------------

struct InsightResponse {
    struct Action {
        QString title;
        std::optional<QString> owner;
        static Action fromJson(const JsonReader& r);
    };
    QString markdown;
    QStringList decisions;
    std::vector<Action> actionItems;
    QStringList topics;
    QString followUpEmail;
    QString generator;
    static InsightResponse fromJson(const JsonReader& r);
};

struct SalesAnalysisResponse {
    struct Evidence {
        std::optional<QString> segmentID;
        QString quote;
        static Evidence fromJson(const JsonReader& r);
    };
    struct Signal {
        QString title;
        QString detail;
        std::vector<Evidence> evidence;
        static Signal fromJson(const JsonReader& r);
    };
    struct PlaybookResult {
        QString criterionID;
        QString title;
        PlaybookCriterionStatus status = PlaybookCriterionStatus::missing;
        QString rationale;
        std::vector<Evidence> evidence;
        static PlaybookResult fromJson(const JsonReader& r);
    };
    struct FieldValue {
        QString fieldID;
        QString label;
        QString value;
        std::vector<Evidence> evidence;
        static FieldValue fromJson(const JsonReader& r);
    };
    DealMomentum momentum = DealMomentum::medium;
    QString momentumRationale;
    std::vector<Signal> pains;
    std::vector<Signal> buyingSignals;
    std::vector<Signal> objections;
    std::vector<Signal> competitors;
    std::vector<Signal> commitments;
    QStringList missingInformation;
    QString recommendedNextStep;
    QStringList coachingTips;
    std::optional<std::vector<PlaybookResult>> playbookResults; // absent is not the same as empty
    std::optional<std::vector<FieldValue>> fieldValues;
    QString generator;
    static SalesAnalysisResponse fromJson(const JsonReader& r);
};

struct ResearchResponse {
    struct Fact {
        QString claim;
        ResearchFact::Kind kind = ResearchFact::Kind::sourced;
        QStringList sourceURLs; // exact texts, each checked to form a URL
        static Fact fromJson(const JsonReader& r);
    };
    struct Source {
        QString title;
        QString url; // exact text, checked to form a URL
        static Source fromJson(const JsonReader& r);
    };
    QString personName;
    QString companyName;
    QString website;
    QString summary;
    std::vector<Fact> facts;
    QStringList suggestedQuestions;
    std::vector<Source> sources;
    QString generator;
    static ResearchResponse fromJson(const JsonReader& r);
};

struct ChatResponse {
    QString answer;
    static ChatResponse fromJson(const JsonReader& r);
};

struct ErrorResponse {
    std::optional<QString> error;
    static ErrorResponse fromJson(const JsonReader& r);
};

// ---- reading --------------------------------------------------------------------------------------

// An internet date-time to the second with a zone designator ("Z" or ±hh:mm), no fraction.
Timestamp requiredInternetDate(const JsonReader& r, const char* key);

// The whole body as one record; any failure refuses the whole answer.
template <JsonAnswerRecord T>
std::optional<T> readAnswer(const QByteArray& body)
{
    auto parsed = LocalJSONCoding::parseDocument(body);
    if (!parsed)
        return std::nullopt;
    try {
        return JsonCodec<T>::decode(*parsed, QString());
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace CloudAIWire
