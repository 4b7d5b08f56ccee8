/*
 * Turns start at login on and off by writing or deleting one desktop entry file, and reads that
 * file back to tell the current state. Nothing is cached, so a change made in the desktop's
 * settings shows at the next query. The entry's text is built in two layers: the executable is
 * quoted for the command line, then the result is escaped as a value of the file.
 */
#include "XdgAutostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace {
const QString entryName = QStringLiteral("merivane.desktop");
} // namespace

XdgAutostart::XdgAutostart(QString configFolder, QString executable)
    : m_configFolder(std::move(configFolder))
    , m_executable(std::move(executable))
{
}

XdgAutostart XdgAutostart::forThisProgram()
{
    return XdgAutostart(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                        QCoreApplication::applicationFilePath());
}

QString XdgAutostart::entryPath() const
{
    return m_configFolder + QStringLiteral("/autostart/") + entryName;
}

// For example, /opt/a$b becomes "/opt/a\$b" with its double quotes, while /opt/100% becomes
// /opt/100%% without any, as the percent sign is not in the reserved set.
QString XdgAutostart::quoteExecArgument(const QString& argument)
{
    // Reserved characters make quoting necessary; inside quotes ", `, $ and \ take a
    // backslash. "%" is a field code unless doubled.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = argument;
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const bool needsQuotes = arg.isEmpty() || std::any_of(arg.begin(), arg.end(), [](QChar c) { return reserved.contains(c); });
    if (!needsQuotes)
        return arg;
    QString quoted;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString XdgAutostart::entryText() const
{
    // The value of a key is itself a string with escapes: every backslash of the
    // quoted command is written twice.
    QString exec = quoteExecArgument(m_executable);
    // Backslashes go first: after the newline step, this would also double the backslash of the \n
    // just written. The quoted "/opt/a\$b" ends up as "/opt/a\\$b" in the file.
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    exec.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // One arg call fills both markers in a single pass, so a %2 within the path is not taken for a
    // marker.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Merivane\n"
                          "Comment=Memoria privada de tus reuniones\n"
                          "Exec=%1 %2\n"
                          "Icon=cl.varnel.Merivane\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec, atLoginArgument);
}

// A file that is missing or cannot be opened counts as off. One that opens counts as on unless a
// key in its [Desktop Entry] group says otherwise; other groups are passed over.
bool XdgAutostart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry) {
            // Either key turns the entry off: the standard one and the one desktop
            // settings write when the user switches a login item off.
            const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
            const QString value = line.section(QLatin1Char('='), 1).trimmed();
            if ((key == QLatin1String("Hidden") && value == QLatin1String("true"))
                || (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
                return false;
        }
    }
    return true;
}

Expected<void, QString> XdgAutostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        // An entry that is already gone counts as success.
        if (QFile::exists(path) && !QFile::remove(path))
            return unexpected(QStringLiteral("no se pudo eliminar «%1»").arg(path));
        return {};
    }
    if (isEnabled())
        return {};
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return unexpected(QStringLiteral("no se pudo crear la carpeta «%1»").arg(QFileInfo(path).absolutePath()));
    // QSaveFile replaces the entry only on commit, so a failed write leaves the old one whole. A
    // hidden entry is replaced outright, which drops the key that turned it off.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return unexpected(QStringLiteral("no se pudo escribir «%1»: %2").arg(path, file.errorString()));
    const QByteArray bytes = entryText().toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return unexpected(QStringLiteral("no se pudo escribir «%1»: %2").arg(path, file.errorString()));
    return {};
}
