#pragma once
// The detail screen's sales tab: the strip of a sales action running for this
// meeting, the local memory (earlier meetings with the same person or company,
// found on this computer only), the research section and the playbook analysis.
#include "MeetingDetailContext.h"

#include <vector>

class AppModel;
class QLabel;
class QVBoxLayout;
class SalesAnalysisSection;
class SalesResearchSection;

class SalesIntelligenceView : public MeetingPartView {
    Q_OBJECT
public:
    static constexpr int localHistoryLimit = 5;

    SalesIntelligenceView(AppModel& model, const Meeting& meeting, QWidget* parent = nullptr);

    void setMeeting(const Meeting& meeting) override;

    // The research form's texts, which the tab keeps while it lives.
    QString personName() const;
    QString companyName() const;
    QString website() const;

    // The related meetings listed now, and how many times they were asked of the model.
    const std::vector<Meeting>& localHistory() const { return m_localHistory; }
    int localHistoryQueries() const { return m_localHistoryQueries; }

    QWidget* runningStrip() const { return m_strip; }
    QWidget* localMemorySection() const { return m_memory; }
    SalesResearchSection* researchSection() const { return m_research; }
    SalesAnalysisSection* analysisSection() const { return m_analysis; }

    // The texts the form starts with for a meeting: the brief's person and company
    // when they have any character (spaces count), else the first participant's;
    // the web site only from the brief.
    struct SeedTexts {
        QString personName;
        QString companyName;
        QString website;
    };
    static SeedTexts seedTexts(const Meeting& meeting);

private:
    void updateStrip();
    void refreshLocalHistory();
    void rebuildMemory();

    AppModel& m_model;
    Meeting m_meeting;
    std::vector<Meeting> m_localHistory;
    int m_localHistoryQueries = 0;
    bool m_memoryBuilt = false;
    QWidget* m_strip = nullptr;
    QLabel* m_stripText = nullptr;
    QWidget* m_memory = nullptr;
    QWidget* m_memoryDivider = nullptr;
    QVBoxLayout* m_memoryRows = nullptr;
    std::vector<QWidget*> m_memoryRowWidgets;
    std::vector<QWidget*> m_memoryDividers;
    SalesResearchSection* m_research = nullptr;
    SalesAnalysisSection* m_analysis = nullptr;
};
