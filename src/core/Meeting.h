#pragma once
// The meeting record and what is made from its transcript: the enhanced notes
// with their action items, and the receipt of an upload to Citavo.
#include "LocalJSONCoding.h"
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
