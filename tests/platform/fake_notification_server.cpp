// A notification server for tests: owns org.freedesktop.Notifications on the
// session bus, records every call, and emits ActionInvoked / NotificationClosed
// when a test asks through the control object.
//
//   fake_notification_server [CAPABILITY,...]   (default: actions,body)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <cstdio>

// Slots and signals are exported under the interface name given here, so their names and parameter
// types are the bus contract and renaming one breaks clients.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities;
    QJsonArray calls;
    uint nextId = 1;

public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        // Ids rise by one from 1 with each call, so a test can tell them in advance: the second
        // notification gets 2. replacesId is only recorded and does not change the id returned.
        const uint id = nextId++;
        // The keys are what tests look up in the records, and "method" is the one the helper
        // filters by. Unsigned values are cast because QJsonValue has no unsigned constructor.
        calls.append(QJsonObject{{"method", "Notify"},
                                 {"id", int(id)},
                                 {"appName", appName},
                                 {"replacesId", int(replacesId)},
                                 {"appIcon", appIcon},
                                 {"summary", summary},
                                 {"body", body},
                                 {"actions", QJsonArray::fromStringList(actions)},
                                 {"hintCount", int(hints.size())},
                                 {"desktopEntry", hints.value(QStringLiteral("desktop-entry")).toString()},
                                 {"expireTimeout", expireTimeout}});
        return id;
    }

    void CloseNotification(uint id)
    {
        calls.append(QJsonObject{{"method", "CloseNotification"}, {"id", int(id)}});
        // The signal follows every request, also for an id that Notify never gave out.
        emit NotificationClosed(id, 3);
    }

    // Qt sends the return value first and then the reference parameters, so the client receives
    // four strings in one reply.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

// Kept apart from the server object so test commands do not show up on the notification interface.
// It holds a reference, so the server must outlive it.
class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.merivane.tests.FakeNotificationServer")
public:
    explicit Control(NotificationServer& server) : m_server(server) {}

public slots:
    // The records travel as one JSON string, which avoids a D-Bus type for nested data; the test
    // side parses it again.
    QString Calls() { return QString::fromUtf8(QJsonDocument(m_server.calls).toJson(QJsonDocument::Compact)); }
    // Emitting on the server object sends the signal from its path and interface, where clients
    // listen, and not from /control.
    void EmitActionInvoked(uint id, const QString& actionKey) { emit m_server.ActionInvoked(id, actionKey); }
    void EmitNotificationClosed(uint id, uint reason) { emit m_server.NotificationClosed(id, reason); }
    // Only asks the event loop in main to end, so the slot itself still returns normally.
    void Quit() { QCoreApplication::quit(); }

private:
    NotificationServer& m_server;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    NotificationServer server;
    // "actions,,body" gives two entries because empty parts are skipped, and an empty argument
    // gives a server with no capabilities.
    server.capabilities = argc > 1 ? QString::fromLocal8Bit(argv[1]).split(u',', Qt::SkipEmptyParts)
                                   : QStringList{QStringLiteral("actions"), QStringLiteral("body")};
    Control control(server);
    auto bus = QDBusConnection::sessionBus();
    // Signals are exported for the notification object only; without that flag the ones Control
    // emits would stay inside this process.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)) {
        std::fprintf(stderr, "fake_notification_server: cannot register objects\n");
        return 1;
    }
    // Register the name last, so a client that sees it can use the objects at once.
    if (bus.interface()->registerService(QStringLiteral("org.freedesktop.Notifications"),
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement)
        != QDBusConnectionInterface::ServiceRegistered) {
        // A name already owned ends the program with 1 instead of queueing for it, so two servers
        // never share a test.
        std::fprintf(stderr, "fake_notification_server: the name is taken\n");
        return 1;
    }
    return app.exec();
}

#include "fake_notification_server.moc"
