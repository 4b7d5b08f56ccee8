#pragma once
// Where the library window was and what it showed, kept between openings and
// launches in a small file of the application's own (the XDG config folder), not
// in the library: it belongs to this computer's screen, not to the meetings.
#include "SidebarDestination.h"

#include <QRect>
#include <QString>
#include <QUuid>
#include <optional>

struct LibraryWindowMemory {
    std::optional<QRect> geometry; // the window's normal geometry, without the frame
    bool maximized = false;
    std::optional<SidebarDestination> destination;
    std::optional<QUuid> meetingID; // the meeting the window showed, with its tab
    QString meetingTab;

    bool operator==(const LibraryWindowMemory&) const = default;
};

namespace WindowMemory {
// Nothing remembered when the file is missing or holds something else; a damaged
// value is left out on its own.
LibraryWindowMemory read(const QString& path);
// False when it could not be written (the window then reopens as it starts).
bool write(const QString& path, const LibraryWindowMemory& memory);
} // namespace WindowMemory
