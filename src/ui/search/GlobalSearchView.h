#pragma once
// The global search palette: one field bound to the model's search text, and
// under it the prompt, the no-results view or the model's hits. Choosing a hit
// navigates the library window and closes the palette. The query lives in the
// model, so it outlasts the palette; only the "esc" button empties it.
#include "search/LocalSearchEngine.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

class AppModel;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

// The hits in the engine's order.
class SearchHitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, SubtitleRole, IDRole };

    explicit SearchHitListModel(QObject* parent = nullptr);

    void setHits(std::vector<LocalSearchResult> hits);
    const std::vector<LocalSearchResult>& hits() const { return m_hits; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The symbol naming a kind of hit.
    static QString symbol(LocalSearchResult::Kind kind);

private:
    std::vector<LocalSearchResult> m_hits;
};

// Draws one hit: the kind tile, the title on one line, the subtitle wrapped
// under it and the return mark.
class SearchHitDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SearchHitDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont titleFont();
    static QFont subtitleFont();
};

class GlobalSearchView : public QDialog {
    Q_OBJECT
public:
    // `reading`: no hit yet while the library is still being read (no answer either way).
    enum class Content { prompt, noResults, reading, hits };

    explicit GlobalSearchView(AppModel& model, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QAbstractButton* escButton() const { return m_esc; }
    QListView* hitList() const { return m_list; }
    SearchHitListModel* hitModel() const { return m_hits; }
    Content content() const;
    // The title of the no-results view (it names the query as typed).
    QString noResultsTitle() const;
    // The line under the hits saying that the library is still being read (hidden once read).
    QLabel* readingNote() const { return m_readingNote; }
    QLabel* readingText() const { return m_readingText; }

    // Turns a chosen hit into a navigation of the library window, then closes.
    void activate(const LocalSearchResult& hit);
    // The hit Enter opens: the current row of the list (the first after each search).
    std::optional<LocalSearchResult> chosenHit() const;

    // Reads the query and the hits again now; model changes other than the
    // query's call it on the next loop turn.
    void refresh();

    static QString noResultsText(const QString& query);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stepHit(int step);
    void scheduleRefresh();
    void restyle();
    void dismiss();

    AppModel& m_model;
    QLineEdit* m_field;
    QAbstractButton* m_esc;
    QLabel* m_searchSymbol;
    QStackedWidget* m_body;
    QWidget* m_prompt;
    QLabel* m_promptSymbol;
    QWidget* m_noResults;
    QLabel* m_noResultsSymbol;
    QLabel* m_noResultsTitle;
    QWidget* m_reading;
    QLabel* m_readingSymbol;
    QLabel* m_readingText;
    QLabel* m_readingNote;
    QListView* m_list;
    SearchHitListModel* m_hits;
    bool m_refreshPending = false;
    std::optional<bool> m_styledDark;
};
