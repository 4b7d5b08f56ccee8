/*
 * Turns activations seen by the application monitors into at most one report per known call
 * application and cooldown. start() connects to the live monitors; an activation carries a list of
 * names and is queued to the event loop, where detect() maps it to a key, asks for the muted keys,
 * checks the time of the last report and then calls the handler with the display name. The table
 * in supportedApps() serves both the matching and the grouping by display name in CallAppGroups.
 * stop() undoes start() and also runs at destruction.
 */
#include "CallAppGroups.h"
#include "CallDetectionService.h"
#include "clock/Clock.h"

CallDetectionService::CallDetectionService(QList<ActiveApplicationMonitor*> monitors, QObject* parent)
    : QObject(parent)
{
    // Kept as QPointer: the monitors are not owned here, and one that is deleted elsewhere reads
    // as null, which start() and stop() skip.
    for (auto* monitor : monitors)
        m_monitors.append(monitor);
}

CallDetectionService::~CallDetectionService() { stop(); }

const QList<CallDetectionService::SupportedApp>& CallDetectionService::supportedApps()
{
    // Keys as the settings store them; the names are what the sound server and
    // the window system show for each application's Linux builds.
    static const QList<SupportedApp> apps = {
        {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"),
         {QStringLiteral("zoom"), QStringLiteral("ZOOM VoiceEngine"), QStringLiteral("us.zoom.Zoom")}},
        {QStringLiteral("com.microsoft.teams2"), QStringLiteral("Microsoft Teams"),
         {QStringLiteral("teams-for-linux"), QStringLiteral("com.github.IsmaelMartinez.teams_for_linux")}},
        {QStringLiteral("com.microsoft.teams"), QStringLiteral("Microsoft Teams"),
         {QStringLiteral("teams"), QStringLiteral("Microsoft Teams - Preview"), QStringLiteral("com.microsoft.Teams")}},
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"),
         {QStringLiteral("slack"), QStringLiteral("com.slack.Slack")}},
        {QStringLiteral("com.hnc.Discord"), QStringLiteral("Discord"),
         {QStringLiteral("discord"), QStringLiteral("com.discordapp.Discord")}},
        {QStringLiteral("com.webex.meetingmanager"), QStringLiteral("Webex"),
         {QStringLiteral("CiscoCollabHost"), QStringLiteral("webex")}},
    };
    return apps;
}

// Compares whole names, so "teams-for-linux" finds com.microsoft.teams2 and not the entry that
// lists "teams". When the names fit several applications, the first in table order wins.
std::optional<QString> CallDetectionService::bundleIDFor(const QStringList& identifiers)
{
    for (const auto& app : supportedApps())
        for (const auto& name : app.linuxIdentifiers)
            if (identifiers.contains(name, Qt::CaseInsensitive))
                return app.bundleID;
    return std::nullopt;
}

void CallDetectionService::start(std::function<QSet<QString>()> mutedBundleIDs,
                                 std::function<void(const QString&)> onDetected)
{
    // Without this a second start() would leave the old connections in place, and one activation
    // would run detect() twice.
    stop();
    for (const auto& monitor : std::as_const(m_monitors)) {
        if (!monitor)
            continue;
        m_observations.append(connect(
            monitor, &ActiveApplicationMonitor::applicationActivated, this,
            [this, mutedBundleIDs, onDetected](const QStringList& identifiers) {
                // Decide later in the event loop, as the monitors' callers expect nothing back.
                QMetaObject::invokeMethod(
                    this, [this, identifiers, mutedBundleIDs, onDetected] { detect(identifiers, mutedBundleIDs, onDetected); },
                    Qt::QueuedConnection);
            }));
        monitor->start();
    }
}

// The times of the last reports stay, so stopping and starting again does not shorten a running
// cooldown.
void CallDetectionService::stop()
{
    for (const auto& connection : std::as_const(m_observations))
        disconnect(connection);
    m_observations.clear();
    for (const auto& monitor : std::as_const(m_monitors))
        if (monitor)
            monitor->stop();
}

void CallDetectionService::detect(const QStringList& identifiers, const std::function<QSet<QString>()>& mutedBundleIDs,
                                  const std::function<void(const QString&)>& onDetected)
{
    const auto bundleID = bundleIDFor(identifiers);
    if (!bundleID)
        return;
    // Checked ahead of the cooldown: a muted application leaves no stamp, so it can be reported at
    // its first use after being unmuted.
    if (mutedBundleIDs && CallAppGroups::isMuted(*bundleID, mutedBundleIDs()))
        return;
    QString displayName;
    for (const auto& app : supportedApps())
        if (app.bundleID == *bundleID)
            displayName = app.displayName;
    const Timestamp now = Clock::now();
    // With a report at second 0, an activation at second 600 is dropped and leaves the stamp
    // alone; one at second 900 is reported, since 900 < 900 is false.
    const auto last = m_lastNotificationByBundleID.constFind(*bundleID);
    // The stamp is renewed only on a report, so the next report comes 15 minutes
    // after the last one however often the application is used in between.
    if (last != m_lastNotificationByBundleID.cend() && now.secondsSince(*last) < cooldown)
        return;
    m_lastNotificationByBundleID.insert(*bundleID, now);
    if (onDetected)
        onDetected(displayName);
}
