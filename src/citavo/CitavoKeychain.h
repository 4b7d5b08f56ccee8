#pragma once
// Keeps one set of Citavo credentials as a generic-password item of the
// desktop's secret store. The key is read back only to authorise requests.
#include "platform/SecretStore.h"
#include "records/CitavoModels.h"

#include <memory>
#include <optional>

class CitavoKeychainError {
public:
    enum class Kind { security, invalidData };

    CitavoKeychainError() = default; // for Expected<void, ...>; always replaced by one of the two below

    static CitavoKeychainError security(int status) { return CitavoKeychainError(Kind::security, status); }
    static CitavoKeychainError invalidData() { return CitavoKeychainError(Kind::invalidData, 0); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString description() const; // speaks of saving whichever operation failed

    bool operator==(const CitavoKeychainError&) const = default;

private:
    CitavoKeychainError(Kind kind, int status) : m_kind(kind), m_status(status) {}
    Kind m_kind = Kind::security;
    int m_status = 0;
};

class CitavoKeychain {
public:
    static constexpr const char* service = "com.merivane.citavo";
    static constexpr const char* account = "api-credentials";
    static QString label(); // "Merivane · Citavo"

    CitavoKeychain(); // the desktop's Secret Service
    explicit CitavoKeychain(std::shared_ptr<SecretStore> store) : m_store(std::move(store)) {}

    // No value when nothing is stored; invalidData when the item does not read as credentials.
    Expected<std::optional<CitavoCredentials>, CitavoKeychainError> load() const;
    // Replaces the one item, or creates it.
    Expected<void, CitavoKeychainError> store(const CitavoCredentials& credentials) const;
    // Removing when nothing is stored succeeds.
    Expected<void, CitavoKeychainError> remove() const;
    // The same answered later: the interface thread asks through these, and never
    // waits for a keyring that does not answer.
    QCoro::Task<Expected<std::optional<CitavoCredentials>, CitavoKeychainError>> loadLater() const;
    QCoro::Task<Expected<void, CitavoKeychainError>> storeLater(CitavoCredentials credentials) const;
    QCoro::Task<Expected<void, CitavoKeychainError>> removeLater() const;

private:
    std::shared_ptr<SecretStore> m_store;
};
