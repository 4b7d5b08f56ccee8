/*
 * Draws the chat: message bubbles with avatars, the bubble shown while an answer is awaited, and
 * the empty chat with its suggested questions and recipe chips. A ChatBubble puts its text in a
 * ChatTextView, as Markdown for the assistant and literally for the user. geometryFor() then
 * measures that text for a given width, and both the height reported to the layout and the
 * placement in resizeEvent() come from it. The bubble's background is painted by the parent
 * widget, so the text view above it stays transparent. Colours come from ChatLook::colors(), which
 * picks the light or dark palette from the window.
 */
#include "ChatBubble.h"

#include "kit/InertTextDocument.h"
#include "kit/ListPage.h"
#include "kit/Spinner.h"

#include "kit/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int avatarSize = 31;
constexpr int avatarGap = 8;
constexpr int padding = 13;
constexpr int innerSpacing = 6;
constexpr int userFreeSpace = 90;
constexpr int answerFreeSpace = 70;

// Multiplies the colour's alpha instead of replacing it, so a colour that is already translucent
// gets fainter: 0.5 with an opacity of 0.6 gives 0.3.
QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// The round picture beside a bubble: sparkles for the assistant, the letters YO for the user.
// Colours are read at each painting, so a repaint picks up a changed palette.
class Avatar : public QWidget {
public:
    Avatar(bool assistant, QWidget* parent) : QWidget(parent), m_assistant(assistant)
    {
        setFixedSize(avatarSize, avatarSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ChatLook::Colors c = ChatLook::colors(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.avatar);
        p.drawEllipse(rect());
        if (m_assistant) {
            // A square of 15 set in by 8 is centred in the 31 pixel circle.
            ChatLook::paintSparkles(p, QRectF(8, 8, 15, 15), c.blue);
        } else {
            QFont f = font();
            f.setPointSizeF(8);
            f.setBold(true);
            p.setFont(f);
            p.setPen(c.blue);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("YO"));
        }
    }

private:
    bool m_assistant;
};

// Adds a four-pointed star to the path without painting it. Each side is a curve pulled towards
// the centre: with r of 10 the control points lie 1.12 from the centre on both axes, which gives
// the thin points.
void paintStar(QPainterPath& path, QPointF c, double r)
{
    const double w = r * 0.28;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w * 0.4, c.y() - w * 0.4, c.x() + r, c.y());
    path.quadTo(c.x() + w * 0.4, c.y() + w * 0.4, c.x(), c.y() + r);
    path.quadTo(c.x() - w * 0.4, c.y() + w * 0.4, c.x() - r, c.y());
    path.quadTo(c.x() - w * 0.4, c.y() - w * 0.4, c.x(), c.y() - r);
    path.closeSubpath();
}

// Small line drawings for the chip symbols.
void paintSymbol(QPainter& p, const QString& symbol, const QRectF& r, const QColor& color)
{
    QPen pen(color, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Set in by one pixel, so that the outer half of the 1.2 wide stroke, 0.6, stays within r.
    const QRectF s = r.adjusted(1, 1, -1, -1);
    // Draws the tick in fractions of the box, so it scales with it. In a box of 10 by 10 it runs
    // from (2.8, 5) down to (4.5, 6.8) and up to (7.4, 3.4).
    const auto check = [&](const QRectF& b) {
        QPainterPath path;
        path.moveTo(b.left() + b.width() * 0.28, b.center().y());
        path.lineTo(b.left() + b.width() * 0.45, b.top() + b.height() * 0.68);
        path.lineTo(b.left() + b.width() * 0.74, b.top() + b.height() * 0.34);
        p.drawPath(path);
    };
    // Four names are known; for another one nothing is drawn, and the chip still keeps the room
    // for its symbol.
    if (symbol == QLatin1String("checkmark.circle")) {
        p.drawEllipse(s);
        check(s);
    } else if (symbol == QLatin1String("checkmark.seal")) {
        QPainterPath seal;
        const QPointF c = s.center();
        // Sixteen steps of 22.5 degrees alternate between an outer and an inner radius, 5 and 4.3
        // for a width of 10, which gives the wavy edge. Step 16 returns to the first point and
        // closes the outline.
        for (int i = 0; i <= 16; ++i) {
            const double a = i * M_PI / 8;
            const double rr = (i % 2 ? 0.43 : 0.5) * s.width();
            const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
            i == 0 ? seal.moveTo(pt) : seal.lineTo(pt);
        }
        p.drawPath(seal);
        check(s);
    } else if (symbol == QLatin1String("calendar")) {
        p.drawRoundedRect(s.adjusted(0, 1, 0, 0), 2, 2);
        p.drawLine(QPointF(s.left(), s.top() + s.height() * 0.35), QPointF(s.right(), s.top() + s.height() * 0.35));
    } else if (symbol == QLatin1String("envelope")) {
        const QRectF e = s.adjusted(0, s.height() * 0.15, 0, -s.height() * 0.15);
        p.drawRoundedRect(e, 1.5, 1.5);
        // The two lines meet in the middle of the envelope and form its flap.
        p.drawLine(e.topLeft(), QPointF(e.center().x(), e.center().y()));
        p.drawLine(QPointF(e.center().x(), e.center().y()), e.topRight());
    }
}
} // namespace

