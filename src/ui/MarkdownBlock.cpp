#include "MarkdownBlock.h"

#include "ChatBubble.h" // InertTextDocument
#include "ShellLook.h"
#include "WebLinkOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <cmath>

namespace {

// Qt hands these reader flags straight to its Markdown parser: no HTML at all,
// strike-through, and no indented code (a row never starts a code block).
constexpr int readerStrikeThrough = 0x0200;
constexpr int readerNoIndentedCode = 0x0010;
const QTextDocument::MarkdownFeatures readerFeatures(QTextDocument::MarkdownNoHTML | readerStrikeThrough
                                                     | readerNoIndentedCode);

struct RowLook {
    qreal size;
    QFont::Weight weight;
    int inset;
    bool lineSpacing;
};

RowLook lookOf(MarkdownRow::Kind kind)
{
    switch (kind) {
    case MarkdownRow::Kind::heading3: return {13, QFont::DemiBold, 7, false};
    case MarkdownRow::Kind::heading2: return {14, QFont::DemiBold, 9, false};
    case MarkdownRow::Kind::heading1: return {15, QFont::DemiBold, 11, false};
    case MarkdownRow::Kind::bullet:
    case MarkdownRow::Kind::paragraph: break;
    }
    return {13.5, QFont::Normal, 0, true};
}

QFont rowFont(const RowLook& look)
{
    QFont f;
    f.setPointSizeF(look.size * 0.75); // one design point is one pixel at 96 dots per inch
    f.setWeight(look.weight);
    return f;
}

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Three or more of `marker` and nothing else but spaces: a rule line.
bool isRuleLine(const QString& s, QChar marker)
{
    int count = 0;
    for (QChar c : s) {
        if (c == marker)
            ++count;
        else if (!isSpaceOrTab(c))
            return false;
    }
    return count >= 3;
}

const QString bulletMark = QStringLiteral("\u2022\t");

} // namespace

MarkdownBlock::MarkdownBlock(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("markdownBlock"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser#markdownBlock { background: transparent; border: none; padding: 0px; }"));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (WebLinkOpener::isOpenable(url))
            emit webLinkActivated(url);
    });
    render();
}

void MarkdownBlock::setMarkdownText(const QString& markdown)
{
    m_markdown = markdown;
    render();
}

QStringList MarkdownBlock::lines(const QString& markdown)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = markdown.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isLineEnd(markdown.at(i)))
            continue;
        const QString piece = markdown.mid(start, i - start);
        if (!piece.trimmed().isEmpty())
            out << piece;
        start = i + 1;
    }
    return out;
}

MarkdownRow MarkdownBlock::row(const QString& line)
{
    const QString t = line.trimmed();
    auto rest = [&t](int removed) { return t.mid(removed); };
    if (t.startsWith(QLatin1String("### ")))
        return {MarkdownRow::Kind::heading3, 0, rest(4)};
    if (t.startsWith(QLatin1String("## ")))
        return {MarkdownRow::Kind::heading2, 0, rest(3)};
    if (t.startsWith(QLatin1String("# ")))
        return {MarkdownRow::Kind::heading1, 0, rest(2)};
    if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")) || t.startsWith(QStringLiteral("\u2022 "))) {
        const int indent = line.startsWith(QLatin1String("  ")) ? bulletIndent : 0;
        return {MarkdownRow::Kind::bullet, indent, rest(2)};
    }
    return {MarkdownRow::Kind::paragraph, 0, t};
}

QList<MarkdownRow> MarkdownBlock::rows(const QString& markdown)
{
    QList<MarkdownRow> out;
    for (const QString& line : lines(markdown))
        out << row(line);
    return out;
}

QString MarkdownBlock::literalBlockStart(const QString& inlineText)
{
    // A row is inline text only. Each row goes to the reader as a paragraph of its
    // own, so whatever the reader would take as the start of a block is escaped;
    // a backslash before ASCII punctuation shows the character itself.
    qsizetype lead = 0;
    while (lead < inlineText.size() && isSpaceOrTab(inlineText.at(lead)))
        ++lead;
    QString s = inlineText.mid(lead);
    if (s.isEmpty())
        return s;
    const QChar first = s.at(0);
    const QString escaped = QLatin1Char('\\') + s;
    switch (first.unicode()) {
    case '#': case '>': case '+': case '-': case '=':
        return escaped;
    case '*':
        if (s.size() == 1 || isSpaceOrTab(s.at(1)) || isRuleLine(s, first))
            return escaped;
        return s;
    case '_':
        return isRuleLine(s, first) ? escaped : s;
    case '`':
    case '~': {
        qsizetype run = 0;
        while (run < s.size() && s.at(run) == first)
            ++run;
        // A back-quote fence cannot hold a back-quote after it; such a line is a code span.
        if (run >= 3 && (first == QLatin1Char('~') || !s.mid(run).contains(QLatin1Char('`'))))
            return escaped;
        return s;
    }
    case '[': {
        static const QRegularExpression definition(QStringLiteral("^\\[(?:[^\\\\\\[\\]]|\\\\.)*\\]:"));
        return definition.match(s).hasMatch() ? escaped : s;
    }
    default:
        break;
    }
    if (first.isDigit()) {
        static const QRegularExpression numbered(QStringLiteral("^[0-9]{1,9}(?=[.)](?:[ \\t]|$))"));
        const QRegularExpressionMatch m = numbered.match(s);
        if (m.hasMatch())
            s.insert(m.capturedLength(), QLatin1Char('\\'));
    }
    return s;
}

