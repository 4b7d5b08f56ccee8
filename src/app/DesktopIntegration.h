#pragma once
#include <QString>
#include <QUrl>
#include <optional>

// What the model asks of the desktop session.
class DesktopIntegration {
public:
    enum class SettingsPane { privacy, sound, onlineAccounts };
    virtual ~DesktopIntegration() = default;
    // False when nothing could open it.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool openSystemSettings(SettingsPane pane) = 0;
    // Replaces the clipboard's contents with one plain text.
    virtual void setClipboardText(const QString& text) = 0;
    // A path chosen by the user, or none when the dialog was cancelled.
    virtual std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                                  const QString& filter) = 0;
    virtual std::optional<QString> chooseOpenFile(const QString& title, const QString& filter) = 0;
    // Shows the file selected in the file manager; false when nothing could show it.
    virtual bool revealFile(const QString& path) = 0;
};
