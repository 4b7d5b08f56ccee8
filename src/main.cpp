// Merivane: one instance per session, living in the tray (where the desktop has
// one) with its library window; the model opens the user's library.
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "app/ApplicationDelegate.h"
#include "kit/Icons.h"
#include "platform/SingleInstance.h"
#include "platform/XdgAutostart.h"
#include "shell/ApplicationShell.h"
#include "shell/LinuxDesktop.h"
#include "store/LocalLibraryStore.h"
#include "text/AppLocale.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppLocale::apply();
    QApplication::setApplicationName(QStringLiteral("Merivane"));
    QApplication::setOrganizationDomain(QStringLiteral("varnel.cl"));
    QApplication::setDesktopFileName(SingleInstance::applicationId);
    // Closing the library window leaves the application in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // Before any message box, so that its buttons are Spanish too.
    LinuxDesktop::installQtTranslations(app);

    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::primary:
        break;
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::unanswered:
        qCritical().noquote() << QStringLiteral("Merivane ya está abierto, pero no respondió: %1").arg(instance.refusal());
        return 1;
    case SingleInstance::Role::unresponsive: {
        const QString text = QStringLiteral("Merivane ya está abierto (proceso %1), pero no responde. Ciérralo y vuelve "
                                            "a abrir Merivane.")
                                 .arg(instance.ownerPid());
        qCritical().noquote() << text;
        // Launched from a menu nobody reads standard error: say it on the screen too.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QMessageBox::critical(nullptr, QStringLiteral("Merivane no responde"), text);
        return 1;
    }
    }

    QApplication::setWindowIcon(Icons::applicationIcon());

    // The delegate exists before the model: notification answers that arrive
    // in between wait for it.
    ApplicationDelegate delegate;
    const QString libraryFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QLatin1Char('/') + LocalLibraryStore::libraryFolderName;
    AppServices services = makeLinuxServices(libraryFolder, std::make_unique<LinuxDesktop>());
    services.windowMemoryFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Merivane/window.ini");
    delegate.applicationDidFinishLaunching(*services.notificationCenter);

    // The window comes up at once; the meetings fill it in as they are read.
    AppModel model(std::move(services), std::nullopt, nullptr, AppModel::DefaultLibrary::open,
                   AppModel::MeetingLoad::inBackground);
    ApplicationShell shell(app, model, delegate);
    QObject::connect(&instance, &SingleInstance::activated, &shell, &ApplicationShell::showLibrary);
    shell.start(app.arguments().contains(XdgAutostart::atLoginArgument) ? ApplicationShell::Launch::atLogin
                                                                         : ApplicationShell::Launch::byUser);
    return app.exec();
}
