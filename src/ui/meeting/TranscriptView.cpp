/*
 * Shows a meeting's transcript as a searchable list of timed segments, as plain lines, or as an
 * empty state, and lets the user select text, jump to a time and assign a speaker. TranscriptRows
 * sorts and filters the data, TranscriptRowDelegate measures and paints it through TextWrapper,
 * and TranscriptListView makes itself as tall as all its rows and handles the mouse. Measuring,
 * painting and hit testing share the same wrapping and geometry code, so a change to one must go
 * through that code. TranscriptView feeds the models, picks what is visible, and prepares the
 * plain lines in short timer steps.
 */
#include "TranscriptView.h"

#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"
#include "text/DurationFormatter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int columnGap = 12; // badge to text
constexpr int headerGap = 8;  // speaker word to clock
constexpr int lineGap = 5;    // header line to text
// Shared by the painted text, the height calculation and the editor's block format; the editor
// lines up with the text it covers only while all three use the same value.
constexpr int extraLineSpacing = 2;

// The selectable text of the clicked row: looks like the painted text it covers.
class SegmentTextEditor : public QTextEdit {
public:
    explicit SegmentTextEditor(QWidget* parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("transcriptSegmentText"));
        setReadOnly(true);
        setAcceptRichText(false);
        // Selectable like a label: no caret.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WordWrap);
        setLineWrapMode(QTextEdit::WidgetWidth);
        // The row's menu, not the editor's, answers a right click.
        setContextMenuPolicy(Qt::NoContextMenu);
        viewport()->setContextMenuPolicy(Qt::NoContextMenu);
        setFont(TranscriptRowDelegate::textFont());
        // A QTextDocument has a margin of its own by default, which would shift the text against
        // the painted one.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit#transcriptSegmentText { background: transparent; border: none; padding: 0; margin: 0; }"));
    }

    void setSegmentText(const QString& text)
    {
        // The view calls this again whenever the row's data is reported as changed. Setting the
        // same text again would throw away the user's selection.
        if (toPlainText() == text)
            return;
        setPlainText(text);
        // The spacing is a property of the text blocks, so it is merged into all of them once the
        // new text is in place.
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(extraLineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(format);
    }
};

// Symbols tinted in the secondary colour are redrawn when the appearance changes.
QPixmap secondarySymbol(const QString& symbol, int side)
{
    // The colour is baked into the pixmap, so a pixmap already handed out does not follow a later
    // palette; restyle() has to ask for a new one.
    return Icons::tinted(symbol, ShellLook::palette().secondaryText).pixmap(side, side);
}
} // namespace

// ---- Look -------------------------------------------------------------------------------------

QString TranscriptLook::label(TranscriptSpeaker speaker) { return displayName(speaker); }

QString TranscriptLook::initials(TranscriptSpeaker speaker)
{
    return speaker == TranscriptSpeaker::me ? QStringLiteral("YO") : QStringLiteral("OT");
}

