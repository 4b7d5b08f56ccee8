// The notes' Markdown block: which lines make which rows, what each row shows,
// inline styles, links (only web ones live, opened through the guarded opener)
// and images (never loaded).
#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "app/WebLinkOpener.h"
#include "kit/MarkdownBlock.h"

#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {

QString kindName(MarkdownRow::Kind kind)
{
    switch (kind) {
    case MarkdownRow::Kind::heading1: return QStringLiteral("h1");
    case MarkdownRow::Kind::heading2: return QStringLiteral("h2");
    case MarkdownRow::Kind::heading3: return QStringLiteral("h3");
    case MarkdownRow::Kind::bullet: return QStringLiteral("bullet");
    case MarkdownRow::Kind::paragraph: return QStringLiteral("p");
    }
    return QString();
}

// "kind indent|shown text" per row, as the block shows it.
QStringList describe(const MarkdownBlock& block)
{
    QStringList out;
    for (int i = 0; i < block.rowCount(); ++i) {
        const MarkdownRow& row = block.shownRows().at(i);
        out << QStringLiteral("%1 %2|%3").arg(kindName(row.kind)).arg(row.indent).arg(block.rowText(i));
    }
    return out;
}

// The character format at the first occurrence of `text` in the document.
QTextCharFormat formatAt(const MarkdownBlock& block, const QString& text)
{
    const QTextCursor found = block.document()->find(text);
    if (found.isNull())
        return {};
    QTextCursor c(block.document());
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

// A real click on the middle of the first occurrence of `text`.
void clickText(MarkdownBlock& block, const QString& text)
{
    QTextCursor found = block.document()->find(text);
    QVERIFY(!found.isNull());
    QTextCursor c(block.document());
    c.setPosition(found.selectionStart() + text.size() / 2);
    const QRect r = block.cursorRect(c);
    QTest::mouseClick(block.viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

class MarkdownBlockTest : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void lineEndsAreAllAlike();
    void inlineStyles();
    void rowLooks();
    void selectionSpansRows();
    void onlyWebLinksOpen();
    void imagesAreNeverLoaded();
    void oddRowsStillShowAsTyped();
    void inlineSpans_data();
    void inlineSpans();
    void longTextGrowsToItsWholeHeight();
    void replacedTextTakesItsOwnHeight();
};

void MarkdownBlockTest::rows_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("blank lines only") << QStringLiteral("  \n\t\n\r\n \u2028") << QStringList();
    QTest::newRow("four hashes") << QStringLiteral("####x") << QStringList{QStringLiteral("p 0|####x")};
    QTest::newRow("four hashes and space") << QStringLiteral("#### x") << QStringList{QStringLiteral("p 0|#### x")};
    QTest::newRow("hash no space") << QStringLiteral("#x") << QStringList{QStringLiteral("p 0|#x")};
    QTest::newRow("lone heading marker") << QStringLiteral("# ") << QStringList{QStringLiteral("p 0|#")};
    QTest::newRow("lone hyphen") << QStringLiteral("-") << QStringList{QStringLiteral("p 0|-")};
    QTest::newRow("lone bullet") << QStringLiteral("\u2022") << QStringList{QStringLiteral("p 0|\u2022")};
    QTest::newRow("lone asterisk") << QStringLiteral("*") << QStringList{QStringLiteral("p 0|*")};
    QTest::newRow("two-space bullet") << QStringLiteral("  - x") << QStringList{QStringLiteral("bullet 18|x")};
    QTest::newRow("deeper bullet") << QStringLiteral("      * x") << QStringList{QStringLiteral("bullet 18|x")};
    QTest::newRow("tab bullet") << QStringLiteral("\t- x") << QStringList{QStringLiteral("bullet 0|x")};
    QTest::newRow("one-space bullet") << QStringLiteral(" \u2022 x") << QStringList{QStringLiteral("bullet 0|x")};
    QTest::newRow("indented heading") << QStringLiteral("  ## x") << QStringList{QStringLiteral("h2 0|x")};
    QTest::newRow("numbered") << QStringLiteral("1. x") << QStringList{QStringLiteral("p 0|1. x")};
    QTest::newRow("numbered paren") << QStringLiteral("12) x") << QStringList{QStringLiteral("p 0|12) x")};
    QTest::newRow("quote") << QStringLiteral("> q") << QStringList{QStringLiteral("p 0|> q")};
    QTest::newRow("strong and code") << QStringLiteral("**b** `c`") << QStringList{QStringLiteral("p 0|b c")};
    QTest::newRow("CRLF")
        << QStringLiteral("# Uno\r\n\r\n- a\r\ntexto") << QStringList{QStringLiteral("h1 0|Uno"), QStringLiteral("bullet 0|a"),
                                                                   QStringLiteral("p 0|texto")};
    QTest::newRow("task from a hand-made item")
        << QStringLiteral("### Próximos pasos\n- [ ] t")
        << QStringList{QStringLiteral("h3 0|Próximos pasos"), QStringLiteral("bullet 0|[ ] t")};
    QTest::newRow("headings") << QStringLiteral("# a\n## b\n### c")
                              << QStringList{QStringLiteral("h1 0|a"), QStringLiteral("h2 0|b"), QStringLiteral("h3 0|c")};
    QTest::newRow("duplicates") << QStringLiteral("x\n\n\nx")
                                << QStringList{QStringLiteral("p 0|x"), QStringLiteral("p 0|x")};
    QTest::newRow("block syntax inside a bullet")
        << QStringLiteral("- - a\n- 2) b\n- > c\n- # d\n* [x] e")
        << QStringList{QStringLiteral("bullet 0|- a"), QStringLiteral("bullet 0|2) b"), QStringLiteral("bullet 0|> c"),
                       QStringLiteral("bullet 0|# d"), QStringLiteral("bullet 0|[x] e")};
    QTest::newRow("fences and rules")
        << QStringLiteral("```\n```python\n~~~\n---\n***\n___\n+ x\n===")
        << QStringList{QStringLiteral("p 0|```"), QStringLiteral("p 0|```python"), QStringLiteral("p 0|~~~"),
                       QStringLiteral("p 0|---"), QStringLiteral("p 0|***"), QStringLiteral("p 0|___"),
                       QStringLiteral("p 0|+ x"), QStringLiteral("p 0|===")};
    QTest::newRow("table") << QStringLiteral("| a | b |\n|---|---|")
                           << QStringList{QStringLiteral("p 0|| a | b |"), QStringLiteral("p 0||---|---|")};
    QTest::newRow("link definition") << QStringLiteral("[a]: https://example.com")
                                     << QStringList{QStringLiteral("p 0|[a]: https://example.com")};
    QTest::newRow("html stays text") << QStringLiteral("<b>x</b>\n<div>y</div>")
                                     << QStringList{QStringLiteral("p 0|<b>x</b>"), QStringLiteral("p 0|<div>y</div>")};
    QTest::newRow("deep indent is no code") << QStringLiteral("#     x") << QStringList{QStringLiteral("h1 0|x")};
    QTest::newRow("other line ends")
        << QStringLiteral("a\u2028b\u0085c\rd\u2029e\vf")
        << QStringList{QStringLiteral("p 0|a"), QStringLiteral("p 0|b"), QStringLiteral("p 0|c"), QStringLiteral("p 0|d"),
                       QStringLiteral("p 0|e"), QStringLiteral("p 0|f")};
    QTest::newRow("code span made of a fence") << QStringLiteral("```x```") << QStringList{QStringLiteral("p 0|x")};
}

void MarkdownBlockTest::rows()
{
    QFETCH(QString, markdown);
    QFETCH(QStringList, rows);
    MarkdownBlock block;
    block.setMarkdownText(markdown);
    QCOMPARE(describe(block), rows);
}

void MarkdownBlockTest::lineEndsAreAllAlike()
{
    const QString lf = QStringLiteral("# T\n\n- uno\n  - dos\n**fin**\n");
    QString crlf = lf;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QCOMPARE(MarkdownBlock::rows(crlf), MarkdownBlock::rows(lf));
    MarkdownBlock a, b;
    a.setMarkdownText(lf);
    b.setMarkdownText(crlf);
    QCOMPARE(describe(b), describe(a));
    QCOMPARE(b.document()->toPlainText(), a.document()->toPlainText());
}

void MarkdownBlockTest::inlineStyles()
{
    MarkdownBlock block;
    block.setMarkdownText(QStringLiteral("**fuerte** `codigo` *enfasis* ~~tachado~~ normal\n- **viñeta**\n### `cab`"));
    QCOMPARE(formatAt(block, QStringLiteral("fuerte")).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(block, QStringLiteral("codigo")).fontFixedPitch()
            || formatAt(block, QStringLiteral("codigo")).font().fixedPitch());
    QVERIFY(formatAt(block, QStringLiteral("enfasis")).fontItalic());
    QVERIFY(formatAt(block, QStringLiteral("tachado")).fontStrikeOut());
    const QTextCharFormat plain = formatAt(block, QStringLiteral("normal"));
    QVERIFY(plain.fontWeight() < QFont::DemiBold);
    QVERIFY(!plain.fontItalic() && !plain.fontStrikeOut() && !plain.fontFixedPitch());
    QCOMPARE(formatAt(block, QStringLiteral("viñeta")).fontWeight(), int(QFont::Bold));
    // Code in a heading keeps its face and takes the heading's size.
    const QTextCharFormat headingCode = formatAt(block, QStringLiteral("cab"));
    QVERIFY(headingCode.fontFixedPitch() || headingCode.font().fixedPitch());
    QCOMPARE(headingCode.fontPointSize(), 13 * 0.75);
}

void MarkdownBlockTest::rowLooks()
{
    MarkdownBlock block;
    block.setMarkdownText(QStringLiteral("# h1\n## h2\n### h3\np\n- b\n  - bb"));
    QTextDocument* doc = block.document();
    const QList<std::pair<qreal, int>> sizes = {{15, QFont::DemiBold}, {14, QFont::DemiBold}, {13, QFont::DemiBold},
                                                {13.5, QFont::Normal}, {13.5, QFont::Normal}, {13.5, QFont::Normal}};
    const QList<qreal> topMargins = {11, 8 + 9, 8 + 7, 8, 8, 8};
    for (int i = 0; i < sizes.size(); ++i) {
        const QTextBlock b = doc->findBlockByNumber(i);
        QTextCursor c(b);
        c.movePosition(QTextCursor::EndOfBlock);
        // Body text takes the document's font; rows that differ say so.
        const QTextCharFormat f = c.charFormat();
        const qreal size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : doc->defaultFont().pointSizeF();
        const int weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : doc->defaultFont().weight();
        QCOMPARE(size, sizes[i].first * 0.75);
        QCOMPARE(weight >= QFont::DemiBold, sizes[i].second >= QFont::DemiBold);
        QCOMPARE(b.blockFormat().topMargin(), topMargins[i]);
    }
    // The nested bullet starts 18 further in than the plain one, on its first line and after.
    const qreal plainLeft = doc->findBlockByNumber(4).blockFormat().leftMargin();
    const qreal nestedLeft = doc->findBlockByNumber(5).blockFormat().leftMargin();
    QCOMPARE(nestedLeft - plainLeft, 18.0);
    QCOMPARE(doc->findBlockByNumber(2).blockFormat().leftMargin(), 0.0);
}

void MarkdownBlockTest::selectionSpansRows()
{
    MarkdownBlock block;
    block.setMarkdownText(QStringLiteral("# Uno\n- Dos\nTres"));
    block.selectAll();
    const QString selected = block.textCursor().selection().toPlainText();
    QVERIFY(selected.contains(QStringLiteral("Uno")));
    QVERIFY(selected.contains(QStringLiteral("Dos")));
    QVERIFY(selected.contains(QStringLiteral("Tres")));
}

void MarkdownBlockTest::onlyWebLinksOpen()
{
    QTemporaryDir data;
    AppTestHandles handles;
    auto model = std::make_unique<AppModel>(makeTestServices(handles, data.path()), openTestLibrary(data.path()));

    MarkdownBlock block;
    block.setMarkdownText(QStringLiteral("Ver [la web](https://example.com/a) y [el archivo](file:///etc/passwd)\n"
                                         "[guion](javascript:alert(1)) <https://example.org/auto>"));
    connect(&block, &MarkdownBlock::webLinkActivated, &block,
            [&model](const QUrl& url) { model->openLink(url); });
    block.resize(600, 200);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));

    QVERIFY(formatAt(block, QStringLiteral("la web")).isAnchor());
    QVERIFY(!formatAt(block, QStringLiteral("el archivo")).isAnchor());
    QVERIFY(!formatAt(block, QStringLiteral("guion")).isAnchor());

    clickText(block, QStringLiteral("el archivo"));
    clickText(block, QStringLiteral("guion"));
    QVERIFY(handles.desktop->openedUrls.isEmpty());
    clickText(block, QStringLiteral("la web"));
    QTRY_COMPARE(handles.desktop->openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    clickText(block, QStringLiteral("example.org/auto"));
    QTRY_COMPARE(handles.desktop->openedUrls.size(), 2);
    QCOMPARE(handles.desktop->openedUrls.last(), QUrl(QStringLiteral("https://example.org/auto")));

    // A link with user information reads as one site and leads to another.
    for (const char* link : {"http://user:pass@host/", "http://example.com@evil.example/", "https://a@b.example/x"}) {
        QVERIFY2(!WebLinkOpener::isOpenable(QUrl(QString::fromLatin1(link))), link);
        QVERIFY(!model->openLink(QUrl(QString::fromLatin1(link))));
    }
    QCOMPARE(handles.desktop->openedUrls.size(), 2);
}

