#pragma once
// The sales tab's reading of the conversation: the playbook menu, the analyse
// button, and the stored analysis (momentum, playbook criteria and fields, the
// five kinds of findings with their quotes, next step, missing information,
// coaching) or its empty state.
#include "records/Meeting.h"

#include <QColor>
#include <QWidget>
#include <optional>

class AppModel;
class MeetingPlayback;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace SalesAnalysisLook {
QColor momentumColor(DealMomentum momentum);
QString statusSymbol(PlaybookCriterionStatus status);
QColor statusColor(PlaybookCriterionStatus status);
} // namespace SalesAnalysisLook

// The playbook's criteria and extracted fields of a stored analysis.
class PlaybookAnalysisSection : public QWidget {
    Q_OBJECT
public:
    PlaybookAnalysisSection(const SalesAnalysis& analysis, MeetingPlayback& player, QWidget* parent = nullptr);
};

class SalesAnalysisSection : public QWidget {
    Q_OBJECT
public:
    SalesAnalysisSection(AppModel& model, const Meeting& meeting, QWidget* parent = nullptr);

    void setMeeting(const Meeting& meeting);

    QToolButton* playbookButton() const { return m_playbookButton; }
    QMenu* playbookMenu() const { return m_menu; }
    QPushButton* analyzeButton() const { return m_analyzeButton; }
    // The result or the empty state, whichever shows.
    QWidget* body() const { return m_body; }
    // How many times the result has been built (it is rebuilt only when the analysis changes).
    int bodyBuilds() const { return m_bodyBuilds; }

private:
    void rebuildMenu();
    void updateButton();
    void rebuildBody();
    QWidget* result(const SalesAnalysis& analysis);
    QWidget* emptyState();

    AppModel& m_model;
    Meeting m_meeting;
    QToolButton* m_playbookButton = nullptr;
    QMenu* m_menu = nullptr;
    QPushButton* m_analyzeButton = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    int m_bodyBuilds = 0;
};
