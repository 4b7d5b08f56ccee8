/*
 * Runs the server program as a child process and drives it over the session bus. A test calls
 * start first; the other calls go to the server's /control object, which returns the recorded
 * calls or emits signals on request. stop asks the program to quit, kills it if it does not, and
 * waits for the bus name to be free; the destructor does the same.
 */
#pragma once
// Starts tests/platform/fake_notification_server for one test and talks to it.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "TestSupport.h"

class FakeNotificationServerProcess {
public:
    // Waits until the server owns the name; capabilities as the program takes them.
    bool start(const QString& capabilities = QStringLiteral("actions,body"))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(FAKE_NOTIFICATION_SERVER), {capabilities});
        if (!m_process.waitForStarted(TestSupport::hangBoundMs))
            return false;
        auto* bus = QDBusConnection::sessionBus().interface();
        // The wait also ends when the process dies, so a server that could not start fails the
        // test at once instead of using up the whole time limit. The state is then checked again
        // to tell the two endings apart.
        if (!QTest::qWaitFor([&] { return bus->isServiceRegistered(name()).value() || m_process.state() == QProcess::NotRunning; },
                             TestSupport::hangBoundMs)
            || m_process.state() == QProcess::NotRunning || !bus->isServiceRegistered(name()).value())
            return false;
        // The unique bus name behind the well-known one, which tells this server apart from a
        // later one under the same name.
        m_owner = bus->serviceOwner(name()).value();
        return true;
    }

    void stop()
    {
        // Makes a second stop harmless, such as the destructor's after an explicit one.
        if (m_process.state() == QProcess::NotRunning)
            return;
        control(QStringLiteral("Quit"), {});
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        // Wait until the bus has forgotten the name, so the next server can take it.
        auto* bus = QDBusConnection::sessionBus().interface();
        // At most 200 rounds of 50 ms, about 10 seconds.
        for (int i = 0; i < 200 && bus->isServiceRegistered(name()).value(); ++i)
            QTest::qWait(50);
    }

    ~FakeNotificationServerProcess() { stop(); }

    static QString name() { return QStringLiteral("org.freedesktop.Notifications"); }
    QString owner() const { return m_owner; }
    qint64 pid() const { return m_process.processId(); }

    QJsonArray calls(const QString& method = {})
    {
        const QDBusMessage reply = control(QStringLiteral("Calls"), {});
        // A failed call has no usable argument, which ends up as an empty array and not as an
        // error.
        const QJsonArray all = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
        if (method.isEmpty())
            return all;
        QJsonArray filtered;
        for (const auto& call : all)
            if (call.toObject().value(QStringLiteral("method")).toString() == method)
                filtered.append(call);
        return filtered;
    }

    void emitActionInvoked(uint id, const QString& key)
    {
        // The id must travel as an unsigned D-Bus integer to match the slot's signature.
        control(QStringLiteral("EmitActionInvoked"), {QVariant::fromValue(id), key});
    }
    void emitNotificationClosed(uint id, uint reason)
    {
        control(QStringLiteral("EmitNotificationClosed"), {QVariant::fromValue(id), QVariant::fromValue(reason)});
    }

private:
    // A blocking call is fine here: the server is another process.
    QDBusMessage control(const QString& method, const QVariantList& args)
    {
        auto message = QDBusMessage::createMethodCall(name(), QStringLiteral("/control"),
                                                      QStringLiteral("org.merivane.tests.FakeNotificationServer"), method);
        message.setArguments(args);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    }

    QProcess m_process;
    QString m_owner;
};
