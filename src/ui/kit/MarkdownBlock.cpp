/*
 * Turns notes in a small Markdown dialect into a text document and shows it in a browser widget as
 * tall as its text. Data runs one way: lines() splits the notes, row() sorts a line into heading,
 * bullet or paragraph, InlineReader turns its text into styled spans, and render() writes them
 * into a fresh document, one block per row. Layout then runs in slices: render() lays out the
 * visible part, the zero-interval timer calls layOutMore() until the last block has lines, and
 * fitHeight() turns the progress into a fixed widget height. A new text or a change of appearance
 * rebuilds the whole document.
 */
#include "MarkdownBlock.h"

#include "InertTextDocument.h"
#include "ShellLook.h"
#include "Style.h"
#include "app/WebLinkOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// How a kind of row looks: size is in design pixels, inset is extra space above the row on top of
// the row spacing, and lineSpacing asks for a little more room between wrapped lines.
struct RowLook {
    qreal size;
    QFont::Weight weight;
    int inset;
    bool lineSpacing;
};

// Bullets and paragraphs leave the switch and share the body look, the one look with normal
// weight. charFormat() relies on that: a weight other than normal is its sign to write out size
// and weight.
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

// The size may be fractional, so it is set as a real number: body text of 13.5 pixels becomes
// 10.125 points.
QFont rowFont(const RowLook& look)
{
    QFont f;
    f.setPointSizeF(look.size * 0.75); // one design point is one pixel at 96 dots per inch
    f.setWeight(look.weight);
    return f;
}

// The range covers line feed, vertical tab, form feed and carriage return. A CR LF pair counts as
// two ends with an empty line between them, which lines() drops.
bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The tab carries the text to the tab stop that render() sets at the hanging indent. rowText()
// strips the mark by its length, so the two must stay in step.
const QString bulletMark = QStringLiteral("\u2022\t");

// ---- Inline reader ---------------------------------------------------------------------------
// Follows the common Markdown rules for inline text: backslash escapes, entities,
// code spans, emphasis and strong with * and _ (flanking runs, the rule of three),
// strike-through with one or two tildes, inline links and images with balanced
// parentheses, and <scheme:...> / <address@host> autolinks. There are no link
// definitions, so reference links stay text; HTML is never read.

bool isAsciiPunct(char16_t c)
{
    // The four ranges hold the 32 ASCII punctuation characters, which are also the ones a
    // backslash can escape.
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool isSpaceAt(const QString& s, qsizetype i) // outside the text counts as space
{
    // A run of marks at the very start asks for index -1 and one at the very end for size().
    // Counting both as space lets "*a*" open and close at the borders of the text.
    if (i < 0 || i >= s.size())
        return true;
    const QChar c = s.at(i);
    return c.isSpace() || c.category() == QChar::Separator_Space;
}

bool isPunctAt(const QString& s, qsizetype i)
{
    // The outside of the text is space, not punctuation, so that a position there gets one answer
    // from the two tests.
    if (i < 0 || i >= s.size())
        return false;
    const QChar c = s.at(i);
    return isAsciiPunct(c.unicode()) || c.isPunct() || c.isSymbol();
}

// Looked up by a plain scan with exact case, so the order of the table does not matter but
// "dagger" and "Dagger" are two entries.
struct NamedEntity {
    const char* name;
    char32_t code;
};

// Entities a summary may plausibly hold; an unknown name stays as typed.
constexpr NamedEntity namedEntities[] = {
    {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62}, {"OElig", 338}, {"oelig", 339},
    {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376}, {"fnof", 402}, {"circ", 710}, {"tilde", 732},
    {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206},
    {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218},
    {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226},
    {"hellip", 8230}, {"permil", 8240}, {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249}, {"rsaquo", 8250},
    {"euro", 8364}, {"trade", 8482}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595},
    {"harr", 8596}, {"rArr", 8658}, {"hArr", 8660}, {"minus", 8722}, {"infin", 8734}, {"asymp", 8776},
    {"ne", 8800}, {"le", 8804}, {"ge", 8805},
};

// The Latin-1 entities, from U+00A0 on.
constexpr const char* latin1Entities[] = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo",
    "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",
    "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute",
    "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash",
    "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde",
    "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc",
    "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave",
    "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
};

