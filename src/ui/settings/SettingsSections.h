#pragma once
// The six sections of the settings window. Each shows the model's state as it
// is now and changes it only through the settings binding or a model operation.
#include "SettingsRows.h"

class QLineEdit;

class GeneralSettingsForm : public SettingsForm {
    Q_OBJECT
public:
    explicit GeneralSettingsForm(AppModel& model, QWidget* parent = nullptr);
    // The call applications offered, as (name, setting key), in order.
    static const std::vector<std::pair<QString, QString>>& callApps();

protected:
    void refresh() override;

private:
    QFormLayout* m_detection = nullptr;
    std::vector<QWidget*> m_callAppRows;
};

class RecordingSettingsForm : public SettingsForm {
    Q_OBJECT
public:
    explicit RecordingSettingsForm(AppModel& model, QWidget* parent = nullptr);
    PermissionRow* microphoneRow() const { return m_microphone; }
    PermissionRow* systemAudioRow() const { return m_systemAudio; }
    PermissionRow* speechRow() const { return m_speech; }

protected:
    void refresh() override;
    void showEvent(QShowEvent* event) override;

private:
    PermissionRow* m_microphone = nullptr;
    PermissionRow* m_systemAudio = nullptr;
    PermissionRow* m_speech = nullptr;
    QWidget* m_message = nullptr;
    QLabel* m_messageText = nullptr;
    QLabel* m_speechModelNote = nullptr; // what to do when the language has no model
};

class IntelligenceSettingsForm : public SettingsForm {
    Q_OBJECT
public:
    explicit IntelligenceSettingsForm(AppModel& model, QWidget* parent = nullptr);
    QLineEdit* jargonField() const { return m_jargon; }
    // The stored vocabulary, joined with ", ", in the field.
    void loadJargon();
    // The field's text split at commas, trimmed, empties dropped, stored and persisted.
    void saveJargon();
    static QStringList jargonEntries(const QString& text);

protected:
    void refresh() override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_status = nullptr;
    QLineEdit* m_jargon = nullptr;
};

class CalendarSettingsForm : public SettingsForm {
    Q_OBJECT
public:
    explicit CalendarSettingsForm(AppModel& model, QWidget* parent = nullptr);
    // The text of the desktop calendars' access state.
    static QString authorizationText(int status);
    // The badge of a calendar's provider, and whether it is drawn in the brand blue.
    static QString badgeText(CalendarOption::Provider provider);
    static bool badgeIsBlue(const CalendarOption& option);
    PermissionRow* accessRow() const { return m_access; }

protected:
    void refresh() override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildCalendars();
    QLabel* m_googleStatus = nullptr;
    QPushButton* m_disconnect = nullptr;
    QPushButton* m_connect = nullptr;
    PermissionRow* m_access = nullptr;
    QFormLayout* m_visible = nullptr;
    QWidget* m_visibleGroup = nullptr;
    std::vector<CalendarOption> m_shownOptions;
    QFormLayout* m_recommendation = nullptr;
    QWidget* m_leadRow = nullptr;
    QWidget* m_notifyRow = nullptr;
    QWidget* m_recommendationCaption = nullptr;
};

class IntegrationsSettingsForm : public SettingsForm {
    Q_OBJECT
public:
    explicit IntegrationsSettingsForm(AppModel& model, QWidget* parent = nullptr);
    QLineEdit* keyField() const { return m_key; }
    QLineEdit* baseField() const { return m_base; }
    void setBaseURLText(const QString& text);
    // The page of the service where API keys are made.
    static QUrl developersPage();

protected:
    void refresh() override;

private:
    QFormLayout* m_form = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_server = nullptr;
    QWidget* m_storedButtons = nullptr;
    QPushButton* m_check = nullptr;
    QLineEdit* m_key = nullptr;
    QLineEdit* m_base = nullptr;
    QPushButton* m_connect = nullptr;
};

class PrivacySettingsForm : public SettingsForm {
    Q_OBJECT
public:
    explicit PrivacySettingsForm(AppModel& model, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QLabel* m_path = nullptr;
};
