/*
 * Words capture errors in Spanish by their kind alone, once for a general failure and once for a
 * running stream that broke off, and reads the clock that capture times are measured on.
 */
#include "AudioCapture.h"

#include <chrono>

QString AudioCaptureError::description() const
{
    switch (kind) {
    case Kind::serverUnavailable:
        return QStringLiteral("No se pudo conectar con el servidor de sonido.");
    case Kind::serverNotResponding:
        return QStringLiteral("El servidor de sonido no responde.");
    case Kind::deviceUnavailable:
        return QStringLiteral("No se encontró el dispositivo de audio.");
    case Kind::deviceChanged:
        return QStringLiteral("Cambió el dispositivo de audio.");
    // Serves streamFailed, which breaks out of the switch, and a value outside the enum.
    case Kind::streamFailed:
        break;
    }
    return QStringLiteral("La captura de audio falló.");
}

QString AudioCaptureError::lossDescription() const
{
    switch (kind) {
    case Kind::serverUnavailable:
        return QStringLiteral("Se perdió la conexión con el servidor de sonido.");
    case Kind::serverNotResponding:
        return QStringLiteral("El servidor de sonido dejó de responder.");
    case Kind::deviceUnavailable:
        return QStringLiteral("El dispositivo de audio dejó de estar disponible.");
    case Kind::deviceChanged:
        return QStringLiteral("Cambió el dispositivo de audio.");
    case Kind::streamFailed:
        break;
    }
    return QStringLiteral("La captura de audio se interrumpió.");
}

double captureClockNow()
{
    using namespace std::chrono;
    // The steady clock never steps back when the system time is changed; its starting point is
    // arbitrary, so only differences between readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
