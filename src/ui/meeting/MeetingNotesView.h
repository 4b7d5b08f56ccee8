#pragma once
// The notes tab of the meeting detail screen: the user's own notes, kept apart
// from the generated summary. The text under edit belongs to the screen (it
// outlives a tab switch); storing it is the action the screen hands in.
#include "MeetingDetailContext.h"

#include <functional>

class DetailCardEdit;
class QPushButton;

class MeetingNotesView : public MeetingPartView {
    Q_OBJECT
public:
    MeetingNotesView(MeetingEditTexts& texts, const Meeting& meeting, std::function<void()> onSave,
                     QWidget* parent = nullptr);

    // Takes the meeting's stored notes as the text the edit is compared with.
    void setMeeting(const Meeting& meeting) override;

    // The card's least height: a line of text inside its insets. It takes all the
    // page's height left below the header (it grows with the window), and asks for
    // no more: a taller card would push a short meeting's page past a small window
    // (900x600, the playback bar pinned below) and make it scroll where the other
    // tabs do not. Only a page too short for even this much scrolls.
    static constexpr int shortestCard = 44;

private:
    void showNotes();
    void refresh();

    MeetingEditTexts& m_texts;
    QString m_originalNotes;
    std::function<void()> m_onSave;
    bool m_settingEditor = false;
    DetailCardEdit* m_editor;
    QPushButton* m_saveButton;
};
