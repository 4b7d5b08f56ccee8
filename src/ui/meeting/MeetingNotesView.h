#pragma once
// The notes tab of the meeting detail screen: the user's own notes, kept apart
// from the generated summary. The text under edit belongs to the screen (it
// outlives a tab switch); storing it is the action the screen hands in.
#include "MeetingDetailContext.h"

#include <functional>

class DetailCardEdit;
class QPushButton;
class QScrollArea;

class MeetingNotesView : public MeetingPartView {
    Q_OBJECT
public:
    MeetingNotesView(MeetingEditTexts& texts, const Meeting& meeting, std::function<void()> onSave,
                     QWidget* parent = nullptr);

    // Takes the meeting's stored notes as the text the edit is compared with.
    void setMeeting(const Meeting& meeting) override;

    // The card's height where the page has no room for more: it then scrolls its own text.
    static constexpr int shortestCard = 180;
    static constexpr int cardHeight = 330;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitCard();

    void showNotes();
    void refresh();

    MeetingEditTexts& m_texts;
    QString m_originalNotes;
    std::function<void()> m_onSave;
    bool m_settingEditor = false;
    DetailCardEdit* m_editor;
    QScrollArea* m_page = nullptr;
    QPushButton* m_saveButton;
};
