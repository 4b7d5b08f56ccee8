#pragma once
// Hosts a tab view as the detail screen does: in a scrolling column 690 wide,
// and breaks a meeting's file so that the next save of it fails.
#include "ViewFixture.h"
#include "store/LocalLibraryStore.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>

struct MeetingTabHost {
    QScrollArea area;

    explicit MeetingTabHost(QWidget* view, QSize size = QSize(690, 720))
    {
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setProperty("merivaneRole", QStringLiteral("canvas"));
        area.viewport()->setProperty("merivaneRole", QStringLiteral("canvas"));
        area.setWidget(view);
        area.resize(size);
        area.show();
    }
};

namespace ViewTest {
// The meeting's file is replaced by a folder: the store can no longer write it.
inline bool breakMeetingFile(const ViewLibrary& library, const Meeting& meeting)
{
    const QString file = library.data.path() + QLatin1Char('/') + LocalLibraryStore::libraryFolderName +
                         QLatin1Char('/') + LocalLibraryStore::meetingsFolderName + QLatin1Char('/') +
                         meeting.directoryName + QStringLiteral("/meeting.json");
    return QFile::remove(file) && QDir().mkpath(file);
}
} // namespace ViewTest
