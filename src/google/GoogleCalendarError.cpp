/*
 * Turns failures into the Spanish text shown to the user: a Google Calendar error by its kind, a
 * GoogleFailure by asking whichever alternative it holds.
 */
#include "GoogleCalendarError.h"

QString GoogleCalendarError::description() const
{
    switch (kind) {
    case Kind::api:
        // The message is appended after arg() has run, so a "%1" inside Google's own text stays as
        // it is.
        return QStringLiteral("Google Calendar respondió con error %1: ").arg(status) + message;
    case Kind::notConfigured:
        return QStringLiteral("Google OAuth aún no tiene un Client ID configurado en este equipo.");
    case Kind::notConnected:
        return QStringLiteral("Google Calendar OAuth no está conectado.");
    case Kind::authorizationCancelled:
        return QStringLiteral("Se canceló la autorización de Google Calendar.");
    case Kind::invalidAuthorizationResponse:
        return QStringLiteral("Google no devolvió un código de autorización válido.");
    case Kind::stateMismatch:
        return QStringLiteral("La respuesta de Google no coincidió con esta solicitud. Inténtalo nuevamente.");
    case Kind::invalidResponse:
        return QStringLiteral("Google Calendar devolvió una respuesta inesperada.");
    }
    return {};
}

QString GoogleFailure::description() const
{
    // Compiles only while every alternative of Value offers description().
    return std::visit([](const auto& e) { return e.description(); }, m_value);
}
