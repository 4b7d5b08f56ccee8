#pragma once
// Enhanced notes as one read-only, selectable document. Only a few line rules
// are block syntax here: three heading levels, bullets with one indent level,
// and paragraphs. The rest of each line is read as inline Markdown (emphasis,
// strong, code, strike-through, links); any other block syntax (numbered
// lists, quotes, fences, tables, checkboxes) shows as typed. No HTML is read
// and nothing is ever loaded: an image shows its alternative text.
// The inline reader is our own and fills the document directly: long notes
// must show at once, and a general Markdown reader would first take every
// line as a possible block.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QTimer>
#include <optional>

struct MarkdownRow {
    enum class Kind { heading1, heading2, heading3, bullet, paragraph };
    Kind kind = Kind::paragraph;
    int indent = 0; // 18 for a bullet under two leading spaces
    QString text;   // the row's inline Markdown, its marker removed
    bool operator==(const MarkdownRow&) const = default;
};

// A run of a row's text with one look.
struct InlineSpan {
    enum Style : unsigned { emphasis = 1, strong = 2, code = 4, strike = 8 };
    QString text;
    unsigned styles = 0;
    QString href;  // the link's address as written; empty outside links
    QString title; // the link's title, if it has one
    bool operator==(const InlineSpan&) const = default;
};

class MarkdownBlock : public QTextBrowser {
    Q_OBJECT
public:
    static constexpr int bulletIndent = 18;
    static constexpr int rowSpacing = 8;

    explicit MarkdownBlock(QWidget* parent = nullptr);

    void setMarkdownText(const QString& markdown);
    const QString& markdownText() const { return m_markdown; }

    // The lines that make rows: split at every line end, blank ones dropped,
    // each kept with its indentation.
    static QStringList lines(const QString& markdown);
    // What one line shows.
    static MarkdownRow row(const QString& line);
    static QList<MarkdownRow> rows(const QString& markdown);
    // The runs a row's inline Markdown shows: emphasis, strong, code spans,
    // strike-through, links and autolinks; an image becomes its alternative
    // text; everything else, raw HTML included, is literal.
    static QList<InlineSpan> inlineMarkdown(const QString& text);

    // The text a row shows, as the document holds it (a bullet row without its bullet).
    QString rowText(int row) const;
    int rowCount() const { return m_rows.size(); }
    const QList<MarkdownRow>& shownRows() const { return m_rows; }

signals:
    // A web link of the text was activated; other links are never live.
    void webLinkActivated(const QUrl& url);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void laidOut(const QSizeF& size);
    void fitHeight();
    bool laidOutToEnd() const;
    void layOutMore();

    QString m_markdown;
    QList<MarkdownRow> m_rows;
    std::optional<bool> m_styledDark;
    qreal m_laidOutHeight = 0; // of the part laid out so far
    int m_heldHeight = 0;      // kept until the new text is laid out to its end
    bool m_settingDocument = false;
    QTimer* m_layoutStep;
    int m_laidOutBlocks = 0; // rows laid out by our own steps
};