// An entity at `i` ("&name;", "&#123;", "&#x7B;"): its text, and where it ends.
bool readEntity(const QString& s, qsizetype i, QString& text, qsizetype& end)
{
    // On failure the function returns false and leaves both outputs untouched; the callers then
    // show the "&" as ordinary text.
    qsizetype j = i + 1;
    const qsizetype n = s.size();
    if (j < n && s.at(j) == QLatin1Char('#')) {
        ++j;
        const bool hex = j < n && (s.at(j) == QLatin1Char('x') || s.at(j) == QLatin1Char('X'));
        if (hex)
            ++j;
        const qsizetype digits = j;
        char32_t code = 0;
        // The limit on digits keeps the number far inside 32 bits: at most 9999999 in decimal or
        // 0xFFFFFF in hex. A longer number stops at the limit, finds a digit where ";" should be,
        // and is no entity.
        while (j < n && j - digits < (hex ? 6 : 7)) {
            const char16_t c = s.at(j).unicode();
            int value = -1;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            if (value < 0)
                break;
            code = code * (hex ? 16 : 10) + char32_t(value);
            ++j;
        }
        if (j == digits || j >= n || s.at(j) != QLatin1Char(';'))
            return false;
        // Zero, values past the end of Unicode and lone surrogates are no characters, so they
        // become the replacement character instead of broken text.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        // Goes through UCS-4 because a code above 0xFFFF needs two QChars.
        text = QString::fromUcs4(&code, 1);
        end = j + 1;
        return true;
    }
    const qsizetype start = j;
    // Names are ASCII letters and digits, at most 32 of them, and must end in ";". A bare "&" or
    // "AT&T" therefore stays as typed.
    while (j < n && j - start < 32 && s.at(j).unicode() < 128 && s.at(j).isLetterOrNumber())
        ++j;
    if (j == start || j >= n || s.at(j) != QLatin1Char(';'))
        return false;
    const QStringView name = QStringView(s).mid(start, j - start);
    for (qsizetype k = 0; k < qsizetype(std::size(latin1Entities)); ++k) {
        if (name == QLatin1String(latin1Entities[k])) {
            // The position in the table is the offset from U+00A0, so the table must keep its
            // order without gaps: "copy" is at index 9 and gives U+00A9.
            text = QChar(char16_t(0xA0 + k));
            end = j + 1;
            return true;
        }
    }
    for (const NamedEntity& e : namedEntities) {
        if (name == QLatin1String(e.name)) {
            text = QString::fromUcs4(&e.code, 1);
            end = j + 1;
            return true;
        }
    }
    return false;
}

