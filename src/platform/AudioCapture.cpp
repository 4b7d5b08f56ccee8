#include "AudioCapture.h"

#include <chrono>

QString AudioCaptureError::description() const
{
    switch (kind) {
    case Kind::serverUnavailable:
        return QStringLiteral("No se pudo conectar con el servidor de sonido.");
    case Kind::deviceUnavailable:
        return QStringLiteral("No se encontró el dispositivo de audio.");
    case Kind::streamFailed:
        break;
    }
    return QStringLiteral("La captura de audio falló.");
}

double captureClockNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