// ---- Look -----------------------------------------------------------------------------------------

ChatLook::Colors ChatLook::colors(const QWidget* w)
{
    // The window's palette: a child with a transparent style-sheet background has none to read.
    const bool dark = w->window()->palette().color(QPalette::Window).lightness() < 128;
    // Lightness runs from 0 to 255, so the lower half counts as dark.
    const Style::Palette p = Style::palette(dark);
    Colors c;
    c.blue = p.blue;
    c.text = p.text;
    c.secondary = p.secondaryText;
    c.tertiary = withAlpha(p.secondaryText, 0.7);
    c.bubbleUser = withAlpha(p.blue, 0.13);
    c.bubbleAnswer = p.surface;
    c.avatar = withAlpha(p.blue, 0.11);
    c.line = p.line;
    c.sidebar = withAlpha(p.sidebar, 0.6);
    c.canvas = p.canvas;
    return c;
}

// Paints a large and a small star that together fill a square r: the large one touches its left
// and bottom edges, the small one its top and right. The radii follow the width alone, so r is
// meant to be square. The painter's state is saved and restored for the caller.
void ChatLook::paintSparkles(QPainter& p, const QRectF& r, const QColor& color)
{
    QPainterPath path;
    paintStar(path, QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.58), r.width() * 0.42);
    paintStar(path, QPointF(r.left() + r.width() * 0.82, r.top() + r.height() * 0.18), r.width() * 0.18);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
}

QWidget* ChatLook::makeAvatar(bool assistant, QWidget* parent) { return new Avatar(assistant, parent); }

// ---- Text -----------------------------------------------------------------------------------------

ChatTextView::ChatTextView(QWidget* parent) : QTextBrowser(parent)
{
    // Comes first, because the margin and wrap settings below apply to the document in place at
    // the time.
    setDocument(new InertTextDocument(this));
    // Without a margin the measured size is that of the text alone; ChatBubble adds the padding
    // itself.
    document()->setDocumentMargin(0);
    QTextOption wrap = document()->defaultTextOption();
    // A long word or address without spaces is broken rather than running past the bubble's edge.
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(wrap);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The browser must not navigate by itself, as that would replace the message with the link's
    // target. It still emits anchorClicked, which is passed on as linkActivated for the owner to
    // decide.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars are needed: the bubble gives the view the full height of its text.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Leaves the background unpainted, so the bubble drawn by the parent shows through.
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Reached with Tab to select its text or follow its links: the ring lies just around the bare text.
    Style::ringFocusOf(this, this, 6, 4);
    connect(this, &QTextBrowser::anchorClicked, this, &ChatTextView::linkActivated);
}

// Parses the text as GitHub-style Markdown with HTML switched off, then replaces images and sets
// the line spacing. The order matters, since setMarkdown() builds new content and would discard
// earlier changes.
void ChatTextView::setMarkdownText(const QString& text)
{
    ++m_parses;
    document()->setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                                   | QTextDocument::MarkdownNoHTML));
    dropImages();
    // Line spacing of answers: 3 points between lines.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    // Merging changes just the line height; headings and lists keep the rest of their block
    // formats.
    cursor.mergeBlockFormat(f);
}

// For text to be shown exactly as typed: Markdown signs stay visible as characters.
void ChatTextView::setLiteralText(const QString& text) { document()->setPlainText(text); }

void ChatTextView::dropImages()
{
    // Nothing is fetched for an answer: every image becomes its alternative text.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            // Prefers the alternative text, then the title. If both are empty, the image is simply
            // removed.
            QString alt = image.stringProperty(QTextFormat::ImageAltText);
            if (alt.isEmpty())
                alt = image.stringProperty(QTextFormat::ImageTitle);
            QTextCursor cursor(document());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // The empty character format makes the replacement ordinary text. It is no longer
            // found as an image, so every call leaves fewer of them and the recursion ends.
            cursor.insertText(alt, QTextCharFormat());
            // The block changed under the iterator: start it again.
            return dropImages();
        }
    }
}

