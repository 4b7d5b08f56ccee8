#pragma once
// The library window: the sidebar, and the current destination's view under the
// top bar with the ask bar at its foot. It also presents the model's window-wide
// state: the global search, the new-folder sheet, the error alert, the notice
// toast and the theme. It opens where it was last closed, on what it showed.
#include <QMainWindow>
#include <QPointer>
#include <QUuid>
#include <optional>

class AppModel;
class FloatingAskBar;
class NewFolderSheet;
class NoticeToast;
class QDialog;
class QMessageBox;
class QPushButton;
class QTimer;
class Sidebar;
class ThemeController;
class WorkspaceTopBar;

class LibraryWindow : public QMainWindow {
    Q_OBJECT
public:
    LibraryWindow(AppModel& model, ThemeController& theme, QWidget* parent = nullptr);
    ~LibraryWindow() override;

    Sidebar* sidebar() const { return m_sidebar; }
    WorkspaceTopBar* topBar() const { return m_topBar; }
    // Hidden while the chat is shown.
    FloatingAskBar* askBar() const { return m_askBar; }
    QWidget* destinationView() const { return m_destinationView; }
    NoticeToast* noticeToast() const { return m_toast; }
    // The presented sheets and alert, or none.
    QDialog* searchSheet() const;
    NewFolderSheet* newFolderSheet() const;
    QMessageBox* errorAlert() const;
    QPushButton* openSettingsButton() const;
    QPushButton* okButton() const;

    // While another window of ours shows the notice (the one the user acted in), this
    // one's toast stays away.
    void setNoticeElsewhere(bool elsewhere);

    bool isCreatingFolder() const { return m_isCreatingFolder; }
    void setCreatingFolder(bool creating);
    QString folderName() const { return m_folderName; }

signals:
    // The window accepted its closing; it deletes itself once the event loop lets it.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDestination();
    // The chat the user just chose takes the keyboard in its composer.
    void focusChosenChat();
    void layoutDetail();
    void fitToScreen();
    void followTheme();
    void followSearch();
    void followError();
    void followNotice();
    void createFolder();
    void cancelFolder();
    // The place, size and meeting tab of the last opening or launch come back;
    // what the window shows is told to the model as it changes.
    void restorePlacement();
    void keepFrameOnScreen();
    void restoreMeetingTab();
    void remember();

    AppModel& m_model;
    ThemeController& m_theme;
    Sidebar* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    QWidget* m_destinationView = nullptr;
    WorkspaceTopBar* m_topBar = nullptr;
    FloatingAskBar* m_askBar = nullptr;
    NoticeToast* m_toast = nullptr;

    bool m_watchingScreen = false;
    int m_frameChecksLeft = 0; // a restored place is checked once the frame is known
    std::optional<std::pair<QUuid, QString>> m_tabToRestore;
    QTimer* m_rememberLater = nullptr;
    bool m_isCreatingFolder = false;
    bool m_noticeElsewhere = false;
    QString m_folderName;
    QPointer<NewFolderSheet> m_folderSheet;
    QPointer<QDialog> m_searchSheet;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<QPushButton> m_openSettingsButton;
    QPointer<QPushButton> m_okButton;
};