QColor TranscriptLook::tint(TranscriptSpeaker speaker, bool dark)
{
    if (speaker == TranscriptSpeaker::me)
        return Style::blue();
    // The desktop's plain blue, apart from the brand blue of "Yo".
    return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

std::vector<TranscriptSegment> visibleTranscriptSegments(const std::vector<TranscriptSegment>& segments,
                                                         const QString& search)
{
    // Works on a copy, as the caller's segments are const. The stable sort keeps segments with the
    // same start time in their stored order, and a search that matches a speaker's label keeps all
    // segments of that speaker.
    std::vector<TranscriptSegment> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
    if (search.isEmpty())
        return sorted;
    std::vector<TranscriptSegment> kept;
    for (TranscriptSegment& s : sorted)
        if (s.text.contains(search, Qt::CaseInsensitive)
            || TranscriptLook::label(s.speaker).contains(search, Qt::CaseInsensitive))
            kept.push_back(std::move(s));
    return kept;
}

// ---- Rows -------------------------------------------------------------------------------------

TranscriptRows::TranscriptRows(QObject* parent) : QAbstractListModel(parent) {}

// Returns ascending positions in m_sorted, not segments, so a search never copies or reorders the
// texts.
std::vector<int> TranscriptRows::filteredRows() const
{
    std::vector<int> shown;
    shown.reserve(m_sorted.size());
    const QString yo = TranscriptLook::label(TranscriptSpeaker::me);
    const QString otros = TranscriptLook::label(TranscriptSpeaker::others);
    // The speaker words are tested once, not once per row.
    const bool matchesMe = !m_search.isEmpty() && yo.contains(m_search, Qt::CaseInsensitive);
    const bool matchesOthers = !m_search.isEmpty() && otros.contains(m_search, Qt::CaseInsensitive);
    // Texts are folded once per meeting value, the search once per keystroke: the
    // exact comparison of folded texts is the case-insensitive one, and much faster.
    const QString folded = m_search.toCaseFolded();
    // m_folded runs parallel to m_sorted for segments, but plain rows leave it empty. That works
    // because setPlainLines() clears the search, and an empty search is accepted before m_folded
    // is read; a search on plain rows would index past its end.
    for (int i = 0; i < int(m_sorted.size()); ++i) {
        const TranscriptSegment& s = m_sorted[size_t(i)];
        if (m_search.isEmpty() || m_folded[size_t(i)].contains(folded, Qt::CaseSensitive)
            || (s.speaker == TranscriptSpeaker::me ? matchesMe : matchesOthers))
            shown.push_back(i);
    }
    return shown;
}

void TranscriptRows::apply(std::vector<int> shown)
{
    // Same segments in the same places: update in place.
    bool sameRows = shown.size() == m_shown.size();
    for (size_t i = 0; sameRows && i < shown.size(); ++i)
        sameRows = shown[i] == m_shown[i];
    // Positions can be compared directly because m_sorted has not changed since m_shown was made.
    // Typing one more letter that keeps the same rows ends here without a reset, so an open text
    // editor survives.
    if (sameRows) {
        if (!m_shown.empty())
            emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    // A reset makes the view drop its editors, which is why it is kept for a list that really
    // differs.
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

// Replaces the segments under the current search, which stays in force. If the visible ids are the
// same and in the same order, rows are updated in place; otherwise the model is reset.
void TranscriptRows::setSegments(std::vector<TranscriptSegment> segments)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
    // Rows whose segment is the same keep their place; anything else starts over.
    std::vector<QUuid> before;
    // m_shown points into the old m_sorted, so the visible ids must be collected before that
    // vector is moved away.
    before.reserve(m_shown.size());
    for (int i : m_shown)
        before.push_back(m_sorted[size_t(i)].id);
    std::vector<TranscriptSegment> old = std::move(m_sorted);
    m_sorted = std::move(segments);
    // filteredRows() reads the folded texts by position, so they have to be rebuilt before it
    // runs.
    m_folded.clear();
    m_folded.reserve(m_sorted.size());
    for (const TranscriptSegment& s : m_sorted)
        m_folded.push_back(s.text.toCaseFolded());
    std::vector<int> shown = filteredRows();
    bool sameRows = shown.size() == before.size();
    for (size_t i = 0; sameRows && i < shown.size(); ++i)
        sameRows = m_sorted[size_t(shown[i])].id == before[i];
    if (!sameRows) {
        beginResetModel();
        m_shown = std::move(shown);
        endResetModel();
        return;
    }
    // Needed even when the visible ids are the same, because their positions may have moved: if
    // the search shows positions 3 and 5 and a hidden segment is inserted before them, the same
    // rows are now at 4 and 6.
    m_shown = std::move(shown);
    // Tell only the rows that changed, one by one, so an open editor follows its text.
    int changed = 0;
    for (int row = 0; row < int(m_shown.size()); ++row) {
        const TranscriptSegment& now = m_sorted[size_t(m_shown[size_t(row)])];
        const auto was = std::find_if(old.begin(), old.end(), [&](const TranscriptSegment& s) { return s.id == now.id; });
        if (was == old.end() || !(*was == now)) {
            // Each signal makes the list measure its whole height again. From the 65th changed row
            // on, a single signal for the whole range replaces the rest.
            if (++changed > 64) {
                emit dataChanged(index(0), index(rowCount() - 1));
                return;
            }
            emit dataChanged(index(row), index(row));
        }
    }
}

void TranscriptRows::setPlainText(const QString& transcript)
{
    if (holdsPlainText(transcript))
        return;
    // Blank lines are kept by split(), so every line feed starts a new row and an empty transcript
    // becomes one empty row.
    setPlainLines(transcript.split(QLatin1Char('\n')), transcript);
}

// The lines must be the given transcript split at its line feeds; nothing here checks it. The
// transcript itself is kept beside them as the source these rows were made from.
void TranscriptRows::setPlainLines(const QStringList& lines, const QString& transcript)
{
    beginResetModel();
    m_plain = true;
    m_plainSource = transcript;
    m_search.clear();
    m_sorted.clear();
    m_folded.clear();
    m_shown.clear();
    m_sorted.reserve(size_t(lines.size()));
    m_shown.reserve(size_t(lines.size()));
    for (const QString& line : lines) {
        // The size before the push is the position of the line about to be added, so m_shown
        // becomes 0, 1, 2 and so on, with nothing filtered out.
        m_shown.push_back(int(m_sorted.size()));
        // A plain line has no id, speaker or time of its own, so these are fillers. Users of the
        // row test PlainRole before showing a badge, a clock or a menu.
        m_sorted.push_back(TranscriptSegment{QUuid(), TranscriptSpeaker::me, line, 0, 0, 0});
    }
    endResetModel();
}

void TranscriptRows::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    apply(filteredRows());
}

// A flat list has no children, so a valid parent must report 0 rows.
int TranscriptRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

QVariant TranscriptRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TranscriptSegment& s = segment(index.row());
    switch (role) {
    case Qt::DisplayRole: return s.text;
    case SegmentIDRole: return s.id;
    case SpeakerRole: return int(s.speaker);
    case StartTimeRole: return s.startTime;
    case ClockRole: return DurationFormatter::clock(s.startTime);
    case PlainRole: return m_plain;
    default: return {};
    }
}

