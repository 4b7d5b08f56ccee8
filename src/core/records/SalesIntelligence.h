#pragma once
// The sales reading of a meeting and the research brief for it. Both are made
// by the cloud service; the raw values of the enumerations here are also that
// service's wire values, so the wire codecs reuse these tables.
#include "LocalJSONCoding.h"

#include <QUuid>
#include <optional>
#include <vector>

// How well a deal is moving, in rising order.
enum class DealMomentum { low, medium, good, strong };
MERIVANE_JSON_ENUM(DealMomentum, {DealMomentum::low, QStringLiteral("low")},
                   {DealMomentum::medium, QStringLiteral("medium")}, {DealMomentum::good, QStringLiteral("good")},
                   {DealMomentum::strong, QStringLiteral("strong")});
QString displayName(DealMomentum momentum); // "Bajo", "Medio", "Bueno", "Fuerte"

// One quote from the transcript. The segment, speaker and time are copies made
// when the quote was taken; nothing keeps them in step with the transcript.
struct SalesEvidence {
    QUuid id;
    std::optional<QUuid> segmentID;
    QString quote;
    std::optional<QString> speaker; // display name of the segment's speaker
    std::optional<double> startTime; // seconds from the start of the meeting

    QJsonObject toJson() const;
    static SalesEvidence fromJson(const JsonReader& r);
    bool operator==(const SalesEvidence&) const = default;
};

// One finding (a pain, buying signal, objection, competitor or commitment); the
// list of the analysis that holds it is its only category.
struct SalesSignal {
    QUuid id;
    QString title;
    QString detail;
    std::vector<SalesEvidence> evidence;

    QJsonObject toJson() const;
    static SalesSignal fromJson(const JsonReader& r);
    bool operator==(const SalesSignal&) const = default;
};

enum class PlaybookCriterionStatus { met, partial, missing };
MERIVANE_JSON_ENUM(PlaybookCriterionStatus, {PlaybookCriterionStatus::met, QStringLiteral("met")},
                   {PlaybookCriterionStatus::partial, QStringLiteral("partial")},
                   {PlaybookCriterionStatus::missing, QStringLiteral("missing")});
QString displayName(PlaybookCriterionStatus status); // "Cumplido", "Parcial", "Faltante"

// The judgement on one playbook criterion. `title` is a copy: the criterion may
// since have changed or gone.
struct PlaybookCriterionResult {
    QUuid id;
    QUuid criterionID;
    QString title;
    PlaybookCriterionStatus status = PlaybookCriterionStatus::missing;
    QString rationale;
    std::vector<SalesEvidence> evidence;

    QJsonObject toJson() const;
    static PlaybookCriterionResult fromJson(const JsonReader& r);
    bool operator==(const PlaybookCriterionResult&) const = default;
};

// The value found for one playbook field, always as text.
struct SalesFieldValue {
    QUuid id;
    QUuid fieldID;
    QString label;
    QString value;
    std::vector<SalesEvidence> evidence;

    QJsonObject toJson() const;
    static SalesFieldValue fromJson(const JsonReader& r);
    bool operator==(const SalesFieldValue&) const = default;
};

// The sales reading of one meeting. Read leniently: every missing or null key
// takes its default, but a present value must be well-formed.
struct SalesAnalysis {
    DealMomentum momentum = DealMomentum::medium;
    QString momentumRationale;
    std::vector<SalesSignal> pains;
    std::vector<SalesSignal> buyingSignals;
    std::vector<SalesSignal> objections;
    std::vector<SalesSignal> competitors;
    std::vector<SalesSignal> commitments;
    QStringList missingInformation;
    QString recommendedNextStep;
    QStringList coachingTips;
    std::optional<QUuid> playbookID;
    QString playbookName; // a copy of the name at analysis time
    std::vector<PlaybookCriterionResult> playbookResults;
    std::vector<SalesFieldValue> fieldValues;
    Timestamp analyzedAt;
    QString generator = QStringLiteral("local");

    // The texts of the analysis, one per line, for search.
    QString searchableText() const;

    QJsonObject toJson() const;
    // A missing analyzedAt is the time of reading: the document's (JsonContext), else the system's.
    static SalesAnalysis fromJson(const JsonReader& r);
    bool operator==(const SalesAnalysis&) const = default;
};

// One source consulted. The address keeps the exact text it was given; reading
// only checks that it parses as a URL.
struct ResearchSource {
    QUuid id;
    QString title;
    QString url;

    QJsonObject toJson() const;
    static ResearchSource fromJson(const JsonReader& r);
    bool operator==(const ResearchSource&) const = default;
};

struct ResearchFact {
    enum class Kind { sourced, inference };

    QUuid id;
    QString claim;
    Kind kind = Kind::sourced;
    QStringList sourceURLs; // exact texts, each a parseable URL

    QJsonObject toJson() const;
    static ResearchFact fromJson(const JsonReader& r);
    bool operator==(const ResearchFact&) const = default;
};
MERIVANE_JSON_ENUM(ResearchFact::Kind, {ResearchFact::Kind::sourced, QStringLiteral("sourced")},
                   {ResearchFact::Kind::inference, QStringLiteral("inference")});

// Public-source preparation for a meeting. Every key is required on reading.
struct MeetingResearchBrief {
    QString personName;
    QString companyName;
    QString website; // as text, not parsed
    QString summary;
    std::vector<ResearchFact> facts;
    QStringList suggestedQuestions;
    std::vector<ResearchSource> sources;
    Timestamp researchedAt;
    QString generator;

    // The texts of the brief, one per line, for search.
    QString searchableText() const;

    QJsonObject toJson() const;
    static MeetingResearchBrief fromJson(const JsonReader& r);
    bool operator==(const MeetingResearchBrief&) const = default;
};
