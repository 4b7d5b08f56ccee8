#pragma once
// Calendars seeded in the test run's own Evolution Data Server: each one is created
// through the source registry and removed again when the fixture goes. The GLib side
// stays in EdsFixture.cpp (its headers clash with the project's JSON names).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QList>
#include <QString>
#include <QStringList>

class EdsFixture {
public:
    EdsFixture();
    ~EdsFixture();
    EdsFixture(const EdsFixture&) = delete;
    EdsFixture& operator=(const EdsFixture&) = delete;

    bool ok() const { return m_registry != nullptr; }
    QString error() const { return m_error; }

    // A unique identifier, so runs sharing the service never meet each other's calendars.
    static QString uniqueUid(const QString& stem);

    // Every process that serves calendars on this bus (the registry, the calendar
    // factory), for a test that stops them.
    static QList<qint64> servicePids()
    {
        QList<qint64> out;
        auto* bus = QDBusConnection::sessionBus().interface();
        for (const QString& name : bus->registeredServiceNames().value())
            if (name.startsWith(QStringLiteral("org.gnome.evolution.dataserver.")))
                if (const auto pid = bus->servicePid(name); pid.isValid() && !out.contains(pid.value()))
                    out << pid.value();
        return out;
    }

    // Creates an enabled event calendar. `icsFile`, when given, is the file a "local"
    // calendar keeps its events in. Returns false with error() set on failure.
    bool addCalendar(const QString& uid, const QString& name, const QString& backend, const QString& color = {},
                     const QString& icsFile = {}, const QString& parent = QStringLiteral("local-stub"));

private:
    void* m_registry = nullptr; // ESourceRegistry
    QStringList m_created;
    QString m_error;
};
