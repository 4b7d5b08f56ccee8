#pragma once
// The screen of one meeting: the navigation bar (back, favourite, actions), the
// editable header and metadata, the banners, the tab bar and the chosen tab's
// view, and the playback bar below when the meeting names a track file. The
// browser builds one screen per selected meeting and hands it every new value of
// that meeting; the screen keeps only the chosen tab and the texts under edit.
#include "MeetingDetailContext.h"
#include "records/Meeting.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppModel;
class BookingChooser;
class MeetingDetailBanners;
class MeetingDetailHeader;
class QAbstractButton;
class QButtonGroup;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class MeetingDetailView : public QWidget {
    Q_OBJECT
public:
    MeetingDetailView(AppModel& model, const Meeting& meeting, QWidget* parent = nullptr);
    ~MeetingDetailView() override;

    const Meeting& meeting() const { return m_meeting; }
    QUuid meetingID() const { return m_meeting.id; }
    // Each value the model publishes for this meeting.
    void setMeeting(const Meeting& meeting);

    MeetingDetailTab selectedTab() const { return m_tab; }
    void selectTab(MeetingDetailTab tab);
    MeetingPartView* tabView() const { return m_tabView; }
    QAbstractButton* tabButton(MeetingDetailTab tab) const;

    MeetingEditTexts& texts() { return *m_texts; }
    MeetingDetailHeader* header() const { return m_header; }
    MeetingDetailBanners* banners() const { return m_banners; }
    // The playback bar, present only while the meeting names a track file.
    QWidget* audioBar() const { return m_audioBar; }
    QAbstractButton* backButton() const { return m_back; }
    QAbstractButton* favoriteButton() const { return m_favorite; }
    QToolButton* actionsButton() const { return m_actions; }
    QMenu* actionsMenu() const { return m_actionsMenu; }
    // The booking chooser while it is open.
    BookingChooser* bookingChooser() const;

    // The screen goes away: a changed title is saved, the tags always, and notes
    // that differ from the stored ones. Once.
    void leave();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeNavigation();
    void fitGaps();
    QWidget* makeTabBar();
    void updateNavigation();
    void followAudioBar();
    void followChooser();

    AppModel& m_model;
    Meeting m_meeting;
    MeetingDetailTab m_tab = MeetingDetailTab::summary;
    MeetingEditTexts* m_texts = nullptr;
    std::unique_ptr<MeetingEditSeeds> m_seeds;
    bool m_left = false;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_outer = nullptr;
    QAbstractButton* m_back = nullptr;
    QAbstractButton* m_favorite = nullptr;
    QToolButton* m_actions = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QAction* m_archiveAction = nullptr;
    MeetingDetailHeader* m_header = nullptr;
    MeetingDetailBanners* m_banners = nullptr;
    QButtonGroup* m_tabButtons = nullptr;
    MeetingPartView* m_tabView = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_audioBar = nullptr;
    QPointer<BookingChooser> m_chooser;
};