void MarkdownBlockTest::imagesAreNeverLoaded()
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("foto.png"));
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(png));
    const QString url = QUrl::fromLocalFile(png).toString();

    MarkdownBlock block;
    block.setMarkdownText(QStringLiteral("![una foto](%1) <img src=\"%1\">\n- ![](%1)fin").arg(url));
    block.resize(600, 200);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    QCOMPARE(block.rowText(0), QStringLiteral("una foto <img src=\"%1\">").arg(url));
    QCOMPARE(block.rowText(1), QStringLiteral("fin"));
    for (QTextBlock b = block.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isImageFormat());
    // Whatever asks the document for the file gets nothing from disk.
    const QVariant asked = block.document()->resource(QTextDocument::ImageResource, QUrl(url));
    QVERIFY(asked.value<QImage>().size() != image.size());
}

void MarkdownBlockTest::oddRowsStillShowAsTyped()
{
    // Rows that could read as more than one paragraph still show one row each.
    MarkdownBlock block;
    const QString markdown = QStringLiteral("a  \nb\\\n[x]:\n<!-- c -->\n&nbsp;\n\\");
    block.setMarkdownText(markdown);
    QCOMPARE(block.rowCount(), MarkdownBlock::lines(markdown).size());
    QCOMPARE(block.document()->blockCount(), block.rowCount());
    QCOMPARE(block.rowText(3), QStringLiteral("<!-- c -->"));
}