// Returns the width the text really needs, at most maxWidth, so short messages get narrow bubbles.
// An ideal width of 120.3 with a limit of 400 gives 122: rounded up, plus one pixel to spare.
// Despite being const, it changes the text width of the document.
int ChatTextView::naturalWidth(int maxWidth) const
{
    QTextDocument* doc = document();
    doc->setTextWidth(maxWidth);
    return std::min(maxWidth, int(std::ceil(doc->idealWidth())) + 1);
}

// Lays the text out at the given width and rounds the height up, so a height of 40.2 becomes 41
// and the last line is not cut. The document keeps this width afterwards.
int ChatTextView::heightAt(int width) const
{
    QTextDocument* doc = document();
    doc->setTextWidth(width);
    return int(std::ceil(doc->size().height()));
}

// ---- Suggested questions and chips ---------------------------------------------------------------

SuggestedQuestion::SuggestedQuestion(const QString& text, std::function<void(const QString&)> onSelect, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The handler receives the button's text as the question. It must hold a function, since
    // calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [this, onSelect = std::move(onSelect)] { onSelect(this->text()); });
}

// The 48 pixels beside the text cover what painting takes, 12 on the left and 32 on the right for
// the arrow, with 4 to spare.
QSize SuggestedQuestion::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 24 + 24, fm.height() + 24);
}

void SuggestedQuestion::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChatLook::Colors c = ChatLook::colors(this);
    p.setPen(Qt::NoPen);
    // The fill gets stronger from rest to hover to pressed.
    p.setBrush(withAlpha(c.secondary, isDown() ? 0.12 : (underMouse() ? 0.08 : 0.055)));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setPen(c.text);
    // Keeps the last 32 pixels free for the arrow; a longer question is cut with an ellipsis.
    const QRect textRect = rect().adjusted(12, 0, -32, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    // The arrow up and to the right.
    QPen pen(c.tertiary, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The shaft runs from 24 to 16 pixels before the right edge and rises 8. The two short strokes
    // at its end form the head.
    const QPointF a(width() - 24, height() / 2.0 + 4), b(width() - 16, height() / 2.0 - 4);
    p.drawLine(a, b);
    p.drawLine(b, b + QPointF(-6, 0));
    p.drawLine(b, b + QPointF(0, 6));
    if (hasFocus())
        Style::paintFocusRing(p, QRectF(rect()), 10, ListPage::paletteFor(this));
}

// The list is built on first use and shared by later calls, so the reference returned stays valid.
const QStringList& EmptyChatView::questions()
{
    static const QStringList list{QStringLiteral("¿Qué prometí hacer esta semana?"),
                                  QStringLiteral("Resume las decisiones de mis últimas reuniones"),
                                  QStringLiteral("¿Qué riesgos o bloqueos se repitieron?")};
    return list;
}

namespace {
class SparklesMark : public QWidget {
public:
    explicit SparklesMark(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        ChatLook::paintSparkles(p, QRectF(2, 2, 24, 24), ChatLook::colors(this).blue);
    }
};
} // namespace

// Stacks the mark, the title, the explanation and one button per suggested question. Stretches
// above and below keep the group in the middle of the height.
EmptyChatView::EmptyChatView(std::function<void(const QString&)> onRecipe, QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(470);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 30, 30, 30);
    outer->setSpacing(18);
    outer->addStretch(1);

    auto* mark = new SparklesMark(this);
    outer->addWidget(mark, 0, Qt::AlignHCenter);

    auto* title = new QLabel(QStringLiteral("Pregunta a tu memoria de reuniones"), this);
    QFont tf = title->font();
    tf.setPointSizeF(19);
    tf.setWeight(QFont::Medium);
    tf.setStyleHint(QFont::Serif);
    tf.setFamilies({QStringLiteral("serif")});
    title->setFont(tf);
    title->setAlignment(Qt::AlignHCenter);
    // Wrapped in a narrow window rather than scrolled sideways.
    title->setWordWrap(true);
    auto* body = new QLabel(
        QStringLiteral("Merivane busca evidencia en tus notas y transcripciones locales, y cita las reuniones que usó."), this);
    body->setProperty("merivaneRole", QStringLiteral("secondary"));
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    body->setMaximumWidth(500);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    // Centred, as wide as the room allows up to the maximum.
    const auto centred = [](QWidget* w) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        // The factor of 100 against 1 on each side gives the widget nearly all the width until its
        // maximum is reached; the rest is then shared equally. A box limited to 490 in a room of
        // 600 gets 55 on either side.
        row->addWidget(w, 100);
        row->addStretch(1);
        return row;
    };
    texts->addLayout(centred(title));
    texts->addLayout(centred(body));
    outer->addLayout(texts);

    auto* questionBox = new QWidget(this);
    questionBox->setMaximumWidth(490);
    auto* ql = new QVBoxLayout(questionBox);
    ql->setContentsMargins(0, 0, 0, 0);
    ql->setSpacing(8);
    // All the buttons are given the same handler and differ by the text they pass to it.
    for (const QString& q : questions())
        ql->addWidget(new SuggestedQuestion(q, onRecipe, questionBox));
    outer->addLayout(centred(questionBox));
    outer->addStretch(1);
}

