#pragma once
// SecretStore on the Secret Service (gnome-keyring, KWallet, KeePassXC...) through
// libsecret. Items carry the attributes "service" and "account" under this
// application's own schema, live in the default collection, and are never shared
// with other schemas. Every call blocks until the service answers.
#include "SecretStore.h"

class LibsecretStore final : public SecretStore {
public:
    // The schema name that marks this application's generic-password items.
    static const char* schemaName();

    Expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service,
                                                                const QString& account) override;
    Expected<void, SecretStoreError> store(const QString& service, const QString& account,
                                           const QByteArray& data, const QString& label) override;
    Expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;
};
