/*
 * Builds the user's text for a store failure, in two ways. fileSystem() and refusedFile() compose
 * the whole sentence when the error is made and keep it as the detail. The other kinds keep just
 * their parts, which description() puts into a sentence when asked.
 */
#include "StoreError.h"

#include <QDir>

namespace {
// Native separators are for display only: the error's subject keeps the path as it was given.
QString quoted(const QString& path) { return QStringLiteral("«") + QDir::toNativeSeparators(path) + QStringLiteral("»"); }
} // namespace

// The action leads straight into the quoted path: "No se pudo leer", "/a/b" and "Permission
// denied" give "No se pudo leer «/a/b»: Permission denied".
StoreError StoreError::fileSystem(const QString& action, const QString& path, const QString& reason)
{
    QString text = action + QLatin1Char(' ') + quoted(path);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    return {Kind::fileSystem, path, text};
}

StoreError StoreError::refusedFile(const QString& action, const QString& path, const QString& reason)
{
    // Only the kind differs from fileSystem(), so callers can tell a refusal from a failed
    // operation although both read alike.
    StoreError error = fileSystem(action, path, reason);
    error.m_kind = Kind::refusedFile;
    return error;
}

QString StoreError::description() const
{
    switch (m_kind) {
    case Kind::invalidFileName:
        return QStringLiteral("El nombre de archivo no es válido: ") + m_subject;
    case Kind::applicationSupportUnavailable:
        return QStringLiteral("No se pudo encontrar la carpeta Application Support.");
    case Kind::fileSystem:
    // Already a full sentence. A default-constructed error also lands here, with an empty text.
    case Kind::refusedFile:
        return m_detail;
    case Kind::unreadableFile:
        return QStringLiteral("No se pudo leer ") + quoted(m_subject) + QStringLiteral(": ") + m_detail;
    case Kind::unencodable:
        return QStringLiteral("No se pudo preparar ") + quoted(m_subject) + QStringLiteral(" para guardarlo: ") + m_detail;
    case Kind::unreadableFileKept:
        return QStringLiteral("No se guardaron los cambios en ") + quoted(m_subject)
            + QStringLiteral(": el archivo actual no se pudo leer y se conserva sin cambios para no perder su contenido. "
                             "Corrígelo o muévelo a otra carpeta y vuelve a abrir Merivane.");
    case Kind::folderOfAnotherMeeting:
        return QStringLiteral("No se guardó la reunión: la carpeta ") + quoted(m_subject)
            + QStringLiteral(" pertenece a otra reunión y se conserva sin cambios.");
    case Kind::libraryMissing:
        return QStringLiteral("La biblioteca ya no está en ") + quoted(m_subject)
            + QStringLiteral("; puede que otro programa la haya movido o borrado. No se guardará nada hasta que vuelva a esa carpeta.");
    case Kind::meetingMissing:
        return QStringLiteral("Esta reunión ya no está en la biblioteca; puede que otro programa la haya movido o borrado.");
    case Kind::unreadableTranscript:
        return QStringLiteral("No se guardó la reunión: su transcripción no se pudo leer. Los archivos de ") + quoted(m_subject)
            + QStringLiteral(" se conservan sin cambios para no perderla; vuelve a abrir Merivane para leerla de nuevo.");
    // The detail is a path here, the folder whose meeting is listed, not a message.
    case Kind::duplicateMeeting:
        return QStringLiteral("La carpeta ") + quoted(m_subject) + QStringLiteral(" es una copia de ") + quoted(m_detail)
            + QStringLiteral(" (la misma reunión): se muestra la de ") + quoted(m_detail)
            + QStringLiteral("; la copia se conserva sin cambios.");
    }
    // Reached only by a value outside the enumerators; each Kind returns above.
    return m_detail;
}
