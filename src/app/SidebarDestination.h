/*
 * A small value naming one page of the library window, built through the static factories and
 * usable as a QHash key or inside a QVariant. Equality and qHash keep one rule together: the
 * folder's identifier counts only when the kind is folder.
 */
#pragma once
// The places the library window can show. A folder destination carries its folder.
#include <QHash>
#include <QMetaType>
#include <QUuid>

struct SidebarDestination {
    enum class Kind { home, today, meetings, favorites, tasks, chat, templates, playbooks, people, companies, archive, folder };

    Kind kind = Kind::home;
    QUuid folderID{}; // only for Kind::folder

    static SidebarDestination home() { return {Kind::home, {}}; }
    static SidebarDestination today() { return {Kind::today, {}}; }
    static SidebarDestination meetings() { return {Kind::meetings, {}}; }
    static SidebarDestination favorites() { return {Kind::favorites, {}}; }
    static SidebarDestination tasks() { return {Kind::tasks, {}}; }
    static SidebarDestination chat() { return {Kind::chat, {}}; }
    static SidebarDestination templates() { return {Kind::templates, {}}; }
    static SidebarDestination playbooks() { return {Kind::playbooks, {}}; }
    static SidebarDestination people() { return {Kind::people, {}}; }
    static SidebarDestination companies() { return {Kind::companies, {}}; }
    static SidebarDestination archive() { return {Kind::archive, {}}; }
    static SidebarDestination folder(const QUuid& id) { return {Kind::folder, id}; }

    bool operator==(const SidebarDestination& other) const
    {
        // Two home destinations are equal even if one carries a leftover folderID; two folder
        // destinations also need the same identifier.
        return kind == other.kind && (kind != Kind::folder || folderID == other.folderID);
    }
};

inline size_t qHash(const SidebarDestination& d, size_t seed = 0)
{
    seed = qHashMulti(seed, static_cast<int>(d.kind));
    // Must leave folderID out exactly where operator== does, or equal keys could hash differently
    // and lookups would miss them.
    return d.kind == SidebarDestination::Kind::folder ? qHash(d.folderID, seed) : seed;
}

Q_DECLARE_METATYPE(SidebarDestination)