RecipeChip::RecipeChip(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(title);
    QFont f = font();
    // One point smaller than the inherited font, but at least 7. The limit also covers a font
    // sized in pixels, for which pointSizeF() is -1.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The action must hold a function, since a click calls it without a check.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// The sum mirrors paintEvent(): 9 of padding, 12 for the symbol, a gap of 5, the text, and 9
// again. A text 60 wide makes a chip of 95. A change in one place needs the same change in the
// other.
QSize RecipeChip::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(9 + 12 + 5 + fm.horizontalAdvance(text()) + 9, fm.height() + 10);
}

void RecipeChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChatLook::Colors c = ChatLook::colors(this);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c.secondary, isDown() ? 0.16 : 0.08));
    // A radius of half the height makes both ends round.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    paintSymbol(p, m_symbol, QRectF(9, (height() - 12) / 2.0, 12, 12), c.text);
    p.setPen(c.text);
    p.drawText(rect().adjusted(9 + 12 + 5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus())
        Style::paintFocusRing(p, QRectF(rect()), height() / 2.0, ListPage::paletteFor(this));
}

// ---- Bubbles --------------------------------------------------------------------------------------

QString ChatBubble::shortTime(const QTime& time)
{
    // The locale's short time, hours and minutes only (some locales add seconds).
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Removes the seconds together with the separator before them: HH:mm:ss becomes HH:mm, and a
    // format without seconds is left as it is.
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return QLocale().toString(time, format);
}

// The stored time is converted to the local time zone before it is formatted.
QString ChatBubble::timeText(const Timestamp& t) { return shortTime(t.toDateTime().toLocalTime().time()); }

ChatBubble::ChatBubble(const ChatMessage& message, QWidget* parent)
    : QWidget(parent), m_message(message), m_assistant(message.role == ChatMessage::Role::assistant)
{
    // Its height is the one for the width the column gives it (heightForWidth): a
    // fixed height would be the size hint's, for the column's whole width, and cut
    // the last line and the time of a bubble that wraps one more line at its own.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The role decides how the text is read. An answer is Markdown, while the user's message is
    // shown as typed, so an asterisk in it stays an asterisk.
    m_text = new ChatTextView(this);
    if (m_assistant)
        m_text->setMarkdownText(message.text);
    else
        m_text->setLiteralText(message.text);
    connect(m_text, &ChatTextView::linkActivated, this, &ChatBubble::linkActivated);

    m_time = new QLabel(timeText(message.createdAt), this);
    m_time->setTextFormat(Qt::PlainText);
    QFont tf = m_time->font();
    // The lower limit keeps the time readable and the size valid when the base font is small or
    // sized in pixels.
    tf.setPointSizeF(std::max(7.0, tf.pointSizeF() - 2));
    m_time->setFont(tf);
    QPalette tp = m_time->palette();
    tp.setColor(QPalette::WindowText, ChatLook::colors(this).tertiary);
    m_time->setPalette(tp);

    m_avatar = ChatLook::makeAvatar(m_assistant, this);
}