// Backslash escapes and entities resolved, as in a link's address or title.
QString unescaped(QStringView raw)
{
    const QString s = raw.toString();
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A backslash before anything but ASCII punctuation stays as it is. An escaped character
        // is consumed here, so "\&amp;" gives the text "&amp;" and is not read as an entity.
        if (c == QLatin1Char('\\') && i + 1 < s.size() && isAsciiPunct(s.at(i + 1).unicode())) {
            out += s.at(++i);
            continue;
        }
        QString entity;
        qsizetype end = 0;
        if (c == QLatin1Char('&') && readEntity(s, i, entity, end)) {
            out += entity;
            // One short of the end, because the loop's own step adds the missing one.
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// One piece of the row in reading order. It is plain or finished text, a run of emphasis marks if
// delimiter is set, or an open bracket if bracket is set. Later steps change nodes in place, so
// that what never finds its partner is still there to be shown as typed.
struct Node {
    QString text;
    // InlineSpan style bits, added one by one as the pairs of marks around the node are found.
    unsigned styles = 0;
    // Index into the reader's m_links, or -1 for no link.
    int link = -1;
    bool plain = false; // an image's alternative text takes no style
    // A run of * _ ~ that may open or close.
    char16_t delimiter = 0;
    // Marks not yet used up by a pair; what is left at the end is shown as text.
    int count = 0;
    // The length as read. The rule of three works on this and not on the shrinking count.
    int original = 0;
    bool canOpen = false;
    bool canClose = false;
    bool inWord = false; // letters on both sides
    // "[" or "![" waiting for its "]".
    bool bracket = false;
    bool image = false;
    // Cleared on a "[" that stands before a finished link; its "]" then makes no link of its own.
    bool active = true;

    // A run shows its unused marks and nothing once they are spent; its text field is ignored.
    QString shown() const { return delimiter ? QString(count, QChar(delimiter)) : text; }
};

struct Link {
    QString href;
    QString title;
};

// Reads one row in two stages: a pass from left to right makes nodes, and processEmphasis() pairs
// the marks among them, early for the inside of a link or image and at the end for the rest. The
// lists are not cleared, so an instance serves for one read(). It keeps a reference to the string,
// which must outlive it.
class InlineReader {
public:
    explicit InlineReader(const QString& s) : m_s(s) {}

    QList<InlineSpan> read()
    {
        const qsizetype n = m_s.size();
        qsizetype i = 0;
        // A case either moves i on and continues, or breaks out of the switch to have its
        // character taken as plain text.
        while (i < n) {
            const char16_t c = m_s.at(i).unicode();
            switch (c) {
            case '\\':
                if (i + 1 < n && isAsciiPunct(m_s.at(i + 1).unicode())) {
                    addText(QString(m_s.at(i + 1)));
                    i += 2;
                } else {
                    addText(QStringLiteral("\\"));
                    ++i;
                }
                continue;
            case '`': i = codeSpan(i); continue;
            case '*':
            case '_':
            case '~': i = delimiterRun(i); continue;
            case '!':
                if (i + 1 < n && m_s.at(i + 1) == QLatin1Char('[')) {
                    openBracket(true);
                    i += 2;
                    continue;
                }
                break;
            case '[':
                openBracket(false);
                ++i;
                continue;
            case ']': i = closeBracket(i); continue;
            case '<': {
                const qsizetype end = autolink(i);
                // autolink() gives back i itself when there is no link here; the "<" is then plain
                // text.
                if (end > i) {
                    i = end;
                    continue;
                }
                break;
            }
            case '&': {
                QString entity;
                qsizetype end = 0;
                if (readEntity(m_s, i, entity, end)) {
                    addText(entity);
                    i = end;
                    continue;
                }
                break;
            }
            case 0: // a NUL is never shown as such
                addText(QString(QChar(QChar::ReplacementCharacter)));
                ++i;
                continue;
            default: break;
            }
            // Plain text up to the next character that may mean something.
            qsizetype j = i + 1;
            // The scan starts one past i, so a "!", "<" or "&" that turned out to mean nothing is
            // taken along as text. Without that the loop would stop on the same character forever.
            while (j < n) {
                const char16_t d = m_s.at(j).unicode();
                if (d == '\\' || d == '`' || d == '*' || d == '_' || d == '~' || d == '!' || d == '[' || d == ']'
                    || d == '<' || d == '&' || d == 0)
                    break;
                ++j;
            }
            addText(m_s.mid(i, j - i));
            i = j;
        }
        // Node indices start at 0, so a bottom of -1 takes in the runs that are still unpaired
        // outside links.
        processEmphasis(-1);

        QList<InlineSpan> out;
        int outLink = -1; // the link of the last span, so two links side by side stay two
        for (const Node& node : m_nodes) {
            QString shown = node.shown();
            // Spent runs and the emptied "[" of a link leave no span.
            if (shown.isEmpty())
                continue;
            // The words of an image drop both style and link, even when the image stands inside a
            // link.
            const int link = node.plain ? -1 : node.link;
            const unsigned styles = node.plain ? 0 : node.styles;
            // Neighbours of equal look become one span. In "a\*b" the pieces end up as one, and so
            // does a leftover mark with the text beside it.
            if (!out.isEmpty() && out.last().styles == styles && outLink == link) {
                out.last().text += shown;
                continue;
            }
            InlineSpan span;
            span.text = std::move(shown);
            span.styles = styles;
            if (link >= 0) {
                span.href = m_links.at(link).href;
                span.title = m_links.at(link).title;
            }
            out.append(std::move(span));
            outLink = link;
        }
        return out;
    }

private:
    void addText(const QString& text, unsigned styles = 0)
    {
        // Text may join the last node only if that is plain text of the same style. Added to a run
        // of marks it would be lost, since shown() ignores the text there; added to a "[" it would
        // be cleared with the bracket when the link is made.
        if (!m_nodes.empty() && !m_nodes.back().delimiter && !m_nodes.back().bracket && m_nodes.back().link < 0
            && !m_nodes.back().plain && m_nodes.back().styles == styles) {
            m_nodes.back().text += text;
            return;
        }
        Node node;
        node.text = text;
        node.styles = styles;
        m_nodes.push_back(std::move(node));
    }

    qsizetype codeSpan(qsizetype i)
    {
        const qsizetype n = m_s.size();
        qsizetype run = i;
        while (run < n && m_s.at(run) == QLatin1Char('`'))
            ++run;
        const qsizetype length = run - i;
        // The closing run has the same length exactly.
        for (qsizetype j = run; j < n;) {
            // Runs of another length are stepped over whole and belong to the content: in
            // "``a`b``" the single backtick is skipped and the span holds "a`b".
            if (m_s.at(j) != QLatin1Char('`')) {
                ++j;
                continue;
            }
            qsizetype k = j;
            while (k < n && m_s.at(k) == QLatin1Char('`'))
                ++k;
            if (k - j == length) {
                QString content = m_s.mid(run, j - run);
                bool allSpace = true;
                for (QChar c : std::as_const(content))
                    allSpace = allSpace && c == QLatin1Char(' ');
                // One space is taken off at both ends so that code can start or end with a
                // backtick: "`` ` ``" shows a lone backtick. Content made of spaces alone is kept
                // whole.
                if (content.size() >= 2 && !allSpace && content.startsWith(QLatin1Char(' '))
                    && content.endsWith(QLatin1Char(' ')))
                    content = content.mid(1, content.size() - 2);
                // The content goes straight into a node and past the switch in read(), so marks,
                // escapes and entities within code stay as typed.
                Node node;
                node.text = content;
                node.styles = InlineSpan::code;
                m_nodes.push_back(std::move(node));
                return k;
            }
            j = k;
        }
        // With no closing run the backticks are text, and reading goes on right after them, so
        // what follows still gets its own marks read.
        addText(m_s.mid(i, length));
        return run;
    }

    qsizetype delimiterRun(qsizetype i)
    {
        const qsizetype n = m_s.size();
        const QChar c = m_s.at(i);
        qsizetype end = i;
        while (end < n && m_s.at(end) == c)
            ++end;
        const int length = int(end - i);
        Node node;
        node.delimiter = c.unicode();
        node.count = node.original = length;
        if (c == QLatin1Char('~')) {
            // One or two tildes, not touching a space on the side they face.
            if (length > 2) {
                // Three or more tildes are plain text as a whole, not a strike-through with tildes
                // left over.
                addText(m_s.mid(i, length));
                return end;
            }
            node.canOpen = !isSpaceAt(m_s, end);
            node.canClose = !isSpaceAt(m_s, i - 1);
        } else {
            // Left-flanking means the run leans on the text after it, right-flanking on the text
            // before it. In "a *b* c" the first run is left-flanking and the second
            // right-flanking; in "a*b" the run is both.
            const bool leftFlanking = !isSpaceAt(m_s, end)
                && (!isPunctAt(m_s, end) || isSpaceAt(m_s, i - 1) || isPunctAt(m_s, i - 1));
            const bool rightFlanking = !isSpaceAt(m_s, i - 1)
                && (!isPunctAt(m_s, i - 1) || isSpaceAt(m_s, end) || isPunctAt(m_s, end));
            node.inWord = !isSpaceAt(m_s, i - 1) && !isPunctAt(m_s, i - 1) && !isSpaceAt(m_s, end)
                && !isPunctAt(m_s, end);
            if (c == QLatin1Char('*')) {
                node.canOpen = leftFlanking;
                node.canClose = rightFlanking;
            } else {
                // An underscore inside a word does nothing: in "snake_case" the run flanks both
                // ways with no punctuation beside it, so it can neither open nor close. A star in
                // the same place could do both.
                node.canOpen = leftFlanking && (!rightFlanking || isPunctAt(m_s, i - 1));
                node.canClose = rightFlanking && (!leftFlanking || isPunctAt(m_s, end));
            }
        }
        // A run that can do neither, such as a star between two spaces, is text at once and is
        // kept out of the list of runs.
        if (!node.canOpen && !node.canClose) {
            addText(m_s.mid(i, length));
            return end;
        }
        // Stored as an index, since pointers into m_nodes would break as the vector grows.
        m_delimiters.push_back(int(m_nodes.size()));
        m_nodes.push_back(std::move(node));
        return end;
    }

    // The node holds the bracket as text from the start, so if no address follows, nothing has to
    // be restored.
    void openBracket(bool image)
    {
        Node node;
        node.text = image ? QStringLiteral("![") : QStringLiteral("[");
        node.bracket = true;
        node.image = image;
        m_brackets.push_back(int(m_nodes.size()));
        m_nodes.push_back(std::move(node));
    }

    // Tries to finish the innermost open bracket. Whatever the outcome, that bracket leaves the
    // stack, so a "[" is paired at most once.
    qsizetype closeBracket(qsizetype i)
    {
        if (m_brackets.empty()) {
            addText(QStringLiteral("]"));
            return i + 1;
        }
        const int opener = m_brackets.back();
        m_brackets.pop_back();
        Link link;
        // The address is read before anything is changed; a failure here costs no more than a "]"
        // shown as text.
        const qsizetype end = m_nodes[opener].active ? inlineLink(i + 1, link) : -1;
        if (end < 0) {
            m_nodes[opener].bracket = false; // now plain text
            addText(QStringLiteral("]"));
            return i + 1;
        }
        // The marks within the brackets are paired first and their leftovers dropped from the
        // list. A run inside a link can thus not pair with one outside it.
        processEmphasis(opener);
        Node& open = m_nodes[opener];
        open.bracket = false;
        if (open.image) {
            // Only the words are shown; nothing is loaded.
            QString alt;
            // Takes the words of the nodes inside without their styles; marks that found no
            // partner are part of the words.
            for (size_t k = opener + 1; k < m_nodes.size(); ++k)
                alt += m_nodes[k].shown();
            // Cutting the nodes off leaves no stale index: processEmphasis() has removed the runs
            // above the opener, and the brackets still on the stack lie below it.
            m_nodes.resize(opener + 1);
            Node& shown = m_nodes[opener];
            shown.text = alt;
            shown.plain = true;
            shown.styles = 0;
            return end;
        }
        // The "[" disappears, but its node stays, as removing it would shift the indices held
        // elsewhere.
        open.text.clear();
        const int index = int(m_links.size());
        m_links.push_back(std::move(link));
        for (size_t k = opener + 1; k < m_nodes.size(); ++k) {
            // A node that already has a link, such as an autolink between the brackets, keeps its
            // own address.
            if (!m_nodes[k].plain && m_nodes[k].link < 0)
                m_nodes[k].link = index;
        }
        // A link holds no other link: the brackets before it stay text.
        for (int b : m_brackets) {
            // Image brackets stay active, because an image's words may contain a link.
            if (!m_nodes[b].image)
                m_nodes[b].active = false;
        }
        return end;
    }

    // "(address "title")" at `i`: where it ends, or -1.
    qsizetype inlineLink(qsizetype i, Link& link) const
    {
        // Handles both forms of address, "<...>" and bare, then an optional title. The title may
        // already be written to link when -1 is returned; closeBracket() throws the link away in
        // that case.
        const qsizetype n = m_s.size();
        if (i >= n || m_s.at(i) != QLatin1Char('('))
            return -1;
        auto skipSpace = [&](qsizetype j) {
            while (j < n && (m_s.at(j) == QLatin1Char(' ') || m_s.at(j) == QLatin1Char('\t')))
                ++j;
            return j;
        };
        qsizetype j = skipSpace(i + 1);
        QStringView address;
        if (j < n && m_s.at(j) == QLatin1Char('<')) {
            const qsizetype start = j + 1;
            for (j = start; j < n; ++j) {
                const QChar c = m_s.at(j);
                if (c == QLatin1Char('\\') && j + 1 < n && isAsciiPunct(m_s.at(j + 1).unicode()))
                    ++j;
                else if (c == QLatin1Char('<'))
                    return -1;
                else if (c == QLatin1Char('>'))
                    break;
            }
            if (j >= n)
                return -1;
            // The view points into m_s and is unescaped only at the end, once the whole form has
            // proved right.
            address = QStringView(m_s).mid(start, j - start);
            ++j;
        } else {
            const qsizetype start = j;
            int depth = 0;
            for (; j < n; ++j) {
                const QChar c = m_s.at(j);
                if (c == QLatin1Char('\\') && j + 1 < n && isAsciiPunct(m_s.at(j + 1).unicode())) {
                    ++j;
                } else if (c == QLatin1Char('(')) {
                    // Caps the nesting of parentheses in a bare address at 32; deeper ones make it
                    // no link.
                    if (++depth > 32)
                        return -1;
                } else if (c == QLatin1Char(')')) {
                    // The first ")" without a partner ends the address. For "(a(b)c)" the depth
                    // goes to 1 and back to 0, the last ")" finds 0, and the address is "a(b)c".
                    if (depth == 0)
                        break;
                    --depth;
                } else if (c.unicode() <= ' ' || c.unicode() == 0x7F) {
                    // A space or control character ends a bare address; an address with spaces
                    // needs the "<...>" form.
                    break;
                }
            }
            if (depth != 0)
                return -1;
            address = QStringView(m_s).mid(start, j - start);
        }
        const qsizetype afterAddress = j;
        j = skipSpace(j);
        // A title needs white space between it and the address, hence the check that skipSpace()
        // moved on.
        if (j < n && j > afterAddress
            && (m_s.at(j) == QLatin1Char('"') || m_s.at(j) == QLatin1Char('\'') || m_s.at(j) == QLatin1Char('('))) {
            // A title closes with the quote it opened with, or with ")" after "(". In the last
            // form a further unescaped "(" makes the whole thing no link.
            const QChar close = m_s.at(j) == QLatin1Char('(') ? QLatin1Char(')') : m_s.at(j);
            const qsizetype start = j + 1;
            for (j = start; j < n; ++j) {
                const QChar c = m_s.at(j);
                if (c == QLatin1Char('\\') && j + 1 < n && isAsciiPunct(m_s.at(j + 1).unicode()))
                    ++j;
                else if (c == close)
                    break;
                else if (close == QLatin1Char(')') && c == QLatin1Char('('))
                    return -1;
            }
            if (j >= n)
                return -1;
            link.title = unescaped(QStringView(m_s).mid(start, j - start));
            j = skipSpace(j + 1);
        }
        if (j >= n || m_s.at(j) != QLatin1Char(')'))
            return -1;
        link.href = unescaped(address);
        return j + 1;
    }

    // "<scheme:...>" or "<address@host>" at `i`: where it ends, or `i`.
    qsizetype autolink(qsizetype i)
    {
        // "\G" ties the match to position i; without it the search would run on and find a link
        // further along the row. Both expressions are static, so they are built once and not for
        // each row.
        static const QRegularExpression uri(QStringLiteral("\\G<([A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\x00-\\x20<>]*)>"));
        static const QRegularExpression email(QStringLiteral(
            "\\G<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?"
            "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?)*)>"));
        Link link;
        QRegularExpressionMatch m = uri.match(m_s, i);
        if (m.hasMatch()) {
            link.href = m.captured(1);
        } else {
            m = email.match(m_s, i);
            if (!m.hasMatch())
                return i;
            // An address with "@" gets the mailto scheme in its href, while the text shown stays
            // the bare address.
            link.href = QStringLiteral("mailto:") + m.captured(1);
        }
        Node node;
        node.text = m.captured(1);
        node.link = int(m_links.size());
        m_links.push_back(std::move(link));
        m_nodes.push_back(std::move(node));
        // The whole match with both angle brackets is passed over, so marks within the address are
        // not read.
        return m.capturedEnd(0);
    }

    // Pairs the delimiter runs after node `bottom`, innermost first, and drops them from the list.
    void processEmphasis(int bottom)
    {
        // The list is in rising order of node index, so stepping back from its end finds where the
        // runs above bottom begin. Entries before that belong to the text outside the current
        // brackets and are not touched.
        auto firstAbove = [&] {
            size_t k = m_delimiters.size();
            while (k > 0 && m_delimiters[k - 1] > bottom)
                --k;
            return k;
        };
        const size_t first = firstAbove();
        // Lowest node an opener may sit above, per closer kind (character, can open, length mod 3).
        int openersBottom[3][2][3];
        for (auto& a : openersBottom)
            for (auto& b : a)
                for (int& v : b)
                    v = bottom;
        auto kindOf = [](char16_t c) { return c == '*' ? 0 : c == '_' ? 1 : 2; };

        size_t ci = first;
        while (ci < m_delimiters.size()) {
            Node& closer = m_nodes[m_delimiters[ci]];
            // Walks forward to the next run that can close, then looks back for the nearest
            // opener. That order is what makes inner pairs form before outer ones.
            if (!closer.canClose) {
                ++ci;
                continue;
            }
            const bool tilde = closer.delimiter == '~';
            // The floor remembers how far down a search for this kind of closer has already
            // failed, so that later ones do not repeat it and a row full of marks stays quick to
            // read.
            int& floor = openersBottom[kindOf(closer.delimiter)][closer.canOpen ? 1 : 0][closer.original % 3];
            std::optional<size_t> oi;
            // Tildes search down to bottom, because their match also depends on the count, which
            // is no part of the key of the floor.
            for (size_t k = ci; k > first && m_delimiters[k - 1] > (tilde ? bottom : floor); --k) {
                const Node& o = m_nodes[m_delimiters[k - 1]];
                if (o.delimiter != closer.delimiter || !o.canOpen)
                    continue;
                if (tilde) {
                    // Tildes pair with a run of the same length or not at all: "~a~~" is no
                    // strike-through.
                    if (o.count != closer.count)
                        continue;
                } else if ((o.inWord || closer.inWord) && (o.original + closer.original) % 3 == 0
                           && !(o.original % 3 == 0 && closer.original % 3 == 0)) {
                    // The rule of three, for runs inside a word (as the usual readers apply it).
                    continue;
                }
                oi = k - 1;
                break;
            }
            if (!oi) {
                // Nothing at or below the run just before this closer suits its kind, so the next
                // such closer looks only at runs after that.
                if (!tilde)
                    floor = ci > first ? m_delimiters[ci - 1] : bottom;
                // A run that cannot open either is of no more use and leaves the list; its node
                // still shows the marks. One that can open stays for closers to come.
                if (!closer.canOpen)
                    m_delimiters.erase(m_delimiters.begin() + qsizetype(ci));
                else
                    ++ci;
                continue;
            }
            Node& opener = m_nodes[m_delimiters[*oi]];
            int use = 0;
            unsigned style = 0;
            if (tilde) {
                use = closer.count;
                style = InlineSpan::strike;
            } else {
                // Two marks are used if both sides have them, else one. For "***a***" the first
                // round takes 2 from both sides for strong, and the second takes the last 1 for
                // emphasis.
                use = opener.count >= 2 && closer.count >= 2 ? 2 : 1;
                style = use == 2 ? InlineSpan::strong : InlineSpan::emphasis;
            }
            // Styles are added, not replaced, so nested pairs build up on the same text.
            for (int k = m_delimiters[*oi] + 1; k < m_delimiters[ci]; ++k)
                m_nodes[k].styles |= style;
            opener.count -= use;
            closer.count -= use;
            // Runs between the two would cross this pair if they were paired later, so they go: in
            // "*a _b* c_" both underscores stay text.
            m_delimiters.erase(m_delimiters.begin() + qsizetype(*oi) + 1, m_delimiters.begin() + qsizetype(ci));
            // After the removal the closer sits right behind the opener. If the opener is spent it
            // goes too, and the closer moves down by one. A closer with marks left keeps its place
            // and is tried again in the next round.
            ci = *oi + 1;
            if (opener.count == 0) {
                m_delimiters.erase(m_delimiters.begin() + qsizetype(*oi));
                --ci;
            }
            if (closer.count == 0)
                m_delimiters.erase(m_delimiters.begin() + qsizetype(ci));
        }
        // Leftover runs above bottom are forgotten here, so that a later call cannot pair them;
        // runs from before bottom remain for it.
        m_delimiters.resize(first);
    }

    const QString& m_s;
    // In reading order. Indices into it are held by the two lists below, so nodes are added or cut
    // at the end but not removed from the middle.
    std::vector<Node> m_nodes;
    std::vector<int> m_delimiters; // node indices of runs still unpaired
    std::vector<int> m_brackets;   // node indices of open brackets
    std::vector<Link> m_links;
};

} // namespace

// Sets up a frameless browser without scroll bars whose height follows its text. The timer is made
// first, since render() at the end may start it.
MarkdownBlock::MarkdownBlock(QWidget* parent) : QTextBrowser(parent), m_layoutStep(new QTimer(this))
{
    // The editor's own background layout takes ever larger steps; short ones
    // of our own keep the window answering while long notes are laid out.
    m_layoutStep->setSingleShot(true);
    // An interval of zero fires when the event loop comes round again, so waiting input gets its
    // turn between two steps.
    m_layoutStep->setInterval(0);
    connect(m_layoutStep, &QTimer::timeout, this, &MarkdownBlock::layOutMore);
    setObjectName(QStringLiteral("markdownBlock"));
    setFrameShape(QFrame::NoFrame);
    // The browser must not load a clicked address into itself. A click arrives as anchorClicked,
    // handled below, and goes out as webLinkActivated if the address may be opened.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    viewport()->setAutoFillBackground(false);
    // The selector uses the object name set above; renaming one without the other would lose the
    // transparent background.
    setStyleSheet(QStringLiteral("QTextBrowser#markdownBlock { background: transparent; border: none; padding: 0px; }"));
    // Reached with Tab to select its text or follow its links: the ring lies just around the bare text.
    Style::ringFocusOf(this, this, 6, 4);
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
    // Runs one past the last character so that the end of the text closes the last line as a line
    // end would.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isLineEnd(markdown.at(i)))
            continue;
        // Blank lines are dropped, but the others are kept with their leading spaces, as row()
        // reads a bullet's indent from them.
        if (!QStringView(markdown).mid(start, i - start).trimmed().isEmpty())
            out << markdown.mid(start, i - start);
        start = i + 1;
    }
    return out;
}

