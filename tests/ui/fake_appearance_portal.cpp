// A stand-in for the desktop's settings portal on a session bus: it owns
// org.freedesktop.portal.Desktop and answers the colour-scheme preference. Each
// line on its standard input (0 none, 1 dark, 2 light) changes the preference and
// is published as the portal publishes it. Prints "ready" once the name is taken,
// and "answered" for each question it answers.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");
} // namespace

class Portal : public QObject {
    Q_OBJECT
public:
    uint scheme = 0;
};

class PortalSettings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit PortalSettings(Portal* portal) : QDBusAbstractAdaptor(portal), m_portal(portal) {}

public slots:
    // The value comes wrapped in one more variant, as the portal's Read answers.
    QDBusVariant Read(const QString& readGroup, const QString& readKey)
    {
        // Told, so that a test sees which questions reached the portal.
        std::printf("answered\n");
        std::fflush(stdout);
        const QVariant value = readGroup == group && readKey == key ? QVariant(m_portal->scheme) : QVariant(QString());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

private:
    Portal* m_portal;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Portal portal;
    if (argc > 1)
        portal.scheme = QByteArray(argv[1]).toUInt();
    new PortalSettings(&portal);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(path, &portal, QDBusConnection::ExportAdaptors)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "could not take org.freedesktop.portal.Desktop\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[32] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        portal.scheme = QByteArray(line, int(n)).trimmed().toUInt();
        QDBusMessage changed = QDBusMessage::createSignal(path, settingsInterface, QStringLiteral("SettingChanged"));
        changed << group << key << QVariant::fromValue(QDBusVariant(portal.scheme));
        bus.send(changed);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_appearance_portal.moc"
