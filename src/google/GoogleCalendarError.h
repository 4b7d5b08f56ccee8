#pragma once
// The Google client's own errors, and the one failure type of every Google operation.
#include "GoogleOAuthKeychain.h"
#include "LoopbackOAuthServer.h"
#include "records/LocalJSONCoding.h"

#include <QString>
#include <variant>

struct GoogleCalendarError {
    enum class Kind {
        api, // an HTTP status outside 200..299, with Google's message
        notConfigured,
        notConnected,
        authorizationCancelled,
        invalidAuthorizationResponse,
        stateMismatch,
        invalidResponse,
    };
    Kind kind = Kind::invalidResponse;
    int status = 0;  // api only
    QString message; // api only

    static GoogleCalendarError api(int status, QString message) { return {Kind::api, status, std::move(message)}; }
    static GoogleCalendarError of(Kind kind) { return {kind, 0, {}}; }

    QString description() const;
    bool operator==(const GoogleCalendarError&) const = default;
};

// The request never got an HTTP answer (no network, refused, timed out, TLS).
struct GoogleTransportError {
    int code = 0;    // QNetworkReply::NetworkError
    QString message; // the system's text

    QString description() const { return message; }
    bool operator==(const GoogleTransportError&) const = default;
};

// Whatever a Google operation fails with, passed on unchanged from where it arose.
class GoogleFailure {
public:
    using Value = std::variant<GoogleCalendarError, GoogleOAuthKeychainError, LoopbackOAuthError,
                               GoogleTransportError, JsonError>;

    GoogleFailure() = default;
    template <typename E>
        requires std::is_constructible_v<Value, E> && (!std::is_same_v<std::decay_t<E>, GoogleFailure>)
    GoogleFailure(E error) : m_value(std::move(error)) {}

    template <typename E>
    const E* as() const { return std::get_if<E>(&m_value); }
    bool is(GoogleCalendarError::Kind kind) const
    {
        const auto* e = as<GoogleCalendarError>();
        return e && e->kind == kind;
    }

    const Value& value() const { return m_value; }
    QString description() const; // the text shown to the user

private:
    Value m_value;
};