Qt::ItemFlags TranscriptRows::flags(const QModelIndex& index) const
{
    // Editable only in the sense that the text editor may open over it: it changes nothing.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// ---- Delegate ---------------------------------------------------------------------------------

TextWrapper::TextWrapper(const QFont& font) : m_font(font), m_metrics(font)
{
    m_space = m_metrics.horizontalAdvance(QLatin1Char(' '));
    // Rounded up to a whole pixel so that row heights add up in integers and match the steps
    // draw() takes.
    m_lineHeight = int(std::ceil(m_metrics.height()));
}

qreal TextWrapper::wordWidth(QStringView word) const
{
    // Transcripts repeat their words: each is measured once.
    const QString key = QString::fromRawData(word.data(), word.size());
    // The key only borrows the caller's characters, so looking up a known word copies nothing.
    const auto found = m_words.constFind(key);
    if (found != m_words.constEnd())
        return *found;
    const qreal width = m_metrics.horizontalAdvance(key);
    // The stored key must own its characters: the borrowed ones belong to a text that may be gone
    // by the next lookup.
    m_words.insert(QString(word.data(), word.size()), width);
    return width;
}

namespace {
// The words (runs of non-blanks) and line feeds of a text, in order: the one reading
// of a text that both measuring and wrapping rely on, so that they always agree.
template <typename Word, typename LineFeed>
void scanWords(const QString& text, Word word, LineFeed lineFeed)
{
    // Only the space and the line feed separate words; a tab stays inside one. For "ab  c\nd" the
    // calls are word(0, 2), word(4, 5), lineFeed(5) and word(6, 7).
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        if (text[i] == QLatin1Char('\n')) {
            lineFeed(i);
            ++i;
            continue;
        }
        if (text[i] == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && text[end] != QLatin1Char(' ') && text[end] != QLatin1Char('\n'))
            ++end;
        word(i, end);
        i = end;
    }
}
} // namespace

// Fills lines greedily and returns them as start and length within the text, so nothing is copied.
// With a width of 100 and spaces of 4, words of 40 and 50 share a line (94), and a following word
// of 10 would make 108 and starts the next one.
std::vector<TextWrapper::Line> TextWrapper::wrap(const QString& text, qreal width) const
{
    std::vector<Line> lines;
    width = std::max<qreal>(width, 1);
    int lineStart = 0;
    qreal lineWidth = -1; // nothing on the line yet
    // The character at the break opens the new line, whereas endLine() below steps over it because
    // it is the line feed itself.
    auto breakBefore = [&](int at) {
        lines.push_back(Line{lineStart, at - lineStart});
        lineStart = at;
        lineWidth = -1;
    };
    auto endLine = [&](int at) {
        lines.push_back(Line{lineStart, at - lineStart});
        lineStart = at + 1;
        lineWidth = -1;
    };
    scanWords(
        text,
        [&](int i, int end) {
            const qreal w = wordWidth(QStringView(text).mid(i, end - i));
            // A gap counts as one space here even if the text holds several blanks; lineCount()
            // makes the same assumption, so the two must change together.
            if (lineWidth >= 0 && lineWidth + m_space + w > width)
                breakBefore(i);
            // The check above has already moved such a word to a fresh line. With characters of 10
            // and a width of 25, two fit and the third starts a new line. Asking for run > 0 puts
            // at least one character on each line, however narrow it is.
            if (lineWidth < 0 && w > width) {
                // A word wider than the line is cut where it no longer fits.
                qreal run = 0;
                for (int k = i; k < end; ++k) {
                    const qreal c = m_metrics.horizontalAdvance(text[k]);
                    if (run > 0 && run + c > width) {
                        breakBefore(k);
                        run = 0;
                    }
                    run += c;
                }
                // The last piece of the cut word stays open, so following words can still join its
                // line.
                lineWidth = run;
                return;
            }
            lineWidth = lineWidth < 0 ? w : lineWidth + m_space + w;
        },
        endLine);
    // Closes the last line, which no line feed ends. An empty text therefore gives one empty line,
    // and "a\n" gives two lines.
    endLine(int(text.size()));
    return lines;
}

// Reduces a text to the widths of its words, with -1 standing for a line feed, which no real width
// can be. The result does not depend on the row's width, so it can be kept and wrapped again
// cheaply.
std::vector<qreal> TextWrapper::measure(const QString& text) const
{
    std::vector<qreal> words;
    scanWords(
        text, [&](int i, int end) { words.push_back(wordWidth(QStringView(text).mid(i, end - i))); },
        [&](int) { words.push_back(-1); });
    return words;
}

