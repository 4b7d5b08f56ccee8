/*
 * Carries out desktop requests through Qt, an installed settings program and the file manager's
 * D-Bus interface. No request depends on an earlier one: what the system offers is looked up at
 * the time of the call. Where failure or cancelling is reported, it comes back as false, an empty
 * list or no value. Both file dialogs block until the user answers and begin in the same folder,
 * and opening settings runs the command that settingsCommand puts together.
 */
#include "LinuxDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QProcess>
#include <QStandardPaths>

namespace {
QWidget* dialogParent()
{
    // Null when none of the application's windows is active; the dialog then opens without a
    // parent.
    return QApplication::activeWindow();
}
} // namespace

bool LinuxDesktop::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QStringList LinuxDesktop::settingsCommand(SettingsPane pane)
{
    struct Candidate {
        const char* program;
        const char* privacy;
        const char* sound;
        const char* accounts;
    };
    // GNOME's and KDE's settings programs, by the panel names they accept.
    static const Candidate candidates[] = {
        {"gnome-control-center", "privacy", "sound", "online-accounts"},
        {"systemsettings", "kcm_microphone", "kcm_pulseaudio", "kcm_kaccounts"},
        {"systemsettings5", "kcm_pulseaudio", "kcm_pulseaudio", "kcm_kaccounts"},
    };
    // The first installed program wins, so table order is the preference. With only systemsettings
    // in /usr/bin, the sound pane gives {"/usr/bin/systemsettings", "kcm_pulseaudio"}.
    for (const Candidate& c : candidates) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(c.program));
        if (program.isEmpty())
            continue;
        const char* panel = pane == SettingsPane::privacy ? c.privacy : pane == SettingsPane::sound ? c.sound : c.accounts;
        return {program, QString::fromLatin1(panel)};
    }
    return {};
}

bool LinuxDesktop::openSystemSettings(SettingsPane pane)
{
    const QStringList command = settingsCommand(pane);
    if (command.isEmpty())
        return false;
    // The first entry is the program, the rest its arguments. Detached, it outlives this
    // application.
    return QProcess::startDetached(command.first(), command.mid(1));
}

void LinuxDesktop::setClipboardText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

std::optional<QString> LinuxDesktop::chooseSaveFile(const QString& title, const QString& suggestedName,
                                                    const QString& filter)
{
    const QString start = chooserStartFolder() + QLatin1Char('/') + suggestedName;
    const QString path = QFileDialog::getSaveFileName(dialogParent(), title, start, filter);
    // An empty path means the user cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> LinuxDesktop::chooseOpenFile(const QString& title, const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(dialogParent(), title, chooserStartFolder(), filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString LinuxDesktop::chooserStartFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation may name a folder that does not exist, hence the check on disk.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

bool LinuxDesktop::installQtTranslations(QCoreApplication& app)
{
    // The interface is Spanish whatever the session's language, so Qt's texts are too.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Its parent would otherwise keep the unused translator until the application ends.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool LinuxDesktop::revealFile(const QString& path)
{
    // The file manager's own interface selects the file; without it, open the folder.
    static const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* registry = bus.interface();
    // Without a session bus there is no registry. A service not yet running also counts if the bus
    // can start it on demand.
    const bool available = registry
        && (registry->isServiceRegistered(service).value()
            || registry->activatableServiceNames().value().contains(service));
    if (available) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
        // send does not wait for a reply: true means the message was queued, not that a window
        // appeared.
        if (bus.send(call))
            return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
