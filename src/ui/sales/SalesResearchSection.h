#pragma once
// The sales tab's preparation with sources: the person, company and web-site
// fields, the button that asks the model to research them, and the card of the
// meeting's research brief. Links from the brief open only web addresses.
#include "records/Meeting.h"

#include <QWidget>
#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class SalesResearchSection : public QWidget {
    Q_OBJECT
public:
    // The fields start with the given texts; they are the tab's, and later
    // meeting values never overwrite them.
    SalesResearchSection(AppModel& model, const Meeting& meeting, const QString& personName, const QString& companyName,
                         const QString& website, QWidget* parent = nullptr);

    void setMeeting(const Meeting& meeting);

    QString personName() const;
    QString companyName() const;
    QString website() const;

    QLineEdit* personField() const { return m_person; }
    QLineEdit* companyField() const { return m_company; }
    QLineEdit* websiteField() const { return m_website; }
    QPushButton* researchButton() const { return m_button; }
    // The brief's card, or null without a brief.
    QWidget* briefCard() const { return m_card; }

    // The text a source is listed by: its title, else its address's host, else the whole address.
    static QString sourceName(const QString& title, const QString& url);

signals:
    // Any of the three texts changed (typed or set).
    void textsChanged();

private:
    void updateButton();
    void rebuildCard();
    QWidget* factEntry(const ResearchFact& fact, QWidget* parent);
    QWidget* link(const QString& text, const QString& url, bool arrow, QWidget* parent);

    AppModel& m_model;
    QUuid m_meetingID;
    std::optional<MeetingResearchBrief> m_brief;
    QLineEdit* m_person = nullptr;
    QLineEdit* m_company = nullptr;
    QLineEdit* m_website = nullptr;
    QPushButton* m_button = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_card = nullptr;
};
