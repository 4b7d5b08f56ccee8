#pragma once
// One call application may come as several builds with keys of their own (the
// Teams clients share one name): the settings' one switch stands for all of them.
#include "CallDetectionService.h"

#include <QSet>
#include <QStringList>

namespace CallAppGroups {
// Every key with the same display name as `bundleID`, that one first.
inline QStringList sameApplication(const QString& bundleID)
{
    QStringList ids{bundleID};
    QString name;
    for (const auto& app : CallDetectionService::supportedApps())
        if (app.bundleID == bundleID)
            name = app.displayName;
    for (const auto& app : CallDetectionService::supportedApps())
        if (!name.isEmpty() && app.displayName == name && app.bundleID != bundleID)
            ids << app.bundleID;
    return ids;
}

inline bool isMuted(const QString& bundleID, const QSet<QString>& mutedBundleIDs)
{
    for (const QString& id : sameApplication(bundleID))
        if (mutedBundleIDs.contains(id))
            return true;
    return false;
}
} // namespace CallAppGroups
