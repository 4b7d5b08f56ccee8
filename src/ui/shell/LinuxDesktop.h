#pragma once
// The desktop session as the model sees it: links, the settings program, the
// clipboard, file dialogs and the file manager.
#include "app/DesktopIntegration.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

class LinuxDesktop final : public DesktopIntegration {
public:
    bool openUrl(const QUrl& url) override;
    bool openSystemSettings(SettingsPane pane) override;
    void setClipboardText(const QString& text) override;
    std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                          const QString& filter) override;
    std::optional<QString> chooseOpenFile(const QString& title, const QString& filter) override;
    bool revealFile(const QString& path) override;

    // The settings program and arguments that show a pane, found on this system; empty when none.
    static QStringList settingsCommand(SettingsPane pane);
    // Where the file choosers open: the user's documents folder, or the home folder
    // when there is none; never the folder the program was started from.
    static QString chooserStartFolder();
    // Installs Qt's own Spanish texts (the standard dialogs' buttons and labels) on
    // the application; false when the translation files are not installed.
    static bool installQtTranslations(QCoreApplication& app);
};