size_t TextWrapper::lineCount(const std::vector<qreal>& words, const QString& text, qreal width) const
{
    // wrap()'s decisions on the same widths, so the count is always what is painted.
    width = std::max<qreal>(width, 1);
    // Starting at 1 matches the closing endLine() in wrap(): "a b\nc" on a wide line measures as
    // two widths, -1 and one width, and counts as 2.
    size_t lines = 1; // the one the end of the text closes
    qreal lineWidth = -1;
    for (const qreal w : words) {
        if (w < 0) {
            ++lines;
            lineWidth = -1;
            continue;
        }
        if (lineWidth >= 0 && lineWidth + m_space + w > width) {
            ++lines;
            lineWidth = -1;
        }
        // The widths alone cannot tell where a word would be cut, which is the only reason the
        // text is passed in.
        if (lineWidth < 0 && w > width)
            return wrap(text, width).size(); // a word cut inside: rare, counted the long way
        lineWidth = lineWidth < 0 ? w : lineWidth + m_space + w;
    }
    return lines;
}

// The extra spacing goes between lines, not after the last: three lines of 16 pixels take 3 * 16 +
// 2 * 2 = 52. No lines count as one.
int TextWrapper::height(size_t lines) const
{
    const int n = int(std::max<size_t>(lines, 1));
    return n * m_lineHeight + (n - 1) * extraLineSpacing;
}

void TextWrapper::draw(QPainter& painter, const QString& text, const QRect& box) const
{
    painter.setFont(m_font);
    // drawText() with a point expects the baseline, so the first line starts one ascent below the
    // top of the box.
    qreal y = box.top() + m_metrics.ascent();
    for (const Line& line : wrap(text, box.width())) {
        // Blanks at a break stay at the end of the line they close.
        painter.drawText(QPointF(box.left(), y), text.mid(line.start, line.length));
        y += m_lineHeight + extraLineSpacing;
    }
}

TranscriptRowDelegate::TranscriptRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_wrapper(textFont())
{
}

QFont TranscriptRowDelegate::textFont() { return ListPage::font(13); }

QFont TranscriptRowDelegate::captionFont(QFont::Weight weight) { return ListPage::font(10, weight); }

int TranscriptRowDelegate::textWidth(int rowWidth, bool plain)
{
    // The lower limit keeps the wrapping width positive when a row is narrower than the badge and
    // its gap.
    return std::max(40, plain ? rowWidth : rowWidth - badgeSide - columnGap);
}

static int headerHeight()
{
    // Asked once per row when measuring: computed once.
    static const int height = [] {
        const QFontMetrics semibold(TranscriptRowDelegate::captionFont(QFont::DemiBold));
        const QFontMetrics caption(TranscriptRowDelegate::captionFont());
        return std::max(semibold.height(), caption.height());
    }();
    return height;
}

// The one place that knows where a row's parts lie. Painting, the editor's position and the mouse
// handling all use it, so a click always meets what was drawn.
TranscriptRowDelegate::Geometry TranscriptRowDelegate::geometry(const QRect& rowRect, const QModelIndex& index) const
{
    Geometry g;
    const QString text = index.data(Qt::DisplayRole).toString();
    // A plain row sets only the text area. The other rectangles stay unset, so the list finds no
    // clock to press in it.
    if (index.data(TranscriptRows::PlainRole).toBool()) {
        g.text = QRect(rowRect.left(), rowRect.top(), textWidth(rowRect.width(), true),
                       textHeight(text, textWidth(rowRect.width(), true)));
        return g;
    }
    g.badge = QRect(rowRect.left(), rowRect.top(), badgeSide, badgeSide);
    // QRect::right() is the last pixel inside, hence the + 1: a badge 20 wide at 0 ends at 19, and
    // the text starts at 19 + 1 + 12 = 32. The same goes for bottom() further down.
    const int left = g.badge.right() + 1 + columnGap;
    const int width = textWidth(rowRect.width(), false);
    const QFontMetrics semibold(captionFont(QFont::DemiBold));
    const QFontMetrics caption(captionFont());
    const auto speaker = TranscriptSpeaker(index.data(TranscriptRows::SpeakerRole).toInt());
    const int lineHeight = headerHeight();
    g.label = QRect(left, rowRect.top(), semibold.horizontalAdvance(TranscriptLook::label(speaker)) + 1, lineHeight);
    // The clock's click area is a little larger than its digits.
    g.clock = QRect(g.label.right() + 1 + headerGap, rowRect.top(),
                    caption.horizontalAdvance(index.data(TranscriptRows::ClockRole).toString()) + 2, lineHeight);
    const int textTop = g.label.bottom() + 1 + lineGap;
    g.text = QRect(left, textTop, width, textHeight(text, width));
    return g;
}

TranscriptRowDelegate::Measured& TranscriptRowDelegate::measured(const QString& text) const
{
    // Keyed by the text itself, so equal texts share one entry, and new or reordered segments need
    // no clearing.
    Measured& m = m_heights[text];
    if (!m.measured) {
        m.words = m_wrapper.measure(text);
        m.measured = true;
    }
    return m;
}

// Does the costly part, measuring the words, ahead of time; the width is not needed for it.
void TranscriptRowDelegate::premeasure(const QString& text) const { measured(text); }

