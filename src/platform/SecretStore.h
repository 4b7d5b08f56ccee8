#pragma once
// Generic-password items of the desktop's secret store, found by a service and an
// account. Services (Google tokens, Citavo credentials) take this interface so their
// own tests can run against any store; LibsecretStore is the real backend.
#include "base/Expected.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>

// The store refused or could not complete the call (no service, a locked collection
// that stayed locked, a D-Bus error). Callers turn it into their own user-facing text.
struct SecretStoreError {
    // The code of a call the service did not answer in time (stopped, or waiting on an
    // unlock prompt nobody answers): the call may still complete later.
    static constexpr int noAnswer = -1000;
    // The same for every item: what callers show for a noAnswer code.
    static QString noAnswerDescription()
    {
        return QStringLiteral("El llavero del sistema no respondió a tiempo: puede estar detenido o esperando que lo desbloquees. Merivane vuelve a leerlo cuando responda.");
    }

    int code = 0;   // the backend's status code, shown to the user inside the callers' texts
    QString detail; // the backend's message, for diagnostics only; never holds secret data

    bool operator==(const SecretStoreError&) const = default;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's data, or no value when no such item exists.
    virtual Expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service,
                                                                        const QString& account) = 0;

    // Replaces the data of an existing item, whose label stays as it was, or creates the
    // item with the label when none exists. There is never more than one item per pair.
    virtual Expected<void, SecretStoreError> store(const QString& service, const QString& account,
                                                   const QByteArray& data, const QString& label) = 0;

    // Removes the item; removing a missing item succeeds.
    virtual Expected<void, SecretStoreError> remove(const QString& service, const QString& account) = 0;

    // The same calls answered later, so that the thread that asks never waits for the
    // service. A store whose calls never wait needs only the blocking form.
    virtual QCoro::Task<Expected<std::optional<QByteArray>, SecretStoreError>> readLater(QString service, QString account)
    {
        co_return read(service, account);
    }
    virtual QCoro::Task<Expected<void, SecretStoreError>> storeLater(QString service, QString account, QByteArray data,
                                                                     QString label)
    {
        co_return store(service, account, data, label);
    }
    virtual QCoro::Task<Expected<void, SecretStoreError>> removeLater(QString service, QString account)
    {
        co_return remove(service, account);
    }

    // Runs on the thread that made the store when the service answers again after a call that
    // ended with noAnswer, so that what could not be read then can be read now.
    virtual void setAnsweringAgainHandler(std::function<void()> handler) { (void)handler; }
};
