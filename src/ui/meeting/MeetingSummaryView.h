#pragma once
// The summary tab of the meeting detail screen: the enhanced notes with what
// made them, an in-place editor for their Markdown, the decisions, and, while a
// meeting has no notes yet, the way to process it. Only the edit state is kept
// here; every change goes through the model. A changed draft still under edit is
// saved when the tab goes away.
#include "MeetingDetailContext.h"

#include <QPointer>
#include <optional>

class AppModel;
class DetailCardEdit;
class MarkdownBlock;
class QLabel;
class QPushButton;
class QVBoxLayout;

class MeetingSummaryView : public DraftPartView {
    Q_OBJECT
public:
    MeetingSummaryView(AppModel& model, const Meeting& meeting, QWidget* parent = nullptr);
    ~MeetingSummaryView() override;

    void setMeeting(const Meeting& meeting) override;

    bool isEditing() const { return m_isEditing; }
    const QString& draft() const { return m_draft; }

protected:
    void changeEvent(QEvent* event) override;
    void saveOnLeaving() override;

private:
    static QString storedMarkdown(const Meeting& meeting);
    void setDraft(const QString& text);
    void toggleEditing();
    void saveDraft();
    void rebuildDecisions();
    void restyle();
    void refresh();

    AppModel& m_model;
    // The model for the save on leaving, which may come after the model is gone.
    QPointer<AppModel> m_leavingModel;
    Meeting m_meeting;
    bool m_isEditing = false;
    QString m_draft;
    bool m_settingEditor = false;
    std::optional<bool> m_styledDark;

    QLabel* m_caption;
    QPushButton* m_editButton;
    QPushButton* m_regenerateButton;
    QWidget* m_editorArea;
    DetailCardEdit* m_editor;
    QPushButton* m_saveButton;
    MarkdownBlock* m_block;
    QWidget* m_divider;
    QWidget* m_decisions;
    QLabel* m_decisionsIcon;
    QVBoxLayout* m_decisionRows;
    QStringList m_shownDecisions;
    QWidget* m_pending;
    QLabel* m_pendingIcon;
    QLabel* m_pendingDescription;
    QWidget* m_processRow;
    QPushButton* m_processButton;
};