// "styles|text|address" per span: e emphasis, s strong, c code, k strike-through.
QStringList spansOf(const QString& text)
{
    QStringList out;
    for (const InlineSpan& span : MarkdownBlock::inlineMarkdown(text)) {
        QString styles;
        if (span.styles & InlineSpan::emphasis)
            styles += QLatin1Char('e');
        if (span.styles & InlineSpan::strong)
            styles += QLatin1Char('s');
        if (span.styles & InlineSpan::code)
            styles += QLatin1Char('c');
        if (span.styles & InlineSpan::strike)
            styles += QLatin1Char('k');
        QString one = styles + QLatin1Char('|') + span.text;
        if (!span.href.isEmpty())
            one += QLatin1Char('|') + span.href;
        if (!span.title.isEmpty())
            one += QLatin1Char('|') + span.title;
        out << one;
    }
    return out;
}

void MarkdownBlockTest::inlineSpans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("spans");
    auto l = [](std::initializer_list<const char*> items) {
        QStringList out;
        for (const char* item : items)
            out << QString::fromUtf8(item);
        return out;
    };

    QTest::newRow("plain") << QStringLiteral("hola") << l({"|hola"});
    QTest::newRow("leading spaces") << QStringLiteral("   hola") << l({"|hola"});
    QTest::newRow("nested") << QStringLiteral("**a *b* c**") << l({"s|a ", "es|b", "s| c"});
    QTest::newRow("both at once") << QStringLiteral("***x***") << l({"es|x"});
    QTest::newRow("longer opener") << QStringLiteral("***a** b*") << l({"es|a", "e| b"});
    QTest::newRow("unclosed strong") << QStringLiteral("**sin cerrar y *tampoco") << l({"|**sin cerrar y *tampoco"});
    QTest::newRow("one of two closes") << QStringLiteral("**a*") << l({"|*", "e|a"});
    QTest::newRow("asterisks in a word") << QStringLiteral("a*b*c") << l({"|a", "e|b", "|c"});
    QTest::newRow("underscores in a word") << QStringLiteral("mi_variable_larga") << l({"|mi_variable_larga"});
    QTest::newRow("underscores") << QStringLiteral("_a_ __b__") << l({"e|a", "| ", "s|b"});
    QTest::newRow("rule of three in a word") << QStringLiteral("a**b*c*d**e") << l({"|a", "s|b", "es|c", "s|d", "|e"});
    QTest::newRow("spaced asterisks") << QStringLiteral("2 * 3 * 4") << l({"|2 * 3 * 4"});
    QTest::newRow("punctuation inside") << QStringLiteral("*(x)* **(y)** **(z)**w")
                                        << l({"e|(x)", "| ", "s|(y)", "| **(z)**w"});
    QTest::newRow("strike") << QStringLiteral("~~t~~ ~u~ ~~~v~~~") << l({"k|t", "| ", "k|u", "| ~~~v~~~"});
    QTest::newRow("strike lengths differ") << QStringLiteral("~~a~") << l({"|~~a~"});
    QTest::newRow("strike after a space") << QStringLiteral("~~a ~~") << l({"|~~a ~~"});
    QTest::newRow("escapes") << QStringLiteral("\\*no\\* \\`x\\` \\[y](https://a.b) \\\\")
                             << l({"|*no* `x` [y](https://a.b) \\"});
    QTest::newRow("backslash before a letter") << QStringLiteral("C:\\carpeta\\") << l({"|C:\\carpeta\\"});
    QTest::newRow("code keeps markers") << QStringLiteral("`a*b*` **`c`**") << l({"c|a*b*", "| ", "sc|c"});
    QTest::newRow("code with back-quote") << QStringLiteral("`` a ` b ``") << l({"c|a ` b"});
    QTest::newRow("unclosed code") << QStringLiteral("``x` y") << l({"|``x` y"});
    QTest::newRow("link") << QStringLiteral("ver [la web](https://e.com/a) ya")
                          << l({"|ver ", "|la web|https://e.com/a", "| ya"});
    QTest::newRow("link with parentheses") << QStringLiteral("[x](https://e.com/a_(b)) [y](https://e.com/(a)(b))")
                                           << l({"|x|https://e.com/a_(b)", "| ", "|y|https://e.com/(a)(b)"});
    QTest::newRow("link address in brackets") << QStringLiteral("[x](<https://e.com/a b>)") << l({"|x|https://e.com/a b"});
    QTest::newRow("link titles") << QStringLiteral("[x](https://e.com \"título\") [y](https://e.com (otro))")
                                 << l({"|x|https://e.com|título", "| ", "|y|https://e.com|otro"});
    QTest::newRow("escaped parenthesis in address") << QStringLiteral("[a](https://x.y/\\))") << l({"|a|https://x.y/)"});
    QTest::newRow("unbalanced address") << QStringLiteral("[a](https://x.y/(b)") << l({"|[a](https://x.y/(b)"});
    QTest::newRow("space in address") << QStringLiteral("[a](https://x.y/ b)") << l({"|[a](https://x.y/ b)"});
    QTest::newRow("styled link text") << QStringLiteral("[**a** `b`](https://x.y)")
                                      << l({"s|a|https://x.y", "| |https://x.y", "c|b|https://x.y"});
    QTest::newRow("link inside link text") << QStringLiteral("[a [b](https://in.ner) c](https://out.er)")
                                           << l({"|[a ", "|b|https://in.ner", "| c](https://out.er)"});
    QTest::newRow("emphasis across a link") << QStringLiteral("*[a*](https://x.y)") << l({"|*", "|a*|https://x.y"});
    QTest::newRow("unclosed link") << QStringLiteral("[sin cierre](https://x.y y [otro]")
                                   << l({"|[sin cierre](https://x.y y [otro]"});
    QTest::newRow("reference link") << QStringLiteral("[a][b] [c][] [d]") << l({"|[a][b] [c][] [d]"});
    QTest::newRow("two links side by side") << QStringLiteral("[a](https://x.y)[b](https://x.y)")
                                            << l({"|a|https://x.y", "|b|https://x.y"});
    QTest::newRow("image") << QStringLiteral("![una *foto*](x.png \"t\")fin") << l({"|una fotofin"});
    QTest::newRow("image without words") << QStringLiteral("![](x.png)") << QStringList();
    QTest::newRow("image in a link") << QStringLiteral("[![i](x.png) y](https://x.y)") << l({"|i", "| y|https://x.y"});
    QTest::newRow("autolinks") << QStringLiteral("<https://a.b/c> <a@b.co> <no> < https://x.y>")
                               << l({"|https://a.b/c|https://a.b/c", "| ", "|a@b.co|mailto:a@b.co",
                                     "| <no> < https://x.y>"});
    QTest::newRow("entities") << QStringLiteral("&amp; &lt;b&gt; &copy; &#35; &#x41; &foo; &#0; &nbsp;")
                              << l({"|& <b> © # A &foo; \uFFFD \u00A0"});
    QTest::newRow("entity keeps the style") << QStringLiteral("**a&amp;b**") << l({"s|a&b"});
    QTest::newRow("html is text") << QStringLiteral("<b>x</b> <!-- c -->") << l({"|<b>x</b> <!-- c -->"});
}