int TranscriptRowDelegate::textHeight(const QString& text, int width) const
{
    // Two widths per text: the outer scroll bar coming and going as the filter
    // shortens the list switches between two widths. Any other width only wraps
    // the measured words again.
    Measured& m = measured(text);
    // Slot 0 holds the width added last and slot 1 the one before. After 600 and 585, a return to
    // 600 is found in slot 1; a new width of 500 drops 600, moves 585 to slot 1 and takes slot 0.
    if (m.width[0] == width)
        return m.height[0];
    if (m.width[1] == width)
        return m.height[1];
    m.width[1] = m.width[0];
    m.height[1] = m.height[0];
    m.width[0] = width;
    m.height[0] = m_wrapper.height(m_wrapper.lineCount(m.words, text, width));
    return m.height[0];
}

int TranscriptRowDelegate::rowHeight(const QString& text, int rowWidth, bool plain) const
{
    // geometry() finds the text height with the same two calls, so the row is as tall as the text
    // painted in it. A plain row adds just the line spacing, so that consecutive rows stand as far
    // apart as wrapped lines do.
    const int text_ = textHeight(text, textWidth(rowWidth, plain));
    if (plain)
        return text_ + extraLineSpacing;
    // A row with little text is still as tall as its badge. The gap below belongs to the row, so
    // the list needs no spacing of its own.
    return std::max(int(badgeSide), headerHeight() + lineGap + text_) + rowGap;
}

QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Must be the width contentHeight() uses, or the rows would not add up to the height the list
    // gives itself. The fallback applies only when no view asks.
    const int rowWidth = view ? view->viewport()->width() : 600;
    return QSize(rowWidth, rowHeight(index.data(Qt::DisplayRole).toString(), rowWidth,
                                     index.data(TranscriptRows::PlainRole).toBool()));
}

void TranscriptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Style::Palette p = ShellLook::palette();
    const Geometry g = geometry(option.rect, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Under an open editor the editor shows the text.
    const bool drawText = !view || !view->isPersistentEditorOpen(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!index.data(TranscriptRows::PlainRole).toBool()) {
        const auto speaker = TranscriptSpeaker(index.data(TranscriptRows::SpeakerRole).toInt());
        const QColor tint = TranscriptLook::tint(speaker, p.dark);
        QColor fill = tint;
        fill.setAlphaF(0.1);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawEllipse(QRectF(g.badge));
        painter->setFont(captionFont(QFont::Bold));
        painter->setPen(tint);
        painter->drawText(g.badge, Qt::AlignCenter, TranscriptLook::initials(speaker));

        painter->setFont(captionFont(QFont::DemiBold));
        painter->setPen(p.text);
        painter->drawText(g.label, Qt::AlignLeft | Qt::AlignVCenter, TranscriptLook::label(speaker));
        painter->setFont(captionFont());
        painter->setPen(p.secondaryText);
        painter->drawText(g.clock, Qt::AlignLeft | Qt::AlignVCenter, index.data(TranscriptRows::ClockRole).toString());
    }
    // Drawing the text under the transparent editor as well would show it twice, with the
    // selection on top.
    if (drawText) {
        painter->setPen(p.text);
        m_wrapper.draw(*painter, index.data(Qt::DisplayRole).toString(), g.text);
    }
    painter->restore();
}

QWidget* TranscriptRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return new SegmentTextEditor(parent);
}

void TranscriptRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The cast relies on createEditor() returning this class and no other.
    static_cast<SegmentTextEditor*>(editor)->setSegmentText(index.data(Qt::DisplayRole).toString());
}

void TranscriptRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    // Covers the text area alone, so the badge, speaker and clock stay painted and clickable
    // beside it.
    editor->setGeometry(geometry(option.rect, index).text);
}

// ---- List -------------------------------------------------------------------------------------

TranscriptListView::TranscriptListView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("transcriptList"));
    setFrameShape(QFrame::NoFrame);
    // The list is made as tall as its content, so it has nothing to scroll itself; scrolling is
    // left to whatever contains it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Only a new width lays the rows out again (below); a new height, which the list
    // gives itself, does not.
    setResizeMode(QListView::Fixed);
    setWordWrap(true);
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change over a clock.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#transcriptList { background: transparent; border: none; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
}

void TranscriptListView::setRows(TranscriptRows* rows, TranscriptRowDelegate* delegate)
{
    // Both pointers are set before the first fitHeight(), as contentHeight() uses the delegate
    // whenever there are rows. Meant to be called once for a list: a second call would add the
    // connections again.
    m_rows = rows;
    m_delegate = delegate;
    setModel(rows);
    setItemDelegate(delegate);
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
        // The view has already discarded its editors on a reset, so the remembered index is
        // dropped too.
        m_editorIndex = QPersistentModelIndex();
        fitHeight();
    });
    connect(rows, &QAbstractItemModel::dataChanged, this, [this] { fitHeight(); });
    fitHeight();
}

// Adds up every row, visible or not, which stays affordable because the delegate remembers the
// heights.
int TranscriptListView::contentHeight() const
{
    if (!m_rows)
        return 0;
    int total = 0;
    for (int row = 0, n = m_rows->rowCount(); row < n; ++row) {
        const TranscriptSegment& s = m_rows->segment(row);
        total += m_delegate->rowHeight(s.text, viewport()->width(), m_rows->isPlain());
    }
    return total;
}

