#pragma once
// The transcript tab: the meeting's utterances in time order under a live filter
// and a copy button. Rows are painted by a delegate; the text of the clicked row
// becomes a read-only editor so it can be selected. A row's clock and its menu
// move the model's audio player; its menu also reassigns the speaker.
#include "MeetingDetailContext.h"
#include "records/Transcript.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPushButton;
class QTimer;

namespace TranscriptLook {
// "Yo" / "Otros": the row header and the word the filter also matches.
QString label(TranscriptSpeaker speaker);
// "YO" / "OT": the badge.
QString initials(TranscriptSpeaker speaker);
QColor tint(TranscriptSpeaker speaker, bool dark);
} // namespace TranscriptLook

// The segments to list: sorted by start (stable, so equal starts keep their stored
// order), then, for a non-empty search (not trimmed), those whose text or speaker
// word contains it, case-insensitively with accents counting.
std::vector<TranscriptSegment> visibleTranscriptSegments(const std::vector<TranscriptSegment>& segments,
                                                         const QString& search);

class TranscriptRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SegmentIDRole = Qt::UserRole + 1,
        SpeakerRole, // TranscriptSpeaker as int
        StartTimeRole,
        ClockRole, // the start as a clock text
        PlainRole, // a line of the plain transcript, not an utterance
    };

    explicit TranscriptRows(QObject* parent = nullptr);

    // A new value of the meeting's segments: rows that stay in the same order are
    // updated in place (an open editor and the scroll position survive).
    void setSegments(std::vector<TranscriptSegment> segments);
    void setSearch(const QString& search);
    const QString& search() const { return m_search; }
    // The lines of a plain transcript, shown whole (no filter, no speaker, no clock).
    void setPlainText(const QString& transcript);
    // The same, already split at its line feeds.
    void setPlainLines(const QStringList& lines, const QString& transcript);
    bool isPlain() const { return m_plain; }
    bool holdsPlainText(const QString& transcript) const { return m_plain && m_plainSource == transcript; }

    const TranscriptSegment& segment(int row) const { return m_sorted[size_t(m_shown[size_t(row)])]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<int> filteredRows() const;
    void apply(std::vector<int> shown);

    std::vector<TranscriptSegment> m_sorted;
    std::vector<QString> m_folded; // the texts of m_sorted, case-folded
    std::vector<int> m_shown; // indexes into m_sorted
    QString m_search;
    bool m_plain = false;
    QString m_plainSource; // the transcript the plain lines come from
};

// Greedy word wrapping over cached word widths: thousands of rows are measured
// in a few milliseconds, and rows are painted from the same lines, so what is
// measured and what is painted always agree.
class TextWrapper {
public:
    struct Line {
        int start;
        int length;
    };
    explicit TextWrapper(const QFont& font);
    std::vector<Line> wrap(const QString& text, qreal width) const;
    // The widths of a text's words in order, a negative entry for each line feed:
    // what wrapping at any width needs, measured once per text.
    std::vector<qreal> measure(const QString& text) const;
    // The number of lines wrap() gives, from the measured words.
    size_t lineCount(const std::vector<qreal>& words, const QString& text, qreal width) const;
    int height(size_t lines) const;
    void draw(QPainter& painter, const QString& text, const QRect& box) const;

private:
    qreal wordWidth(QStringView word) const;

    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_space = 0;
    int m_lineHeight = 0;
    mutable QHash<QString, qreal> m_words;
};

class TranscriptRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int badgeSide = 29;
    static constexpr int rowGap = 16;

    struct Geometry {
        QRect badge;
        QRect label; // "Yo" / "Otros"
        QRect clock; // the time stamp, a button
        QRect text;  // the utterance, wrapped
    };

    explicit TranscriptRowDelegate(QObject* parent = nullptr);

    Geometry geometry(const QRect& rowRect, const QModelIndex& index) const;
    // The height of a row `rowWidth` wide showing `text`; each text's words are
    // measured once, and a new width only wraps them again.
    int rowHeight(const QString& text, int rowWidth, bool plain) const;
    // Measures a text's words ahead of its first row.
    void premeasure(const QString& text) const;
    static int textWidth(int rowWidth, bool plain);

    static QFont textFont();
    static QFont captionFont(QFont::Weight weight = QFont::Normal);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int textHeight(const QString& text, int width) const;

    struct Measured {
        int width[2] = {-1, -1};
        int height[2] = {0, 0};
        bool measured = false;
        std::vector<qreal> words;
    };
    Measured& measured(const QString& text) const;
    TextWrapper m_wrapper;
    mutable QHash<QString, Measured> m_heights;
};

// The rows, as tall as all of them: the detail screen's scroll area scrolls the
// list together with the rest of the tab.
class TranscriptListView : public QListView {
    Q_OBJECT
public:
    explicit TranscriptListView(QWidget* parent = nullptr);

    void setRows(TranscriptRows* rows, TranscriptRowDelegate* delegate);
    // The row's context menu (not shown): "Asignar hablante" › "Yo"/"Otros", "Reproducir desde aquí".
    QMenu* rowMenu(const QModelIndex& index, QWidget* parent);
    // The read-only editor over a row's text, if one is open.
    QWidget* textEditor() const;
    QModelIndex textEditorIndex() const { return m_editorIndex; }
    void openTextEditor(const QModelIndex& index);
    void closeTextEditor();
    // The height all rows take at the current width.
    int contentHeight() const;

signals:
    void seekRequested(double seconds);
    void speakerChosen(const QUuid& segmentID, TranscriptSpeaker speaker);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
    bool forward(QMouseEvent* event);

    TranscriptRows* m_rows = nullptr;
    TranscriptRowDelegate* m_delegate = nullptr;
    QPersistentModelIndex m_editorIndex;
    QPersistentModelIndex m_pressedClock;
    QPointer<QWidget> m_forwardTo;
    int m_fittedWidth = -1;
};

class TranscriptView : public MeetingPartView {
    Q_OBJECT
public:
    enum class Content { empty, plainTranscript, rows };

    TranscriptView(AppModel& model, const Meeting& meeting, QWidget* parent = nullptr);
    void setMeeting(const Meeting& meeting) override;

    Content content() const { return m_content; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* copyButton() const { return m_copy; }
    TranscriptListView* listView() const { return m_list; }
    TranscriptRows* rows() const { return m_rows; }
    TranscriptRows* plainRows() const { return m_plainRows; }
    TranscriptRowDelegate* delegate() const { return m_delegate; }
    // The plain transcript, shown when no utterance is listed: one row per line.
    TranscriptListView* plainTranscript() const { return m_plain; }
    QString plainTranscriptText() const;
    QWidget* emptyState() const { return m_empty; }
    // While rows are listed, the plain transcript is split and measured in short
    // steps from the event loop, so a search that leaves no row shows it at once.
    bool isWarmingUp() const;
    int warmedPlainLines() const { return int(m_warmLines.size()); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showContent();
    void restyle();
    void warmUpPlainTranscript();
    void warmUpStep();

    AppModel& m_model;
    Meeting m_meeting;
    Content m_content = Content::empty;
    QLineEdit* m_search;
    QPushButton* m_copy;
    TranscriptRows* m_rows;
    TranscriptRowDelegate* m_delegate;
    TranscriptListView* m_list;
    TranscriptRows* m_plainRows;
    TranscriptListView* m_plain;
    QWidget* m_empty;
    QLabel* m_emptyIcon;
    QLabel* m_emptyDescription;
    std::optional<bool> m_styledDark;
    QTimer* m_warmUp;
    QString m_warmSource; // the transcript being split
    qsizetype m_warmOffset = 0; // where its next line starts
    QStringList m_warmLines;
};
