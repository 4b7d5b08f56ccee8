#pragma once
// Starting with the session through an XDG autostart entry:
// <config>/autostart/merivane.desktop. Enabled means the entry exists and is not
// hidden (a user may hide it from the desktop's startup settings).
#include "LaunchAtLoginService.h"

class XdgAutostart final : public LaunchAtLoginService {
public:
    // `configFolder`: the XDG config folder (normally ~/.config); `executable`: the program to start.
    XdgAutostart(QString configFolder, QString executable);
    // Passed by the entry, so a start at login can stay in the tray.
    static inline const QString atLoginArgument = QStringLiteral("--autostart");
    static XdgAutostart forThisProgram();

    QString entryPath() const;
    bool isEnabled() const override;
    Expected<void, QString> setEnabled(bool enabled) override;

    // One argument of Exec, quoted as the Desktop Entry rules ask when it needs to be.
    static QString quoteExecArgument(const QString& argument);
    QString entryText() const;

private:
    QString m_configFolder;
    QString m_executable;
};