void TranscriptListView::fitHeight()
{
    // A hidden list has no width of its own yet (the layout gives it one when
    // shown): it is measured then, not at a stale width now.
    if (!isVisible()) {
        // No viewport has this width, so the next show or resize is sure to measure.
        m_fittedWidth = -1;
        return;
    }
    // Set before the height is changed: setFixedHeight() can lead straight back to resizeEvent(),
    // which stops there because the width is already the fitted one.
    m_fittedWidth = viewport()->width();
    const int height = contentHeight();
    // The minimum is compared as well, because the list may happen to have the right height
    // without being fixed to it.
    if (height != this->height() || height != minimumHeight())
        setFixedHeight(height);
}

void TranscriptListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Text wraps at the width, so the height follows it.
    if (viewport()->width() != m_fittedWidth) {
        fitHeight();
        // In Fixed mode the view does not lay its items out again on a resize, so the rows would
        // keep their old heights.
        scheduleDelayedItemsLayout();
    }
}

void TranscriptListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    if (viewport()->width() != m_fittedWidth) {
        fitHeight();
        scheduleDelayedItemsLayout();
    }
}

void TranscriptListView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    // The delegate reads its colours while painting, so a repaint is enough to apply new ones.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

QWidget* TranscriptListView::textEditor() const
{
    return m_editorIndex.isValid() ? indexWidget(m_editorIndex) : nullptr;
}

// At most one row has an editor. Asking for the same row again keeps the editor, and with it the
// selection.
void TranscriptListView::openTextEditor(const QModelIndex& index)
{
    if (m_editorIndex == index && textEditor())
        return;
    closeTextEditor();
    m_editorIndex = index;
    openPersistentEditor(index);
    // The row must be repainted so that the delegate leaves out the text the editor now shows;
    // closeTextEditor() repaints it to bring the text back.
    viewport()->update(visualRect(index));
}

void TranscriptListView::closeTextEditor()
{
    if (m_editorIndex.isValid()) {
        const QModelIndex index = m_editorIndex;
        closePersistentEditor(index);
        viewport()->update(visualRect(index));
    }
    m_editorIndex = QPersistentModelIndex();
}

// Passes a copy of the event to the editor's viewport, with the position converted to its
// coordinates, because the view goes on receiving the drag that began in it. Returns false without
// a target, and the caller then handles the event itself.
bool TranscriptListView::forward(QMouseEvent* event)
{
    if (!m_forwardTo)
        return false;
    const QPointF local = m_forwardTo->mapFrom(viewport(), event->position().toPoint());
    QMouseEvent copy(event->type(), local, event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(m_forwardTo, &copy);
    return true;
}

void TranscriptListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Cleared on every press, so a gesture whose release never arrived cannot affect this one.
    m_forwardTo = nullptr;
    m_pressedClock = QPersistentModelIndex();
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const TranscriptRowDelegate::Geometry g = m_delegate->geometry(visualRect(index), index);
    if (g.clock.contains(pos)) {
        // Only remembered here; the jump happens on release, so sliding off the clock before
        // letting go cancels it.
        m_pressedClock = index;
        return;
    }
    if (!g.text.contains(pos)) {
        // A press beside the text, for instance on the badge or the speaker, puts the open editor
        // away along with its selection.
        closeTextEditor();
        return;
    }
    // The first press already selects: the editor opens under it and gets the press and the drag.
    openTextEditor(index);
    if (auto* editor = qobject_cast<QTextEdit*>(textEditor())) {
        editor->setFocus(Qt::MouseFocusReason);
        m_forwardTo = editor->viewport();
        forward(event);
    }
}