void MarkdownBlockTest::inlineSpans()
{
    QFETCH(QString, text);
    QFETCH(QStringList, spans);
    QCOMPARE(spansOf(text), spans);
}

namespace {
QString longText(int lines)
{
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out << (i % 3 == 0 ? QStringLiteral("## Tema %1").arg(i)
                           : QStringLiteral("- Punto **%1** con un texto algo largo para que ocupe la fila").arg(i));
    return out.join(QLatin1Char('\n'));
}

bool laidOutToEnd(const QTextDocument* doc)
{
    const QTextLayout* last = doc->lastBlock().layout();
    return last && last->lineCount() > 0;
}
} // namespace

void MarkdownBlockTest::longTextGrowsToItsWholeHeight()
{
    // What does not show yet is laid out from the event loop; the block still ends
    // as tall as the whole text, and the whole text is there to select at once.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* block = new MarkdownBlock;
    area.setWidget(block);
    area.resize(500, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    block->setMarkdownText(longText(3000));
    QCOMPARE(block->document()->blockCount(), 3000);
    block->selectAll();
    const QString selected = block->textCursor().selection().toPlainText();
    QVERIFY(selected.endsWith(QStringLiteral("2999 con un texto algo largo para que ocupe la fila")));
    QTRY_VERIFY_WITH_TIMEOUT(laidOutToEnd(block->document()), 20000);
    const int whole = int(std::ceil(block->document()->size().height()));
    QTRY_COMPARE(block->height(), whole);
    QVERIFY(whole > 3000 * 17);

    // The end can be scrolled to and shows the last row.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QTextCursor last(block->document()->lastBlock());
    QVERIFY(block->cursorRect(last).bottom() <= block->height());
}

void MarkdownBlockTest::replacedTextTakesItsOwnHeight()
{
    // A long text replaced before it is laid out leaves nothing behind: the
    // block takes the height of the new text and keeps it.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* block = new MarkdownBlock;
    area.setWidget(block);
    area.resize(500, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    block->setMarkdownText(longText(3000));
    QPointer<QTextDocument> first = block->document();
    block->setMarkdownText(QStringLiteral("# Corta\n- una fila"));
    QTRY_VERIFY(first.isNull());
    QTRY_COMPARE(block->height(), int(std::ceil(block->document()->size().height())));
    QVERIFY(block->height() < 100);

    // Long after short: once laid out, exactly as tall as the text.
    block->setMarkdownText(longText(2000));
    QTRY_VERIFY_WITH_TIMEOUT(laidOutToEnd(block->document()), 20000);
    QTRY_COMPARE(block->height(), int(std::ceil(block->document()->size().height())));
    // And short after long.
    block->setMarkdownText(QStringLiteral("solo esto"));
    QTRY_COMPARE(block->height(), int(std::ceil(block->document()->size().height())));
    QVERIFY(block->height() < 40);
}

QTEST_MAIN(MarkdownBlockTest)
#include "tst_markdown_block.moc"
