#pragma once
// The settings window: a fixed-size window (smaller on a screen that cannot hold it,
// where the forms scroll) with the list of sections at the left
// and the chosen section's header and form at the right. Every change is applied
// and saved the moment it is made; there is no save or cancel step.
#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <optional>

class AppModel;
class ThemeController;
class QLabel;
class QStackedWidget;
class GeneralSettingsForm;
class RecordingSettingsForm;
class IntelligenceSettingsForm;
class CalendarSettingsForm;
class IntegrationsSettingsForm;
class PrivacySettingsForm;
class SettingsForm;

enum class SettingsSection { general, recording, intelligence, calendar, integrations, privacy };

namespace SettingsSections {
constexpr std::array<SettingsSection, 6> all = {SettingsSection::general,     SettingsSection::recording,
                                                SettingsSection::intelligence, SettingsSection::calendar,
                                                SettingsSection::integrations, SettingsSection::privacy};
QString rawValue(SettingsSection section);
std::optional<SettingsSection> fromRawValue(const QString& raw);
QString title(SettingsSection section);
QString symbol(SettingsSection section);
QString subtitle(SettingsSection section);
} // namespace SettingsSections

// One entry of the section column: symbol and title, the chosen one on a faint
// rounded background.
class SettingsSectionButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSectionButton(SettingsSection section, QWidget* parent = nullptr);
    SettingsSection section() const { return m_section; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsSection m_section;
};

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 790;
    static constexpr int contentHeight = 610;
    static constexpr int columnWidth = 174;

    SettingsWindow(AppModel& model, ThemeController& theme, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsSection selectedSection() const { return m_selected; }
    void selectSection(SettingsSection section);
    SettingsSectionButton* sectionButton(SettingsSection section) const;
    QString headerTitle() const;
    QString headerSubtitle() const;
    SettingsForm* currentForm() const;

    GeneralSettingsForm* generalForm() const { return m_general; }
    RecordingSettingsForm* recordingForm() const { return m_recording; }
    IntelligenceSettingsForm* intelligenceForm() const { return m_intelligence; }
    CalendarSettingsForm* calendarForm() const { return m_calendar; }
    IntegrationsSettingsForm* integrationsForm() const { return m_integrations; }
    PrivacySettingsForm* privacyForm() const { return m_privacy; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitToScreen();
    void followTheme();
    void restyle();

    AppModel& m_model;
    ThemeController& m_theme;
    SettingsSection m_selected = SettingsSection::general;
    std::optional<bool> m_styledDark;
    bool m_watchingScreen = false;
    int m_frameChecksLeft = 0; // looks again for a frame that comes without a move or activation
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QStackedWidget* m_stack = nullptr;
    std::array<SettingsSectionButton*, 6> m_buttons{};
    GeneralSettingsForm* m_general = nullptr;
    RecordingSettingsForm* m_recording = nullptr;
    IntelligenceSettingsForm* m_intelligence = nullptr;
    CalendarSettingsForm* m_calendar = nullptr;
    IntegrationsSettingsForm* m_integrations = nullptr;
    PrivacySettingsForm* m_privacy = nullptr;
};