void TranscriptListView::mouseMoveEvent(QMouseEvent* event)
{
    // While a text selection is being dragged the editor gets every move, even outside its row,
    // and the cursor logic below is skipped.
    if (forward(event))
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool overClock = index.isValid()
                           && m_delegate->geometry(visualRect(index), index).clock.contains(event->position().toPoint());
    viewport()->setCursor(overClock ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void TranscriptListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (forward(event)) {
        // The gesture ends with the release; keeping the target would send later plain moves to
        // the editor.
        m_forwardTo = nullptr;
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (m_pressedClock.isValid() && event->button() == Qt::LeftButton) {
        const QModelIndex index = m_pressedClock;
        m_pressedClock = QPersistentModelIndex();
        // Press and release must meet the same row's clock. If the model was reset in between, the
        // remembered index is no longer valid and this branch is not reached.
        if (indexAt(pos) == index && m_delegate->geometry(visualRect(index), index).clock.contains(pos))
            emit seekRequested(index.data(TranscriptRows::StartTimeRole).toDouble());
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void TranscriptListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on text selects a word in the editor; nothing else reacts to it.
    if (auto* editor = textEditor(); editor && m_editorIndex == indexAt(event->position().toPoint())) {
        // Qt delivers the second press of a double click as this event, after the first release
        // has cleared the target, so it is set again for the rest of the gesture.
        m_forwardTo = static_cast<QTextEdit*>(editor)->viewport();
        forward(event);
        return;
    }
    // Anywhere else the event counts as an ordinary press, so quick repeated clicks are not lost.
    mousePressEvent(event);
}

QMenu* TranscriptListView::rowMenu(const QModelIndex& index, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("transcriptRowMenu"));
    if (!index.isValid())
        return menu;
    // The id and start time are copied into the actions, so the menu still refers to the clicked
    // segment if the rows change while it is open. An invalid index gets an empty menu.
    const QUuid id = index.data(TranscriptRows::SegmentIDRole).toUuid();
    const double start = index.data(TranscriptRows::StartTimeRole).toDouble();
    QMenu* speakers = menu->addMenu(QStringLiteral("Asignar hablante"));
    for (TranscriptSpeaker speaker : {TranscriptSpeaker::me, TranscriptSpeaker::others})
        speakers->addAction(TranscriptLook::label(speaker), this, [this, id, speaker] { emit speakerChosen(id, speaker); });
    menu->addAction(QStringLiteral("Reproducir desde aquí"), this, [this, start] { emit seekRequested(start); });
    return menu;
}

void TranscriptListView::contextMenuEvent(QContextMenuEvent* event)
{
    // Delivered through the viewport (also from the editor, which has no menu of its own).
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || index.data(TranscriptRows::PlainRole).toBool())
        return;
    QMenu* menu = rowMenu(index, this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- The tab ----------------------------------------------------------------------------------

TranscriptView::TranscriptView(AppModel& model, const Meeting& meeting, QWidget* parent)
    : MeetingPartView(parent), m_model(model), m_meeting(meeting)
{
    setObjectName(QStringLiteral("TranscriptView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(ListPage::plainLabel(QStringLiteral("Transcripción"), ListPage::font(17, QFont::DemiBold), this));
    header->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copiar"), this);
    m_copy->setObjectName(QStringLiteral("copyTranscriptButton"));
    // Inside a dialog an auto-default button can be triggered by Return, for example while typing
    // in the search field.
    m_copy->setAutoDefault(false);
    Style::setButtonLook(m_copy, Style::ButtonLook::capsule);
    header->addWidget(m_copy);
    layout->addLayout(header);
    // The kit's one search field: across the column, under its title.
    auto* searchBox = new SearchField(QStringLiteral("Buscar"), this);
    m_search = searchBox->lineEdit();
    m_search->setObjectName(QStringLiteral("transcriptSearch"));
    layout->addWidget(searchBox);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("transcriptEmptyState"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 24, 0, 24);
    emptyLayout->setSpacing(6);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon);
    QLabel* emptyTitle = ListPage::plainLabel(QStringLiteral("Sin transcripción"), ListPage::font(15, QFont::DemiBold), m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    m_emptyDescription = ListPage::plainLabel(QStringLiteral("Procesa el audio para crearla localmente."),
                                              ListPage::font(11.5), m_empty);
    m_emptyDescription->setAlignment(Qt::AlignCenter);
    m_emptyDescription->setWordWrap(true);
    emptyLayout->addWidget(m_emptyDescription);
    layout->addWidget(m_empty);

    m_rows = new TranscriptRows(this);
    m_delegate = new TranscriptRowDelegate(this);
    // A long plain transcript is laid out like the rows (line by line, measured
    // cheaply, painted where in sight), not as one label of hundreds of kilobytes.
    m_plainRows = new TranscriptRows(this);
    m_plainRows->setPlainText(QString());
    m_plain = new TranscriptListView(this);
    m_plain->setObjectName(QStringLiteral("plainTranscript"));
    m_plain->setRows(m_plainRows, m_delegate);
    layout->addWidget(m_plain);

    m_list = new TranscriptListView(this);
    m_list->setRows(m_rows, m_delegate);
    layout->addWidget(m_list);
    layout->addStretch(1);

    // textChanged also covers text set from code. The content is chosen again after each search
    // because the filter can empty the list or fill it again.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_rows->setSearch(text);
        showContent();
    });
    // The id is read when the button is clicked, so it follows later calls of setMeeting().
    connect(m_copy, &QPushButton::clicked, this, [this] { m_model.copyTranscript(m_meeting.id); });
    connect(m_list, &TranscriptListView::seekRequested, this, [this](double seconds) { m_model.audioPlayer().seek(seconds); });
    connect(m_list, &TranscriptListView::speakerChosen, this, [this](const QUuid& segmentID, TranscriptSpeaker speaker) {
        m_model.setTranscriptSpeaker(m_meeting.id, segmentID, speaker);
    });

    m_warmUp = new QTimer(this);
    m_warmUp->setObjectName(QStringLiteral("transcriptWarmUp"));
    // Each step starts the timer again if work is left. With an interval of 0 it fires once the
    // pending window system events are handled, so the steps take turns with input.
    m_warmUp->setSingleShot(true);
    m_warmUp->setInterval(0);
    connect(m_warmUp, &QTimer::timeout, this, &TranscriptView::warmUpStep);

    m_styledDark = ShellLook::isDark();
    restyle();
    // The rows come first because showContent() looks at their count. The warm-up comes last: if
    // showContent() has already taken the plain transcript, there is nothing left to prepare.
    m_rows->setSegments(m_meeting.transcriptSegments);
    showContent();
    warmUpPlainTranscript();
}

void TranscriptView::setMeeting(const Meeting& meeting)
{
    // The search text stays as it is, so the new segments are filtered by it at once.
    m_meeting = meeting;
    m_rows->setSegments(m_meeting.transcriptSegments);
    showContent();
    warmUpPlainTranscript();
}

bool TranscriptView::isWarmingUp() const { return m_warmUp->isActive(); }

void TranscriptView::warmUpPlainTranscript()
{
    // Stored compressed: unpacked once here, not at every comparison.
    const QString transcript = m_meeting.transcript.toString();
    // The rows already hold this text, so any step still waiting would be preparing an outdated
    // one.
    if (m_plainRows->holdsPlainText(transcript)) {
        m_warmUp->stop();
        m_warmSource.clear();
        m_warmLines.clear();
        return;
    }
    // The same text is already being prepared, so a change elsewhere in the meeting does not send
    // the work back to the start.
    if (m_warmUp->isActive() && m_warmSource == transcript)
        return;
    // A new transcript: what was split of the last one is dropped.
    m_warmSource = transcript;
    m_warmOffset = 0;
    m_warmLines.clear();
    m_warmUp->start();
}

void TranscriptView::warmUpStep()
{
    // A few milliseconds at a time, so a keystroke or a paint never waits long behind it.
    constexpr int linesPerStep = 256;
    constexpr qint64 stepNanoseconds = 2'000'000;
    QElapsedTimer step;
    step.start();
    // An offset of -1 means the whole text has been cut. The time is checked before each line, so
    // a single very long line can exceed the two milliseconds.
    for (int lines = 0; m_warmOffset >= 0 && lines < linesPerStep && step.nsecsElapsed() < stepNanoseconds; ++lines) {
        // Cut exactly as QString::split at line feeds does.
        const qsizetype end = m_warmSource.indexOf(QLatin1Char('\n'), m_warmOffset);
        QString line = m_warmSource.mid(m_warmOffset, end < 0 ? -1 : end - m_warmOffset);
        // For "a\nb\n" the offsets run 0, 2, 4 and -1 and give "a", "b" and an empty last line.
        m_warmOffset = end < 0 ? -1 : end + 1;
        // The plain list measures with this same delegate, so the word widths are ready when it is
        // first shown.
        m_delegate->premeasure(line);
        m_warmLines.push_back(std::move(line));
    }
    if (m_warmOffset >= 0) {
        m_warmUp->start();
        return;
    }
    // The plain list is hidden: taking the lines lays nothing out yet.
    m_plainRows->setPlainLines(m_warmLines, m_warmSource);
    m_warmSource.clear();
    m_warmLines.clear();
    m_warmOffset = 0;
}

void TranscriptView::showContent()
{
    // Zero rows means either no segments or a search that matches none. In both cases the plain
    // transcript is shown if the meeting has one, and the empty state otherwise.
    const bool noRows = m_rows->rowCount() == 0;
    m_content = !noRows ? Content::rows : m_meeting.transcript.isEmpty() ? Content::empty : Content::plainTranscript;
    if (m_content == Content::plainTranscript) {
        // Taken whole now if the warm-up has not finished it.
        m_plainRows->setPlainText(m_meeting.transcript);
        // The text is in place, so a pending step would only repeat the work.
        m_warmUp->stop();
        m_warmSource.clear();
        m_warmLines.clear();
    }
    // Exactly one of the three is visible. The plain lines are set before their list is shown, so
    // it measures the right text when it appears.
    m_empty->setVisible(m_content == Content::empty);
    m_plain->setVisible(m_content == Content::plainTranscript);
    m_list->setVisible(m_content == Content::rows);
}

// Joins the rows with line feeds, the reverse of the split that made them, blank lines included.
QString TranscriptView::plainTranscriptText() const
{
    QStringList lines;
    for (int row = 0; row < m_plainRows->rowCount(); ++row)
        lines << m_plainRows->segment(row).text;
    return lines.join(QLatin1Char('\n'));
}

void TranscriptView::restyle()
{
    // The icon, the tinted symbol and the label colour are all fixed when they are set, so each is
    // set again for a new appearance.
    m_copy->setIcon(Icons::icon(QStringLiteral("doc.on.doc")));
    m_emptyIcon->setPixmap(secondarySymbol(QStringLiteral("text.bubble"), 34));
    ShellLook::setTextColor(m_emptyDescription, ShellLook::palette().secondaryText);
}

void TranscriptView::changeEvent(QEvent* event)
{
    MeetingPartView::changeEvent(event);
    // Change events arrive for many reasons; the comparison with the last styled appearance limits
    // the restyling to a real switch.
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}
