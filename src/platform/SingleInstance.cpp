#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcessEnvironment>

// org.freedesktop.Application, as desktop launchers call it.
class SingleInstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit SingleInstanceAdaptor(SingleInstance* owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {
    }

public slots:
    void Activate(const QVariantMap& platformData)
    {
        // Wayland lets a window take the focus only with the launcher's token.
        const QString token = platformData.value(QStringLiteral("activation-token")).toString();
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        // Let the caller have its answer before windows are built.
        QMetaObject::invokeMethod(m_owner, &SingleInstance::activated, Qt::QueuedConnection);
    }
    void Open(const QStringList& uris, const QVariantMap& platformData)
    {
        Q_UNUSED(uris);
        Activate(platformData);
    }
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData)
    {
        // No named actions are offered; an unknown one is refused by doing nothing.
        Q_UNUSED(name);
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
    }

private:
    SingleInstance* m_owner;
};

SingleInstance::SingleInstance(QString serviceName, QObject* parent)
    : QObject(parent)
    , m_service(std::move(serviceName))
{
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(m_service);
    }
}

SingleInstance::Role SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Role::primary;
    new SingleInstanceAdaptor(this);
    // The object first, so a launch that sees the name can always reach it.
    bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    const auto reply = bus.interface()->registerService(m_service, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Role::primary;
    }
    bus.unregisterObject(objectPath);
    if (!reply.isValid())
        return Role::primary; // the bus refused to answer: run rather than not at all

    QVariantMap platformData;
    const auto env = QProcessEnvironment::systemEnvironment();
    // Launchers hand a focus token to the process they start; pass it on.
    for (const char* key : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QString value = env.value(QString::fromLatin1(key));
        if (!value.isEmpty())
            platformData.insert(key == QByteArray("XDG_ACTIVATION_TOKEN") ? QStringLiteral("activation-token")
                                                                           : QStringLiteral("desktop-startup-id"),
                                value);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, objectPath, QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    call << platformData;
    const QDBusMessage answer = bus.call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // No answer in 5 s: the instance is stopped or hung, and the user would otherwise
        // be left without a window and without a word. Any other error is a refusal.
        if (const auto pid = bus.interface()->servicePid(m_service); pid.isValid())
            m_ownerPid = pid.value();
        const QDBusError::ErrorType error = QDBusError(answer).type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout)
            return Role::unresponsive;
        m_refusal = answer.errorMessage();
        return Role::unanswered;
    }
    return Role::handedOver;
}

#include "SingleInstance.moc"
