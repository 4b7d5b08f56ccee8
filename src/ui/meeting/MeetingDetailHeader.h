#pragma once
// The top of the meeting detail screen: the editable title with the line of
// status, start and duration, and under it the folder and template menus, the
// tags field and the first participants. Title and tags are saved through the
// model on Return and when the screen goes; folder and template at once.
#include "MeetingDetailContext.h"
#include "kit/GrowingTextEdit.h"

#include <QList>
#include <QTimer>

class AppModel;
class MeetingStatusBadge;
class QLabel;
class QLineEdit;
class QToolButton;

class MeetingDetailHeader : public MeetingPartView {
    Q_OBJECT
public:
    MeetingDetailHeader(AppModel& model, const Meeting& meeting, MeetingEditTexts& texts, MeetingEditSeeds& seeds,
                        QWidget* parent = nullptr);
    void setMeeting(const Meeting& meeting) override;

    // Return in the title: saved as typed, without comparing.
    void submitTitle();
    // The tags text split at commas and stored, always.
    void saveTags();
    // What the screen's going saves: the title only when changed, the tags always.
    void saveOnLeaving();

    // The tags text as the model receives it: split at commas, empty pieces dropped,
    // the others untrimmed.
    static QStringList splitTags(const QString& text);

    QString folderName() const;
    QString templateName() const;
    GrowingTextEdit* titleEditor() const { return m_title; }
    QLineEdit* tagsField() const { return m_tags; }
    QToolButton* folderButton() const { return m_folder; }
    QToolButton* templateButton() const { return m_template; }
    MeetingStatusBadge* statusBadge() const { return m_badge; }
    QLabel* dateLabel() const { return m_date; }
    QLabel* durationLabel() const { return m_duration; }
    QWidget* participantsRow() const { return m_participants; }
    QList<QLabel*> participantChips() const { return m_chips; }
    QLabel* participantOverflow() const { return m_overflow; }

    // Whether the duration of a meeting still running is to be shown again, and in how many ms.
    bool durationTicking() const { return m_durationTick.isActive(); }
    int durationTickMs() const { return m_durationTick.interval(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void storeTagsIfChanged();
    void fillFolderMenu();
    void fillTemplateMenu();
    void updateInfo();
    void updateMenus();
    void updateParticipants();

    AppModel& m_model;
    Meeting m_meeting;
    MeetingEditTexts& m_texts;
    MeetingEditSeeds& m_seeds;
    GrowingTextEdit* m_title = nullptr;
    MeetingStatusBadge* m_badge = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_duration = nullptr;
    QToolButton* m_folder = nullptr;
    QToolButton* m_template = nullptr;
    QLineEdit* m_tags = nullptr;
    QWidget* m_participants = nullptr;
    QList<QLabel*> m_chips;
    QLabel* m_overflow = nullptr;
    class QHBoxLayout* m_participantsLayout = nullptr;
    QString m_durationText;
    // A meeting still running grows: its duration is shown again as each minute
    // passes, while it is seen.
    QTimer m_durationTick;
};
