/*
 * Turns a LibraryWindowMemory into an INI file and back. Destinations travel as text, through
 * destinationText() when writing and destinationFrom() when reading, which share the kinds table.
 * Reading judges values one by one, so a bad geometry does not cost the destination; writing
 * clears the old contents first, so a field that is unset now leaves no earlier value behind.
 */
#include "WindowMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <array>

namespace {

// These names are stored in the file: after renaming one, files already saved lose that
// destination. A new Kind needs an entry here and a larger array size; without one,
// destinationText() gives an empty text, which reads back as no destination.
constexpr std::array<std::pair<SidebarDestination::Kind, const char*>, 12> kinds = {{
    {SidebarDestination::Kind::home, "home"},         {SidebarDestination::Kind::today, "today"},
    {SidebarDestination::Kind::meetings, "meetings"}, {SidebarDestination::Kind::favorites, "favorites"},
    {SidebarDestination::Kind::tasks, "tasks"},       {SidebarDestination::Kind::chat, "chat"},
    {SidebarDestination::Kind::templates, "templates"}, {SidebarDestination::Kind::playbooks, "playbooks"},
    {SidebarDestination::Kind::people, "people"},     {SidebarDestination::Kind::companies, "companies"},
    {SidebarDestination::Kind::archive, "archive"},   {SidebarDestination::Kind::folder, "folder"},
}};

QString destinationText(const SidebarDestination& d)
{
    for (const auto& [kind, name] : kinds)
        if (kind == d.kind)
            return d.kind == SidebarDestination::Kind::folder
                ? QStringLiteral("folder:") + d.folderID.toString(QUuid::WithoutBraces)
                : QString::fromLatin1(name);
    return {};
}

std::optional<SidebarDestination> destinationFrom(const QString& text)
{
    if (text.startsWith(QLatin1String("folder:"))) {
        // 7 is the length of "folder:". Text after it that is no identifier parses to a null QUuid
        // and gives no destination.
        const QUuid id = QUuid::fromString(QStringView(text).mid(7));
        return id.isNull() ? std::nullopt : std::optional(SidebarDestination::folder(id));
    }
    // The bare word "folder" is refused, since it does not say which folder.
    for (const auto& [kind, name] : kinds)
        if (kind != SidebarDestination::Kind::folder && text == QLatin1String(name))
            return SidebarDestination{kind, {}};
    return std::nullopt;
}

constexpr int largest = 100000; // pixels: anything beyond is no window's geometry

} // namespace

LibraryWindowMemory WindowMemory::read(const QString& path)
{
    LibraryWindowMemory memory;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return memory;
    const QSettings file(path, QSettings::IniFormat);
    const QRect geometry = file.value(QStringLiteral("window/geometry")).toRect();
    // A missing key gives an empty rectangle, which isValid() rejects. x and y may be negative on
    // a screen left of or above the main one, so their size is compared without the sign.
    if (geometry.isValid() && geometry.width() < largest && geometry.height() < largest && qAbs(geometry.x()) < largest
        && qAbs(geometry.y()) < largest)
        memory.geometry = geometry;
    memory.maximized = file.value(QStringLiteral("window/maximized")).toBool();
    memory.destination = destinationFrom(file.value(QStringLiteral("window/destination")).toString());
    const QUuid meeting = QUuid::fromString(file.value(QStringLiteral("window/meeting")).toString());
    // The tab means something only with its meeting, so it is read, as it is written, only when
    // there is one.
    if (!meeting.isNull()) {
        memory.meetingID = meeting;
        memory.meetingTab = file.value(QStringLiteral("window/meetingTab")).toString();
    }
    return memory;
}

bool WindowMemory::write(const QString& path, const LibraryWindowMemory& memory)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSettings file(path, QSettings::IniFormat);
    file.clear();
    if (memory.geometry)
        file.setValue(QStringLiteral("window/geometry"), *memory.geometry);
    file.setValue(QStringLiteral("window/maximized"), memory.maximized);
    if (memory.destination)
        file.setValue(QStringLiteral("window/destination"), destinationText(*memory.destination));
    if (memory.meetingID) {
        file.setValue(QStringLiteral("window/meeting"), memory.meetingID->toString(QUuid::WithoutBraces));
        file.setValue(QStringLiteral("window/meetingTab"), memory.meetingTab);
    }
    // setValue() changes only the copy in memory; sync() writes it out now, so that status() can
    // tell whether that worked.
    file.sync();
    return file.status() == QSettings::NoError;
}
