#pragma once
// Folders, note templates and chat threads of the library.
#include "LocalJSONCoding.h"
#include "Timestamp.h"

#include <QUuid>
#include <vector>

struct MeetingFolder {
    QUuid id;
    QString name;
    Timestamp createdAt;

    QJsonObject toJson() const;
    static MeetingFolder fromJson(const JsonReader& r);
    bool operator==(const MeetingFolder&) const = default;
};

struct TemplateSection {
    QUuid id;
    QString title;
    QString guidance; // one sentence on what the section should hold

    QJsonObject toJson() const;
    static TemplateSection fromJson(const JsonReader& r);
    bool operator==(const TemplateSection&) const = default;
};

struct NoteTemplate {
    QUuid id;
    QString name;
    QString symbol; // a short text shown as the icon
    QString meetingContext;
    std::vector<TemplateSection> sections;
    bool isBuiltIn = false;

    // The five templates every installation has, built once per process.
    // Template identifiers are fixed; section identifiers are new in each process.
    static const std::vector<NoteTemplate>& builtIns();
    // Whether an identifier belongs to a built-in template. The library store
    // uses this one rule when loading and when saving.
    static bool isBuiltInID(const QUuid& id);

    QJsonObject toJson() const;
    static NoteTemplate fromJson(const JsonReader& r);
    bool operator==(const NoteTemplate&) const = default;
};

struct ChatMessage {
    enum class Role { user, assistant };

    QUuid id;
    Role role = Role::user;
    QString text; // an answer may hold Markdown
    Timestamp createdAt;

    QJsonObject toJson() const;
    static ChatMessage fromJson(const JsonReader& r);
    bool operator==(const ChatMessage&) const = default;
};
MERIVANE_JSON_ENUM(ChatMessage::Role, {ChatMessage::Role::user, QStringLiteral("user")},
                   {ChatMessage::Role::assistant, QStringLiteral("assistant")});

struct ChatThread {
    QUuid id;
    QString title;
    std::vector<ChatMessage> messages; // oldest first
    Timestamp createdAt;
    Timestamp modifiedAt; // last append; the creation time while there is none

    QJsonObject toJson() const;
    static ChatThread fromJson(const JsonReader& r);
    bool operator==(const ChatThread&) const = default;
};
