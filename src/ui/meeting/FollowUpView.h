#pragma once
// The follow-up tab of a meeting: the e-mail draft generated with its notes,
// edited here, saved to the meeting and copied to the clipboard. The program
// never sends it. A draft that differs from the stored one is saved when the
// tab goes away (another tab, the screen closed or replaced).
#include "MeetingDetailContext.h"

#include <QPointer>

class DetailCardEdit;
class EmptyStateView;
class QPushButton;

class FollowUpView : public DraftPartView {
    Q_OBJECT
public:
    static constexpr int editorMinimumHeight = 300;

    // `draft` starts as the stored e-mail, or empty without a summary.
    FollowUpView(AppModel& model, const Meeting& meeting, const QString& draft, QWidget* parent = nullptr);
    ~FollowUpView() override;

    void setMeeting(const Meeting& meeting) override;

    const QString& draft() const { return m_draft; }
    // Whether the meeting as last handed over has a summary, and its e-mail.
    bool hasSummary() const { return m_hasSummary; }
    const QString& storedEmail() const { return m_storedEmail; }

    QPushButton* saveButton() const { return m_save; }
    QPushButton* copyButton() const { return m_copy; }
    // The editor, or none when the tab opened on an empty draft.
    DetailCardEdit* editor() const { return m_editor; }
    EmptyStateView* emptyState() const { return m_empty; }

    // "Guardar" and "Copiar".
    void save();
    void copy();

protected:
    // Saves a draft that differs from the stored e-mail.
    void saveOnLeaving() override;

private:
    void updateButtons();

    QPointer<AppModel> m_model;
    QUuid m_meetingID;
    bool m_hasSummary = false;
    QString m_storedEmail;
    QString m_draft;

    QPushButton* m_save = nullptr;
    QPushButton* m_copy = nullptr;
    DetailCardEdit* m_editor = nullptr;
    EmptyStateView* m_empty = nullptr;
};