MarkdownRow MarkdownBlock::row(const QString& line)
{
    // The marks are looked for in the trimmed text and need a space after them. A lone "#" or "-"
    // is therefore a paragraph, and so is "#### x", marks included.
    const QString t = line.trimmed();
    auto rest = [&t](int removed) { return t.mid(removed); };
    if (t.startsWith(QLatin1String("### ")))
        return {MarkdownRow::Kind::heading3, 0, rest(4)};
    if (t.startsWith(QLatin1String("## ")))
        return {MarkdownRow::Kind::heading2, 0, rest(3)};
    if (t.startsWith(QLatin1String("# ")))
        return {MarkdownRow::Kind::heading1, 0, rest(2)};
    if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")) || t.startsWith(QStringLiteral("\u2022 "))) {
        // Asks the untrimmed line. Two leading spaces or more give the same single step of indent,
        // and a leading tab gives none.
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

QList<InlineSpan> MarkdownBlock::inlineMarkdown(const QString& text)
{
    // A row's own leading spaces never show, as in any paragraph.
    qsizetype lead = 0;
    while (lead < text.size() && (text.at(lead) == QLatin1Char(' ') || text.at(lead) == QLatin1Char('\t')))
        ++lead;
    // This local copy is what the reader refers to; it lives until the spans have been returned.
    const QString s = text.mid(lead);
    return InlineReader(s).read();
}

QString MarkdownBlock::rowText(int row) const
{
    const QTextBlock block = document()->findBlockByNumber(row);
    // The check on m_rows matters for empty notes: the document then still has one empty block
    // though there is no row.
    if (row < 0 || row >= m_rows.size() || !block.isValid())
        return QString();
    QString text = block.text();
    // The mark is part of the block's text but not of the row's, so it is taken off again.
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

// Builds a document from m_markdown, swaps it in for the shown one and starts the layout. The
// order of the steps in the second half matters: height first, then signals, then the swap, then
// the fit.
void MarkdownBlock::render()
{
    m_rows = rows(m_markdown);
    const Style::Palette palette = ShellLook::palette();
    // Remembered so that changeEvent() can tell whether the appearance differs from the one these
    // colours were made for.
    m_styledDark = palette.dark;

    // The document is built aside and shown once, so it is laid out once.
    auto* doc = new InertTextDocument(this);
    // The document is rebuilt and not edited, so a history of the inserts would be kept for
    // nothing.
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(rowFont(lookOf(MarkdownRow::Kind::paragraph)));
    QTextOption wrap = doc->defaultTextOption();
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(wrap);

    // Formats are made once per look: long notes repeat a handful of them.
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sizes the format tables, so paragraph must remain the last value of the enumeration; a kind
    // after it would index past the end.
    constexpr int kinds = int(MarkdownRow::Kind::paragraph) + 1;
    std::optional<QTextBlockFormat> blockFormats[kinds][2][2]; // kind, indented, first row
    std::optional<QTextCharFormat> charFormats[kinds][16];     // kind, inline styles
    const RowLook bulletLook = lookOf(MarkdownRow::Kind::bullet);
    // Width of the bullet plus a gap of 9: the distance by which the text stands in from its mark.
    const qreal hang = QFontMetricsF(rowFont(bulletLook)).horizontalAdvance(QChar(0x2022)) + 9;
    QTextCharFormat mark;
    mark.setFontPointSize(bulletLook.size * 0.75);
    mark.setForeground(palette.secondaryText);
    const QTextCharFormat noFormat;

    // Returns a reference into the table, filling the slot on first use. A caller that wants
    // changes must copy the format.
    auto blockFormat = [&](const MarkdownRow& r, bool first) -> const QTextBlockFormat& {
        std::optional<QTextBlockFormat>& slot = blockFormats[int(r.kind)][r.indent > 0][first];
        if (slot)
            return *slot;
        const RowLook look = lookOf(r.kind);
        QTextBlockFormat format;
        // The first row gets no spacing from a row above, yet keeps its inset: a heading 1 at the
        // top still starts 11 down.
        format.setTopMargin((first ? 0 : rowSpacing) + look.inset);
        format.setBottomMargin(0);
        if (look.lineSpacing)
            format.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        if (r.kind == MarkdownRow::Kind::bullet) {
            // The margin moves the whole block in and the negative indent pulls the first line
            // back by the same amount. The bullet thus stands at r.indent, and wrapped lines align
            // with the text after it.
            format.setLeftMargin(r.indent + hang);
            format.setTextIndent(-hang);
            // Tab stops count from the start of the first line, the bullet's place.
            format.setTabPositions({QTextOption::Tab(hang, QTextOption::LeftTab)});
        }
        return slot.emplace(format);
    };
    auto charFormat = [&](MarkdownRow::Kind kind, unsigned styles) -> const QTextCharFormat& {
        // The mask keeps the index within the 16 slots, one for each mix of the four style bits.
        std::optional<QTextCharFormat>& slot = charFormats[int(kind)][styles & 15];
        if (slot)
            return *slot;
        const RowLook look = lookOf(kind);
        // Body text takes the document's font; a heading, code and links say their size.
        QTextCharFormat f;
        if (look.weight != QFont::Normal) {
            f.setFontPointSize(look.size * 0.75);
            f.setFontWeight(look.weight);
        }
        if (styles & InlineSpan::emphasis)
            f.setFontItalic(true);
        if (styles & InlineSpan::strong)
            f.setFontWeight(QFont::Bold);
        if (styles & InlineSpan::strike)
            f.setFontStrikeOut(true);
        if (styles & InlineSpan::code) {
            // A code span takes the whole fixed-pitch face, as typed in a terminal.
            f.setFont(mono);
            // setFont() has just written the system font's own properties over those set above, so
            // the row's size and a heading's weight are put back here.
            f.setFontFixedPitch(true);
            f.setFontPointSize(look.size * 0.75);
            if (f.fontWeight() < look.weight)
                f.setFontWeight(look.weight);
        }
        return slot.emplace(f);
    };

    QTextCursor cursor(doc);
    // Groups the inserts into one edit, so that the layout hears of one change instead of one per
    // row.
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const MarkdownRow& r = m_rows.at(i);
        // A new document already has one block. The first row takes that one over, which keeps
        // block number and row index equal, as rowText() expects.
        if (i > 0)
            cursor.insertBlock(blockFormat(r, false), noFormat);
        else
            cursor.setBlockFormat(blockFormat(r, true));
        if (r.kind == MarkdownRow::Kind::bullet)
            cursor.insertText(bulletMark, mark);

        for (const InlineSpan& span : inlineMarkdown(r.text)) {
            // Only web links are live; any other address stays text.
            if (!span.href.isEmpty() && WebLinkOpener::isOpenable(QUrl(span.href))) {
                // A copy, so that the address and colour of this link do not end up in the shared
                // format.
                QTextCharFormat f = charFormat(r.kind, span.styles);
                f.setAnchor(true);
                f.setAnchorHref(span.href);
                if (!span.title.isEmpty())
                    f.setToolTip(span.title);
                f.setForeground(palette.blue);
                f.setFontUnderline(true);
                f.setFontPointSize(lookOf(r.kind).size * 0.75);
                cursor.insertText(span.text, f);
            } else {
                cursor.insertText(span.text, charFormat(r.kind, span.styles));
            }
        }
    }
    cursor.endEditBlock();

    // Only what shows is laid out now: the editor lays out as far down as the
    // block reaches, the rest follows from the event loop in short steps, and
    // painting or finding a place lays out what it needs first. Until the end
    // is reached the block keeps at least its old height, so the page around
    // it does not jump.
    m_heldHeight = height();
    const QRect shown = visibleRegion().boundingRect();
    // bottom() is the last row of pixels inside, hence the plus one: a visible part from 0 to 199
    // gives a height of 200. A hidden block starts at 1. This must come before setDocument(),
    // whose layout reaches as far as the block does.
    setFixedHeight(std::max(1, shown.isEmpty() ? 1 : shown.bottom() + 1));
    m_laidOutHeight = 0;
    QTextDocument* old = document();
    // From here on the old document can no longer report its size into m_laidOutHeight.
    if (old)
        disconnect(old->documentLayout(), nullptr, this, nullptr);
    // The editor deletes a document of its own as it takes the new one: whose the
    // old one is must be known before, not read from it after.
    const bool oldIsOurs = old && old->parent() == this;
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &MarkdownBlock::laidOut);
    // While this is set laidOut() notes the height but does not resize; fitHeight() below makes up
    // for it.
    m_settingDocument = true;
    setDocument(doc);
    m_settingDocument = false;
    // One of ours is deleted here.
    if (oldIsOurs)
        old->deleteLater(); // long notes take a while to free: not before they are painted
    fitHeight();
    m_laidOutBlocks = 0;
    // Short notes are done at this point and need no timer.
    if (!laidOutToEnd())
        m_layoutStep->start();
}

