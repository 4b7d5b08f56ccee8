/*
 * Maps action items, meeting summaries and sync receipts to JSON objects and back. Each toJson has
 * a fromJson that reads the same keys, and a summary carries its action items as a nested list.
 * The two sides must change together, because a key renamed on one side only is no longer found by
 * the other.
 */
#include "Meeting.h"

// ---- notes and receipt ---------------------------------------------------------------------------

QJsonObject ActionItem::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("title", title)
        .set("owner", owner)
        .set("dueDate", dueDate)
        .set("isCompleted", isCompleted);
}

ActionItem ActionItem::fromJson(const JsonReader& r)
{
    ActionItem a;
    a.id = r.required<QUuid>("id");
    a.title = r.required<QString>("title");
    // Owner and due date are the only optional fields here; an item without them still loads,
    // while the other keys are asked for as required.
    a.owner = r.optional<QString>("owner");
    a.dueDate = r.optional<Timestamp>("dueDate");
    a.isCompleted = r.required<bool>("isCompleted");
    return a;
}

QJsonObject MeetingSummary::toJson() const
{
    return JsonWriter()
        .set("markdown", markdown)
        .set("decisions", decisions)
        .set("actionItems", actionItems)
        .set("topics", topics)
        .set("followUpEmail", followUpEmail)
        .set("generatedAt", generatedAt)
        .set("generator", generator);
}

// All seven keys are required, so a new field added the same way would make summaries saved before
// it unreadable. Reading it with optional, as ActionItem does for `owner`, avoids that.
MeetingSummary MeetingSummary::fromJson(const JsonReader& r)
{
    MeetingSummary s;
    s.markdown = r.required<QString>("markdown");
    s.decisions = r.required<QStringList>("decisions");
    s.actionItems = r.required<std::vector<ActionItem>>("actionItems");
    s.topics = r.required<QStringList>("topics");
    s.followUpEmail = r.required<QString>("followUpEmail");
    s.generatedAt = r.required<Timestamp>("generatedAt");
    s.generator = r.required<QString>("generator");
    return s;
}

QJsonObject CitavoSyncReceipt::toJson() const
{
    return JsonWriter()
        .set("bookingUID", bookingUID)
        .set("bookingTitle", bookingTitle)
        .set("outcomeID", outcomeID)
        .set("payloadFingerprint", payloadFingerprint)
        .set("syncedAt", syncedAt);
}

// No field is optional: a receipt is read with all five values.
CitavoSyncReceipt CitavoSyncReceipt::fromJson(const JsonReader& r)
{
    CitavoSyncReceipt c;
    c.bookingUID = r.required<QString>("bookingUID");
    c.bookingTitle = r.required<QString>("bookingTitle");
    c.outcomeID = r.required<QString>("outcomeID");
    c.payloadFingerprint = r.required<QString>("payloadFingerprint");
    c.syncedAt = r.required<Timestamp>("syncedAt");
    return c;
}
