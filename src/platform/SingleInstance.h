#pragma once
// One running instance per user session. The first launch takes the
// application's name on the session bus and serves org.freedesktop.Application;
// a later launch (menu, terminal, autostart) finds the name taken, asks the
// running instance to activate, and exits; when that instance does not answer,
// the launch says so instead of leaving the user without a window.
#include <QObject>
#include <QString>
#include <QVariantMap>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process runs the application
        handedOver, // another instance runs and was asked to show itself
        unanswered,  // another process holds the name but refused the request
        unresponsive // another process holds the name but did not answer in time (stopped or hung)
    };

    static inline const QString applicationId = QStringLiteral("cl.varnel.Merivane");
    static inline const QString objectPath = QStringLiteral("/cl/varnel/Merivane");

    // `serviceName` replaces the application id (tests run several on one bus).
    explicit SingleInstance(QString serviceName = applicationId, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or hands over to its owner. Without a session bus this
    // process runs on its own (primary): nothing can be checked.
    Role claim();
    bool isRegistered() const { return m_registered; }
    // Why the running instance refused, after claim() answered `unanswered`.
    QString refusal() const { return m_refusal; }
    // The process holding the name, after claim() answered `unanswered` or `unresponsive`; 0 when unknown.
    quint32 ownerPid() const { return m_ownerPid; }

signals:
    // Another launch asked this instance to show itself.
    void activated();

private:
    friend class SingleInstanceAdaptor;
    QString m_service;
    bool m_registered = false;
    QString m_refusal;
    quint32 m_ownerPid = 0;
};
