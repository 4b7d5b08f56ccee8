#pragma once
// Notices when a known video-call application comes into use and reports its
// display name, at most once per application every 15 minutes. It looks only
// at which applications are in use; it never records or reads audio.
#include "ActiveApplicationMonitor.h"
#include "records/Timestamp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

class CallDetectionService : public QObject {
    Q_OBJECT
public:
    struct SupportedApp {
        QString bundleID;    // the key the settings use to mute an application
        QString displayName;
        QStringList linuxIdentifiers; // program, application name, Flatpak id or window class
    };

    static constexpr double cooldown = 900; // seconds
    static const QList<SupportedApp>& supportedApps();
    // The key of the supported application that carries one of these names (any letter case).
    static std::optional<QString> bundleIDFor(const QStringList& identifiers);

    // The monitors are started only while detection runs.
    explicit CallDetectionService(QList<ActiveApplicationMonitor*> monitors, QObject* parent = nullptr);
    ~CallDetectionService() override;

    // `mutedBundleIDs` is asked at every detection, so a change of the setting counts at once.
    // Replaces any running observation.
    void start(std::function<QSet<QString>()> mutedBundleIDs, std::function<void(const QString&)> onDetected);
    void stop();
    bool isObserving() const { return !m_observations.isEmpty(); }

private:
    void detect(const QStringList& identifiers, const std::function<QSet<QString>()>& mutedBundleIDs,
                const std::function<void(const QString&)>& onDetected);

    QList<QPointer<ActiveApplicationMonitor>> m_monitors;
    QList<QMetaObject::Connection> m_observations;
    QHash<QString, Timestamp> m_lastNotificationByBundleID;
};
