#pragma once
// What the meeting detail screen shares with the pieces it hosts: the tabs, the
// texts under edit that outlive a tab switch, and the base every hosted piece
// derives from to receive each new value of its meeting.
#include "records/Meeting.h"

#include <QObject>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class AppModel;

enum class MeetingDetailTab { summary, sales, notes, transcript, tasks, followUp, audio };

namespace MeetingDetailTabs {
constexpr std::array<MeetingDetailTab, 7> all = {MeetingDetailTab::summary, MeetingDetailTab::sales,
                                                 MeetingDetailTab::notes,   MeetingDetailTab::transcript,
                                                 MeetingDetailTab::tasks,   MeetingDetailTab::followUp,
                                                 MeetingDetailTab::audio};
QString rawValue(MeetingDetailTab tab);
// Exactly the seven raw values, case-sensitively; nothing for any other text.
std::optional<MeetingDetailTab> fromRawValue(const QString& raw);
QString title(MeetingDetailTab tab);
QString symbol(MeetingDetailTab tab);
} // namespace MeetingDetailTabs

// The three texts the detail screen keeps under edit: the title and tags of its
// header and the notes of its notes tab. Each setter emits only on a change.
class MeetingEditTexts : public QObject {
    Q_OBJECT
public:
    explicit MeetingEditTexts(const Meeting& meeting, QObject* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& notes() const { return m_notes; }
    const QString& tagsText() const { return m_tagsText; }
    void setTitle(const QString& value);
    void setNotes(const QString& value);
    void setTagsText(const QString& value);

    // The tags as the field shows them: joined with ", ".
    static QString joinedTags(const QStringList& tags);

signals:
    void titleChanged();
    void notesChanged();
    void tagsTextChanged();

private:
    QString m_title;
    QString m_notes;
    QString m_tagsText;
};

// Which of the three edit texts are clean: unchanged since they were last seeded
// from the stored meeting or submitted by the screen. A new stored value replaces
// only a clean text, so what the user typed and has not saved survives any other
// edit of the meeting.
class MeetingEditSeeds {
public:
    explicit MeetingEditSeeds(const MeetingEditTexts& texts);

    // The text as it is now counts as submitted.
    void markTitle(const QString& text) { m_title = text; }
    void markTags(const QString& text) { m_tags = text; }
    void markNotes(const QString& text) { m_notes = text; }

    // Brings the clean texts to the stored meeting's values.
    void reseed(MeetingEditTexts& texts, const Meeting& stored);

private:
    QString m_title;
    QString m_notes;
    QString m_tags;
};

// A piece of the detail screen built for one meeting (a tab's view, the header,
// a banner). The screen hands it every new value of that meeting the model
// publishes; other model state it observes through the model's own signals.
class MeetingPartView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setMeeting(const Meeting& meeting) = 0;
};

// A tab's view that keeps a draft of its own: what the user changed and did not
// save is saved when the view leaves the screen (another tab, the screen closed
// or replaced, the window closed), once per stay on screen. A minimised window
// has not left. A subclass calls leave() from its destructor as well.
class DraftPartView : public MeetingPartView {
    Q_OBJECT
public:
    using MeetingPartView::MeetingPartView;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void leave();
    // Saves the draft when it differs from what is stored.
    virtual void saveOnLeaving() = 0;

private:
    bool m_leavePending = true;
};

// The view of one tab, new each time the tab is chosen, with the starting values
// of that tab (empty searches, drafts from the stored meeting, not editing).
MeetingPartView* makeMeetingTabView(MeetingDetailTab tab, AppModel& model, const Meeting& meeting,
                                    MeetingEditTexts& texts, QWidget* parent);

// The playback bar pinned below the detail screen's scroll area, over the model's
// one audio player.
QWidget* makeMeetingAudioBar(AppModel& model, QWidget* parent);
