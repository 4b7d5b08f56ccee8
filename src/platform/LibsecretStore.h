#pragma once
// SecretStore on the Secret Service (gnome-keyring, KWallet, KeePassXC...) through
// libsecret. Items carry the attributes "service" and "account" under this
// application's own schema, live in the default collection, and are never shared
// with other schemas.
//
// The service can stop answering (a stopped daemon, an unlock prompt nobody
// answers) and libsecret waits for it without end, so the calls run in order on a
// thread of the store's own: the *Later forms answer on the calling thread's loop,
// which never waits, the blocking forms wait for their answer. Either gives up
// after answerWait. A call given up on goes on there: until the service answers
// again, other calls fail at once with SecretStoreError::noAnswer, and then the
// answering-again handler runs. What such a
// read found (an unlock prompt answered late) is kept a moment for the next read of
// the same item, so that reading again does not ask the user again.
#include "SecretStore.h"

#include <chrono>
#include <memory>

class QObject;
typedef struct _GCancellable GCancellable;

class LibsecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds defaultAnswerWait{2000};

    explicit LibsecretStore(std::chrono::milliseconds answerWait = defaultAnswerWait);
    ~LibsecretStore() override;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    // The schema name that marks this application's generic-password items.
    static const char* schemaName();

    Expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service,
                                                                const QString& account) override;
    Expected<void, SecretStoreError> store(const QString& service, const QString& account,
                                           const QByteArray& data, const QString& label) override;
    Expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;
    QCoro::Task<Expected<std::optional<QByteArray>, SecretStoreError>> readLater(QString service, QString account) override;
    QCoro::Task<Expected<void, SecretStoreError>> storeLater(QString service, QString account, QByteArray data,
                                                             QString label) override;
    QCoro::Task<Expected<void, SecretStoreError>> removeLater(QString service, QString account) override;
    void setAnsweringAgainHandler(std::function<void()> handler) override;

    struct Worker; // shared with its thread, which may outlive the store

private:
    template <typename T>
    Expected<T, SecretStoreError> call(const QString& key, std::function<Expected<T, SecretStoreError>(GCancellable*)> work);
    template <typename T>
    QCoro::Task<Expected<T, SecretStoreError>> callLater(QString key, std::function<Expected<T, SecretStoreError>(GCancellable*)> work);

    std::unique_ptr<QObject> m_context; // where the handler runs: the thread that made the store
    std::shared_ptr<Worker> m_worker;
    std::chrono::milliseconds m_answerWait;
};
