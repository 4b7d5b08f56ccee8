// The notes' Markdown block: which lines make which rows, what each row shows,
// inline styles, links (only web ones live, opened through the guarded opener)
// and images (never loaded).
#include "AppTestSupport.h"
#include "MarkdownBlock.h"
#include "UiTestSupport.h"
#include "WebLinkOpener.h"

#include <QImage>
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
            [&model](const QUrl& url) { WebLinkOpener::open(*model->services().desktop, url); });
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

QTEST_MAIN(MarkdownBlockTest)
#include "tst_markdown_block.moc"