QString MarkdownBlock::rowText(int row) const
{
    const QTextBlock block = document()->findBlockByNumber(row);
    if (row < 0 || row >= m_rows.size() || !block.isValid())
        return QString();
    QString text = block.text();
    if (m_rows.at(row).kind == MarkdownRow::Kind::bullet)
        text.remove(0, bulletMark.size());
    return text;
}

void MarkdownBlock::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    // The text's colours come from the palette of the appearance.
    if (ShellLook::appearanceChanged(event, m_styledDark))
        render();
}

void MarkdownBlock::render()
{
    m_rows = rows(m_markdown);
    const Style::Palette palette = ShellLook::palette();
    m_styledDark = palette.dark;

    // The document is built aside and shown once, so it is laid out once.
    auto* doc = new InertTextDocument(this);
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(rowFont(lookOf(MarkdownRow::Kind::paragraph)));
    QTextOption wrap = doc->defaultTextOption();
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(wrap);

    if (!m_rows.isEmpty()) {
        QString source;
        for (const MarkdownRow& r : std::as_const(m_rows)) {
            if (!source.isEmpty())
                source += QLatin1String("\n\n");
            source += literalBlockStart(r.text);
        }
        doc->setMarkdown(source, readerFeatures);
        if (doc->blockCount() != m_rows.size()) {
            // Some row did not read as exactly one paragraph: read row by row, and
            // show a row that still does not as typed.
            doc->clear();
            QTextCursor cursor(doc);
            for (qsizetype i = 0; i < m_rows.size(); ++i) {
                if (i > 0)
                    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                InertTextDocument one;
                one.setMarkdown(literalBlockStart(m_rows.at(i).text), readerFeatures);
                if (one.blockCount() == 1)
                    cursor.insertFragment(QTextDocumentFragment(&one));
                else
                    cursor.insertText(m_rows.at(i).text, QTextCharFormat());
            }
        }
    }

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextBlock block = doc->begin();
    for (qsizetype i = 0; i < m_rows.size() && block.isValid(); ++i, block = block.next()) {
        const MarkdownRow& r = m_rows.at(i);
        const RowLook look = lookOf(r.kind);
        const bool heading = look.weight != QFont::Normal;
        auto styled = [&](QTextCharFormat f) {
            f.clearProperty(QTextFormat::FontPixelSize);
            f.setFontPointSize(look.size * 0.75);
            const int weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : QFont::Normal;
            if (weight < look.weight)
                f.setFontWeight(look.weight);
            if (f.isAnchor() && WebLinkOpener::isOpenable(QUrl(f.anchorHref()))) {
                f.setForeground(palette.blue);
                f.setFontUnderline(true);
            } else if (f.isAnchor()) {
                // Only web links are live; any other address stays text.
                f.setAnchor(false);
                f.clearProperty(QTextFormat::AnchorHref);
                f.clearProperty(QTextFormat::AnchorName);
                f.clearProperty(QTextFormat::TextUnderlineStyle);
                f.clearProperty(QTextFormat::FontUnderline);
                f.clearForeground();
            }
            return f;
        };
        // Plain text of a body row already has the document's font and the palette's colour.
        auto needsStyle = [heading](const QTextCharFormat& f) {
            return heading || f.isAnchor() || f.isImageFormat() || f.hasProperty(QTextFormat::FontPointSize)
                || f.hasProperty(QTextFormat::FontPixelSize) || f.hasProperty(QTextFormat::FontFixedPitch)
                || f.hasProperty(QTextFormat::FontFamilies);
        };

        struct Piece {
            int position;
            int length;
            QTextCharFormat format;
        };
        QList<Piece> pieces;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && needsStyle(fragment.charFormat()))
                pieces.append({fragment.position(), fragment.length(), fragment.charFormat()});
        }
        // From the end, so an image turned into its text moves nothing still to do.
        for (auto p = pieces.crbegin(); p != pieces.crend(); ++p) {
            QTextCursor c(doc);
            c.setPosition(p->position);
            c.setPosition(p->position + p->length, QTextCursor::KeepAnchor);
            if (p->format.isImageFormat()) {
                const QTextImageFormat image = p->format.toImageFormat();
                QString alt = image.stringProperty(QTextFormat::ImageAltText);
                if (alt.isEmpty())
                    alt = image.stringProperty(QTextFormat::ImageTitle);
                c.insertText(alt, styled(QTextCharFormat()));
            } else {
                c.setCharFormat(styled(p->format));
            }
        }

        QTextBlockFormat format;
        format.setTopMargin((i > 0 ? rowSpacing : 0) + look.inset);
        format.setBottomMargin(0);
        if (look.lineSpacing)
            format.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        if (r.kind == MarkdownRow::Kind::bullet) {
            QTextCharFormat mark = styled(QTextCharFormat());
            mark.setForeground(palette.secondaryText);
            const qreal hang = QFontMetricsF(rowFont(look)).horizontalAdvance(QChar(0x2022)) + 9;
            format.setLeftMargin(r.indent + hang);
            format.setTextIndent(-hang);
            // Tab stops count from the start of the first line, the bullet's place.
            format.setTabPositions({QTextOption::Tab(hang, QTextOption::LeftTab)});
            QTextCursor c(block);
            c.insertText(bulletMark, mark);
        }
        QTextCursor c(block);
        c.setBlockFormat(format);
    }
    cursor.endEditBlock();

    // The editor deletes a document of its own; one of ours is deleted here.
    QTextDocument* old = document();
    const bool ours = old && old->parent() == this;
    setDocument(doc);
    if (ours)
        old->deleteLater(); // long notes take a while to free: not before they are painted
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &MarkdownBlock::fitHeight);
    fitHeight();
}

void MarkdownBlock::fitHeight()
{
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}
