/*
 * Turns folders, note templates and chat threads into JSON objects and back. Each toJson and its
 * fromJson must use the same key strings, since nothing else ties them together. Reading is
 * strict: a missing, null or mistyped key throws JsonError, so no half-filled record is returned.
 */
#include "LibraryModels.h"

QJsonObject MeetingFolder::toJson() const
{
    // Throws JsonError if createdAt is not finite.
    return JsonWriter().set("id", id).set("name", name).set("createdAt", createdAt);
}

MeetingFolder MeetingFolder::fromJson(const JsonReader& r)
{
    MeetingFolder f;
    f.id = r.required<QUuid>("id");
    f.name = r.required<QString>("name");
    f.createdAt = r.required<Timestamp>("createdAt");
    return f;
}

QJsonObject TemplateSection::toJson() const
{
    return JsonWriter().set("id", id).set("title", title).set("guidance", guidance);
}

TemplateSection TemplateSection::fromJson(const JsonReader& r)
{
    TemplateSection s;
    s.id = r.required<QUuid>("id");
    s.title = r.required<QString>("title");
    s.guidance = r.required<QString>("guidance");
    return s;
}

QJsonObject NoteTemplate::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("name", name)
        .set("symbol", symbol)
        .set("meetingContext", meetingContext)
        .set("sections", sections)
        .set("isBuiltIn", isBuiltIn);
}

NoteTemplate NoteTemplate::fromJson(const JsonReader& r)
{
    NoteTemplate t;
    t.id = r.required<QUuid>("id");
    t.name = r.required<QString>("name");
    t.symbol = r.required<QString>("symbol");
    t.meetingContext = r.required<QString>("meetingContext");
    // Each element goes through TemplateSection::fromJson, and one bad section fails the whole
    // template. An empty list is accepted, a missing one is not.
    t.sections = r.required<std::vector<TemplateSection>>("sections");
    // The member's default of false doesn't stand in for a missing key.
    t.isBuiltIn = r.required<bool>("isBuiltIn");
    return t;
}

QJsonObject ChatMessage::toJson() const
{
    return JsonWriter().set("id", id).set("role", role).set("text", text).set("createdAt", createdAt);
}

ChatMessage ChatMessage::fromJson(const JsonReader& r)
{
    ChatMessage m;
    m.id = r.required<QUuid>("id");
    // Matched case-sensitively: "user" reads, "User" throws.
    m.role = r.required<Role>("role");
    m.text = r.required<QString>("text");
    m.createdAt = r.required<Timestamp>("createdAt");
    return m;
}

QJsonObject ChatThread::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("title", title)
        .set("messages", messages)
        .set("createdAt", createdAt)
        .set("modifiedAt", modifiedAt);
}

ChatThread ChatThread::fromJson(const JsonReader& r)
{
    ChatThread t;
    t.id = r.required<QUuid>("id");
    t.title = r.required<QString>("title");
    // Order is kept as stored. If the third message lacks its role, the error's path is
    // "messages[2].role".
    t.messages = r.required<std::vector<ChatMessage>>("messages");
    t.createdAt = r.required<Timestamp>("createdAt");
    // Required even for a thread without messages; createdAt is not used instead.
    t.modifiedAt = r.required<Timestamp>("modifiedAt");
    return t;
}