// Works out where the avatar, bubble, text and time go for a given total width. heightForWidth()
// and resizeEvent() both rely on it, so the height requested fits what is then laid out.
ChatBubble::Geometry ChatBubble::geometryFor(int width) const
{
    // Layouts ask the same width many times; laying text out is the costly part.
    if (width == m_cachedWidth)
        return m_cached;
    Geometry g;
    const int freeSpace = m_assistant ? answerFreeSpace : userFreeSpace;
    // Leaves room for the avatar and a free strip on the far side, but never goes below 66. At a
    // width of 600 an answer may take 600 - 31 - 8 - 70 = 491, and its text 465.
    const int maxBubble = std::max(2 * padding + 40, width - avatarSize - avatarGap - freeSpace);
    const int maxText = maxBubble - 2 * padding;
    const int timeWidth = m_time->sizeHint().width();
    // A very short message is widened to the width of its time, so that the time below it fits in
    // the bubble too.
    const int textWidth = std::max(m_text->naturalWidth(maxText), std::min(maxText, timeWidth));
    const int textHeight = m_text->heightAt(textWidth);
    const int timeHeight = m_time->sizeHint().height();
    const int bubbleWidth = textWidth + 2 * padding;
    // For text 40 high and a time 12 high this is 13 + 40 + 6 + 12 + 13 = 84.
    const int bubbleHeight = padding + textHeight + innerSpacing + timeHeight + padding;
    if (m_assistant) {
        g.avatar = QRect(0, 0, avatarSize, avatarSize);
        g.bubble = QRect(avatarSize + avatarGap, 0, bubbleWidth, bubbleHeight);
    } else {
        // The user's side is mirrored: the avatar sits at the right edge and the bubble grows
        // leftwards from it.
        g.avatar = QRect(width - avatarSize, 0, avatarSize, avatarSize);
        g.bubble = QRect(width - avatarSize - avatarGap - bubbleWidth, 0, bubbleWidth, bubbleHeight);
    }
    g.text = QRect(g.bubble.left() + padding, padding, textWidth, textHeight);
    g.time = QRect(g.bubble.left() + padding, padding + textHeight + innerSpacing, std::min(textWidth, timeWidth) + 1,
                   timeHeight);
    // A bubble lower than the avatar still gets the avatar's height.
    g.height = std::max(bubbleHeight, avatarSize);
    // The cache holds one width. It is valid only while the text and fonts stay the same, so
    // whatever changes them has to reset it, as changeEvent() does.
    m_cachedWidth = width;
    m_cached = g;
    return g;
}

int ChatBubble::heightForWidth(int width) const { return geometryFor(width).height; }

// Offers the parent's width, at least 300, with the height that belongs to it. The real height is
// settled by heightForWidth() once the layout knows the width.
QSize ChatBubble::sizeHint() const
{
    const int w = parentWidget() ? std::max(300, parentWidget()->width()) : 600;
    return QSize(w, heightForWidth(w));
}

// The width adds up to 195. A user's bubble there has 195 - 31 - 8 - 90 = 66 left, exactly the
// smallest bubble geometryFor() allows.
QSize ChatBubble::minimumSizeHint() const { return QSize(avatarSize + avatarGap + 2 * padding + 40 + 90, avatarSize); }

void ChatBubble::resizeEvent(QResizeEvent* event)
{
    const Geometry g = geometryFor(event->size().width());
    m_bubble = g.bubble;
    m_text->setGeometry(g.text);
    // Measuring leaves the document at the last width asked about, which may not be the one shown,
    // so the drawn width is set again here.
    m_text->document()->setTextWidth(g.text.width());
    m_time->setGeometry(g.time);
    m_avatar->setGeometry(g.avatar);
    // Asks the layout for another height only when the current one is wrong; once they match, no
    // further request is made.
    if (g.height != height())
        updateGeometry();
    update();
}

// A new font or style changes the text measurements without changing the width, so the cached
// geometry would wrongly be reused. No real width is -1, which forces a new calculation.
void ChatBubble::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_cachedWidth = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ChatBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChatLook::Colors c = ChatLook::colors(this);
    p.setPen(Qt::NoPen);
    p.setBrush(m_assistant ? c.bubbleAnswer : c.bubbleUser);
    // m_bubble dates from the last resize. The text, time and avatar are child widgets and appear
    // above this fill.
    p.drawRoundedRect(QRectF(m_bubble), 13, 13);
}

// The placeholder looks like an answer: the assistant's avatar, then a box with a spinner and a
// short text. The box is an ordinary child widget that supplies the layout and the area to paint.
ThinkingBubble::ThinkingBubble(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(ChatLook::makeAvatar(true, this), 0, Qt::AlignTop);
    m_box = new QWidget(this);
    auto* box = new QHBoxLayout(m_box);
    box->setContentsMargins(13, 13, 13, 13);
    box->setSpacing(8);
    box->addWidget(new Spinner(m_box), 0, Qt::AlignVCenter);
    auto* label = new QLabel(QStringLiteral("Buscando en tus reuniones…"), m_box);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("merivaneRole", QStringLiteral("secondary"));
    box->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(m_box, 0, Qt::AlignTop);
    // Takes the remaining width, so the box stays as wide as its content.
    row->addStretch(1);
}

void ThinkingBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ChatLook::colors(this).bubbleAnswer);
    // The box's geometry is in this widget's coordinates, so it can be painted here directly,
    // behind the spinner and the label.
    p.drawRoundedRect(QRectF(m_box->geometry()), 13, 13);
}
