#pragma once
// What the library window shows for the library, a folder, the favourites and the
// archive: the destination's meetings as a list with a filter box, or, while the
// model's selected meeting is one of the listed meetings, that meeting's detail
// screen in the list's place. The view keeps only the filter text; the meetings,
// the destination and the selection come from the model's signals.
#include "MeetingListModel.h"
#include "records/Meeting.h"
#include "search/MeetingListFilter.h"

#include <QWidget>
#include <memory>
#include <vector>

class AppModel;
class MeetingDetailView;
class MeetingRowDelegate;
class PageListView;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;
class SymbolEmptyStateView;

// The texts of the list page for the model's current destination.
struct MeetingBrowserTexts {
    QString title;
    QString emptyTitle;
    QString emptyDescription;
    QString emptySymbol;

    static MeetingBrowserTexts forModel(const AppModel& model);
};

class MeetingBrowserView : public QWidget {
    Q_OBJECT
public:
    explicit MeetingBrowserView(AppModel& model, QWidget* parent = nullptr);
    ~MeetingBrowserView() override;

    QString searchText() const;
    void setSearchText(const QString& text);

    // The meetings listed now, in the model's order.
    std::vector<QUuid> filteredMeetingIDs() const;
    // Whether the list still waits for the meetings matching the search text: a
    // text with white space is looked for in many transcripts away from the
    // interface thread, the rows of the last answer staying until it is known.
    bool isFiltering() const { return m_pendingFilter != 0; }
    // Whether the rows at the top of the list answer the text typed, though more may follow.
    bool showsFirstRows() const { return m_pendingFilter == 0 || m_firstRowsShown == m_pendingFilter; }
    bool isShowingDetail() const;
    MeetingDetailView* detailView() const { return m_detail; }

    QWidget* listPage() const { return m_listPage; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    PageListView* listView() const { return m_list; }
    MeetingListModel* listModel() const { return m_rows; }
    SymbolEmptyStateView* emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;

    // The context menu of a listed row, its items acting on that row's meeting.
    QMenu* makeContextMenu(int row, QWidget* parent);

private:
    void reloadMeetings();
    void applyFilter();
    void showMatches(const QString& needle, std::vector<bool> match, MeetingListFilter::PhraseStarts starts = {});
    void showFirstMatches(size_t decided, const std::vector<bool>& match);
    void followSelection();
    void updateTexts();
    void showCount(int shown);
    void dismissDetail();
    // Gives the list the keyboard, on the row of `meetingID` where it is listed.
    void focusList(const QUuid& meetingID);

    AppModel& m_model;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_listPage = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QStackedWidget* m_body = nullptr;
    SymbolEmptyStateView* m_empty = nullptr;
    PageListView* m_list = nullptr;
    MeetingListModel* m_rows = nullptr;
    MeetingRowDelegate* m_delegate = nullptr;
    MeetingDetailView* m_detail = nullptr;

    // The destination's meetings as the model last published them, their rows, and
    // the last needle with the meetings it matched (a longer needle looks only there).
    std::shared_ptr<const std::vector<Meeting>> m_visible;
    std::shared_ptr<const std::vector<MeetingListModel::Row>> m_visibleRows;
    QString m_lastNeedle;
    std::vector<bool> m_lastMatch;
    // Where a needle with white space was found in each listed meeting.
    std::shared_ptr<const MeetingListFilter::PhraseStarts> m_lastStarts;
    std::vector<QUuid> m_filtered;
    quint64 m_filterGeneration = 0; // of the last filter asked for
    quint64 m_pendingFilter = 0;    // the generation being looked for away from this thread, or 0
    quint64 m_firstRowsShown = 0;   // the generation whose first rows are shown
};