bool MarkdownBlock::laidOutToEnd() const
{
    // Layout runs from top to bottom, so lines in the last block mean that the blocks before it
    // have theirs.
    const QTextBlock last = document()->lastBlock();
    return !last.isValid() || (last.layout() && last.layout()->lineCount() > 0);
}

void MarkdownBlock::layOutMore()
{
    // About a millisecond of rows at a time.
    constexpr int rowsPerStep = 100;
    QTextDocument* doc = document();
    // Held to the last block: with 250 blocks the steps end at 100, 200 and 249.
    m_laidOutBlocks = std::min(m_laidOutBlocks + rowsPerStep, doc->blockCount() - 1);
    // Called for its effect, not its result: to answer where a block lies, the layout must first
    // lay out the text down to it.
    doc->documentLayout()->blockBoundingRect(doc->findBlockByNumber(m_laidOutBlocks));
    if (laidOutToEnd())
        fitHeight();
    else
        m_layoutStep->start();
}

void MarkdownBlock::laidOut(const QSizeF& size)
{
    // Kept even when no resize follows, as fitHeight() uses it for as long as the layout is
    // unfinished.
    m_laidOutHeight = size.height();
    // Growing the block while the editor takes the new text would have it lay out more at once.
    if (!m_settingDocument)
        fitHeight();
}

void MarkdownBlock::fitHeight()
{
    int height = 0;
    // At the end the held height is let go, and the block may shrink to its true size for the
    // first time since render().
    if (laidOutToEnd()) {
        // Asking for the size costs nothing once all is laid out.
        m_heldHeight = 0;
        height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    } else {
        // Until then the larger height wins: with 400 held, 120 laid out stays at 400, while 650
        // laid out grows the block.
        height = std::max(int(std::ceil(m_laidOutHeight)) + 2 * frameWidth(), m_heldHeight);
    }
    // Compares the minimum too, since the block may happen to have the right height without being
    // fixed to it. Skipping equal values saves needless layout of the page around it.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}
