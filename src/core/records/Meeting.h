#pragma once
// The meeting record and what is made from its transcript: the enhanced notes
// with their action items, and the receipt of an upload to Citavo.
#include "CompactText.h"
#include "LocalJSONCoding.h"
#include "Rare.h"
#include "SalesIntelligence.h"
#include "Transcript.h"

#include <QUuid>
#include <optional>
#include <vector>

struct ActionItem {
    QUuid id;
    QString title;
    std::optional<QString> owner;
    std::optional<Timestamp> dueDate;
    bool isCompleted = false;

    QJsonObject toJson() const;
    static ActionItem fromJson(const JsonReader& r);
    bool operator==(const ActionItem&) const = default;
};

// The enhanced notes of a meeting. Action items live only here.
struct MeetingSummary {
    QString markdown;
    QStringList decisions;
    std::vector<ActionItem> actionItems;
    QStringList topics;
    QString followUpEmail;
    Timestamp generatedAt;
    QString generator; // "extractivo-local", "manual" or the cloud service's name

    QJsonObject toJson() const;
    static MeetingSummary fromJson(const JsonReader& r);
    bool operator==(const MeetingSummary&) const = default;
};

// Proof that a meeting's outcome was stored in Citavo.
struct CitavoSyncReceipt {
    QString bookingUID;
    QString bookingTitle;
    QString outcomeID;
    QString payloadFingerprint; // SHA-256 of the uploaded payload, lower-case hex
    Timestamp syncedAt;

    QJsonObject toJson() const;
    static CitavoSyncReceipt fromJson(const JsonReader& r);
    bool operator==(const CitavoSyncReceipt&) const = default;
};

// One recorded or imported conversation: the root record of the library, kept
// in its own directory as "meeting.json". Read leniently: only id, title and
// startedAt are required; every other key falls back to its default.
struct Meeting {
    enum class Status { recording, paused, recorded, transcribing, summarizing, ready, failed };

    // id, startedAt and directoryName are fixed once a meeting exists; nothing
    // else in the program assigns them after creation. A default-made meeting
    // gets a fresh identifier and the directory named after it, so two new
    // meetings never share a directory.
    Meeting() = default;
    // For a reader that sets the identifier and the directory itself: neither a
    // fresh identifier is drawn nor a name made (a launch reads thousands).
    struct ToBeRead {};
    explicit Meeting(ToBeRead)
        : id()
        , directoryName()
    {
    }

    QUuid id = QUuid::createUuid();
    QString title;
    Timestamp startedAt;
    std::optional<Timestamp> endedAt;
    Status status = Status::recorded;
    QString directoryName = defaultDirectoryName(id);
    std::optional<QString> microphoneFileName;  // a bare file name inside the directory
    std::optional<QString> systemAudioFileName; // a bare file name inside the directory
    double microphoneStartOffset = 0;
    double systemAudioStartOffset = 0;
    QString notes;
    CompactText transcript;                // kept compressed: read it with toString()
    CompactSegments transcriptSegments;    // kept compressed: read them with toVector()
    std::optional<MeetingSummary> summary;
    Rare<SalesAnalysis> salesAnalysis;          // few meetings hold one: kept apart
    Rare<MeetingResearchBrief> researchBrief;   // likewise
    std::optional<QUuid> salesPlaybookID;
    std::optional<QUuid> folderID;
    std::optional<QUuid> templateID;
    std::optional<QString> calendarEventIdentifier;
    std::vector<Participant> participants;
    Rare<CitavoSyncReceipt> citavoSync;         // likewise
    QStringList tags; // in the user's order
    bool isFavorite = false;
    bool isArchived = false;
    TranscriptionLanguage language = TranscriptionLanguage::spanishChile;
    Timestamp modifiedAt;
    std::optional<QString> errorMessage;

    // The identifier's canonical form in lower case.
    static QString defaultDirectoryName(const QUuid& id);
    // Whether a name can serve as the meeting's directory as it stands: a safe
    // file name that does not begin with a dot (the loader skips hidden folders,
    // so a meeting saved into one would vanish at the next start).
    static bool isSafeDirectoryName(const QString& name);
    // Whether a name stands for one file inside the directory: one plain path
    // component (not empty, no "/" or NUL, not "." or "..").
    static bool isSafeFileName(const QString& name);

    // Seconds from the start to the end (or to `now` while it has no end); never negative.
    double duration(Timestamp now) const;
    // Title, notes, transcript, summary, analysis, brief, participants and tags, one per line.
    QString searchableText() const;

    // The long texts unpacked, for what writes or summarises them.
    struct Texts {
        QString transcript;
        std::vector<TranscriptSegment> segments;
    };
    // Nothing when either holds bytes that cannot be read: a writer or summariser
    // then reports it rather than take them for an empty transcript.
    std::optional<Texts> readTexts() const;
    // The Spanish text shown when readTexts() gives nothing.
    static const QString unreadableTextsMessage;

    // Throws JsonError when the long texts cannot be read (nothing is written then).
    QJsonObject toJson() const;
    // With the texts already read by readTexts().
    QJsonObject toJson(const Texts& texts) const;
    static Meeting fromJson(const JsonReader& r);
    bool operator==(const Meeting&) const = default;
};
MERIVANE_JSON_ENUM(Meeting::Status, {Meeting::Status::recording, QStringLiteral("recording")},
                   {Meeting::Status::paused, QStringLiteral("paused")},
                   {Meeting::Status::recorded, QStringLiteral("recorded")},
                   {Meeting::Status::transcribing, QStringLiteral("transcribing")},
                   {Meeting::Status::summarizing, QStringLiteral("summarizing")},
                   {Meeting::Status::ready, QStringLiteral("ready")},
                   {Meeting::Status::failed, QStringLiteral("failed")});
