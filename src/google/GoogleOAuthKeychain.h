#pragma once
// Where the Google connection keeps its state: the OAuth client identifier in
// "google-oauth-client.json" at the top of the library folder (put there outside the
// application, only read by it), and the user's tokens in one item of the secret store.
#include "base/Expected.h"
#include "platform/SecretStore.h"
#include "records/LocalJSONCoding.h"

#include <QString>
#include <memory>
#include <optional>

struct GoogleOAuthKeychainError {
    enum class Kind {
        security,           // the secret store failed; `code` is its status
        invalidCredentials, // a client identifier without Google's suffix
        unexpectedData,     // an unreadable client file or token item
        fileSystem,         // writing or removing the client file failed; `detail` says why
    };
    Kind kind = Kind::unexpectedData;
    int code = 0;
    QString detail;

    static GoogleOAuthKeychainError security(int code) { return {Kind::security, code, {}}; }
    static GoogleOAuthKeychainError invalidCredentials() { return {Kind::invalidCredentials, 0, {}}; }
    static GoogleOAuthKeychainError unexpectedData() { return {Kind::unexpectedData, 0, {}}; }
    static GoogleOAuthKeychainError fileSystem(QString detail) { return {Kind::fileSystem, 0, std::move(detail)}; }

    QString description() const;
    bool operator==(const GoogleOAuthKeychainError&) const = default;
};

// The installed application's OAuth client. Google's desktop clients also need their
// client secret at the token endpoint; the file may carry it as "clientSecret".
struct GoogleOAuthClientCredentials {
    QString clientID;
    std::optional<QString> clientSecret;

    QJsonObject toJson() const;
    static GoogleOAuthClientCredentials fromJson(const JsonReader& r);
    bool operator==(const GoogleOAuthClientCredentials&) const = default;
};

struct GoogleOAuthTokens {
    QString accessToken;
    std::optional<QString> refreshToken; // without it the account counts as not connected
    Timestamp expiresAt;                 // stored as seconds since 2001-01-01
    std::optional<QString> scope;
    QString tokenType;

    QJsonObject toJson() const;
    static GoogleOAuthTokens fromJson(const JsonReader& r);
    bool operator==(const GoogleOAuthTokens&) const = default;
};

class GoogleOAuthKeychain {
public:
    static const QString service;       // "cl.varnel.tessaro.google-oauth"
    static const QString tokenAccount;  // "calendar-tokens"
    static const QString tokenLabel;    // "Merivane Google Calendar"
    static const QString clientFileName; // "google-oauth-client.json"

    // The client file lives in `configurationDirectory`, or in the library folder when
    // none is given. Nothing is read or written here.
    explicit GoogleOAuthKeychain(std::shared_ptr<SecretStore> store,
                                 std::optional<QString> configurationDirectory = std::nullopt);

    // The library folder: the user's data folder followed by "Merivane"; empty when the
    // system names no data folder.
    static QString defaultDirectory();

    const QString& configurationPath() const { return m_configurationPath; }

    // No value when the client file does not exist.
    Expected<std::optional<GoogleOAuthClientCredentials>, GoogleOAuthKeychainError> loadClientCredentials() const;
    // Trims and checks the identifier, then writes the file (600) in its folder (700 when created).
    Expected<void, GoogleOAuthKeychainError> storeClientCredentials(const GoogleOAuthClientCredentials& credentials) const;

    // No value when no token item exists.
    Expected<std::optional<GoogleOAuthTokens>, GoogleOAuthKeychainError> loadTokens() const;
    Expected<void, GoogleOAuthKeychainError> storeTokens(const GoogleOAuthTokens& tokens) const;
    Expected<void, GoogleOAuthKeychainError> deleteTokens() const;
    // The same answered later: the interface thread asks through these, and never
    // waits for a keyring that does not answer.
    QCoro::Task<Expected<std::optional<GoogleOAuthTokens>, GoogleOAuthKeychainError>> loadTokensLater() const;
    QCoro::Task<Expected<void, GoogleOAuthKeychainError>> storeTokensLater(GoogleOAuthTokens tokens) const;
    QCoro::Task<Expected<void, GoogleOAuthKeychainError>> deleteTokensLater() const;
    // The token item, then the client file.
    Expected<void, GoogleOAuthKeychainError> deleteAll() const;

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_configurationPath;
};
