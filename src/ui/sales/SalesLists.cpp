/*
 * Makes the labels, symbols, panels and lists from which the sales sections are put together. The
 * painted widgets look up their colour in paintEvent(), through a stored function or the palette,
 * whereas a label's explicit colour is set once when it is made. The lists are filled in their
 * constructors and keep no reference to the records they were given, so new data means a new
 * widget. Quote rows all come from SalesEvidenceList::row(), and addRows() puts them into whatever
 * layout the caller has; a time button in such a row is the one part that acts on the player.
 */
#include "SalesLists.h"

#include "app/MeetingPlayback.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "text/DurationFormatter.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

// The palette is fetched on each call, so a caller that wants to follow the appearance must call
// again rather than keep the result. A tone outside the enumerators gives the primary text colour.
QColor SalesLook::color(Tone tone)
{
    const Style::Palette p = ShellLook::palette();
    switch (tone) {
    case Tone::primary: return p.text;
    case Tone::secondary: return p.secondaryText;
    case Tone::tertiary: return ShellLook::tertiaryText(p);
    }
    return p.text;
}

// The two titles and the headline have a fixed weight; body, callout and caption let the caller
// choose one. Headline and body share size 13, so only the weight tells them apart.
QFont SalesLook::title2() { return ListPage::font(17, QFont::DemiBold); }
QFont SalesLook::title3() { return ListPage::font(15, QFont::DemiBold); }
QFont SalesLook::headline() { return ListPage::font(13, QFont::DemiBold); }
QFont SalesLook::body(QFont::Weight weight) { return ListPage::font(13, weight); }
QFont SalesLook::callout(QFont::Weight weight) { return ListPage::font(12, weight); }
QFont SalesLook::caption(QFont::Weight weight) { return ListPage::font(10.5, weight); }
QFont SalesLook::caption2() { return ListPage::font(10); }

QFont SalesLook::captionDigits()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Same size as caption(), converted because this font is set in points: at 96 dpi a pixel is
    // 0.75 points, so 10.5 px become 7.875 pt. setPixelSize() takes whole numbers and would lose
    // the fraction.
    f.setPointSizeF(10.5 * 0.75);
    return f;
}

QLabel* SalesLook::text(const QString& value, const QFont& font, QWidget* parent, Tone tone, bool wrap)
{
    auto* label = new QLabel(parent);
    // Set before the text, so that Qt does not guess the format: a quote containing "<b>" appears
    // with its characters as they are.
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setFont(font);
    label->setWordWrap(wrap);
    // Mouse events pass through the label to the widget beneath it, so its text cannot be selected
    // and it shows no tooltip of its own.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The primary tone needs no branch: the label keeps its default text colour, which also leaves
    // it free for coloredText() to set.
    if (tone == Tone::secondary) {
        // The style sheet's role follows the appearance by itself.
        label->setProperty("merivaneRole", QStringLiteral("secondary"));
    } else if (tone == Tone::tertiary) {
        ShellLook::setTextColor(label, color(tone));
    }
    return label;
}

// Builds on text() with its defaults, so the label wraps; a caller that needs a single line must
// turn that off afterwards.
QLabel* SalesLook::coloredText(const QString& value, const QFont& font, const QColor& c, QWidget* parent)
{
    QLabel* label = text(value, font, parent);
    ShellLook::setTextColor(label, c);
    return label;
}

QVBoxLayout* SalesLook::column(QWidget* owner, int spacing)
{
    // Passing the owner installs the layout on it, so the owner must not have one already: Qt
    // would warn and keep the old one.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// ---- SalesSymbol ----------------------------------------------------------------------------

SalesSymbol::SalesSymbol(const QString& symbol, int size, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_color(std::move(color))
{
    // The symbol is part of the object name, so a particular one can be found among its siblings.
    // The colour function must not be empty, since each paint calls it.
    setObjectName(QStringLiteral("symbol:") + symbol);
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Captures the tone, not its colour, so the lookup happens again on each paint.
SalesSymbol::SalesSymbol(const QString& symbol, int size, SalesLook::Tone tone, QWidget* parent)
    : SalesSymbol(symbol, size, [tone] { return SalesLook::color(tone); }, parent)
{
}

// Here the colour itself is captured, so this symbol does not follow the appearance.
SalesSymbol::SalesSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent)
    : SalesSymbol(symbol, size, [color] { return color; }, parent)
{
}

void SalesSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Icons::tinted(m_symbol, m_color()).paint(&painter, rect());
}

QWidget* salesSymbolLabel(const QString& symbol, const QString& value, const QFont& font, SalesLook::Tone tone,
                          QWidget* parent, bool wrap)
{
    auto* box = new QWidget(parent);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The symbol is as tall as the font's ascent, so it grows with the text and, aligned to the
    // top, sits beside the first line of a wrapped one.
    const int size = QFontMetrics(font).ascent();
    row->addWidget(new SalesSymbol(symbol, size, tone, box), 0, Qt::AlignTop);
    QLabel* label = SalesLook::text(value, font, box, tone, wrap);
    // A wrapping label takes all the remaining width. One that does not wrap keeps its own width,
    // and the stretch added after it holds symbol and text together at the start of the row.
    row->addWidget(label, wrap ? 1 : 0);
    if (!wrap)
        row->addStretch(0);
    return box;
}

// ---- SalesFill -------------------------------------------------------------------------------

SalesFill::SalesFill(std::function<QColor()> fill, double opacity, int radius, int padding, QWidget* parent)
    : QFrame(parent), m_fill(std::move(fill)), m_opacity(opacity), m_radius(radius)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
}

QColor SalesFill::fillColor() const
{
    QColor c = m_fill();
    // Multiplies the alpha instead of replacing it, so a colour that is already translucent stays
    // lighter: opaque at 0.09 gives 0.09, while alpha 0.5 at 0.09 gives 0.045.
    c.setAlphaF(c.alphaF() * m_opacity);
    return c;
}

void SalesFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without it the rounded corners would have jagged edges.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, fillColor());
}

// ---- SalesDivider ----------------------------------------------------------------------------

SalesDivider::SalesDivider(QWidget* parent, int indent) : QWidget(parent), m_indent(indent)
{
    setObjectName(QStringLiteral("salesDivider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SalesDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor c = ShellLook::palette().secondaryText;
    // Replaces the colour's alpha, unlike SalesFill, which scales it.
    c.setAlphaF(0.22);
    // The width is reduced by the indent so that the line ends at the right edge: 300 px wide with
    // an indent of 14 gives a line from x = 14 that is 286 px long.
    painter.fillRect(QRect(m_indent, 0, width() - m_indent, 1), c);
}

// ---- SalesEvidenceList -----------------------------------------------------------------------

QWidget* SalesEvidenceList::row(const SalesEvidence& evidence, MeetingPlayback& player, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("salesEvidence"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    const QFont font = SalesLook::caption();
    row->addWidget(new SalesSymbol(QStringLiteral("quote.opening"), QFontMetrics(font).ascent(), SalesLook::Tone::secondary,
                                   box),
                   0, Qt::AlignTop);
    QLabel* quote = SalesLook::text(evidence.quote, font, box);
    quote->setObjectName(QStringLiteral("salesEvidenceQuote"));
    row->addWidget(quote, 1, Qt::AlignTop);
    // A quote without a start time gets no button, and its text then has the rest of the row.
    if (evidence.startTime) {
        // Copied out because the click comes later, when the evidence record may be gone.
        const double time = *evidence.startTime;
        auto* button = new QToolButton(box);
        button->setObjectName(QStringLiteral("salesEvidenceTime"));
        button->setText(DurationFormatter::clock(time));
        button->setFont(SalesLook::captionDigits());
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; padding: 0px; }")
                                  .arg(Style::blue().name()));
        // Bare text: the ring lies just around it.
        Style::ringFocusOf(button, button, 5, 3);
        // The player is also the connection's context object, so Qt drops the connection when the
        // player is destroyed and the captured reference is not used after that.
        QObject::connect(button, &QToolButton::clicked, &player, [&player, time] { player.seek(time); });
        row->addWidget(button, 0, Qt::AlignTop);
    }
    return box;
}

void SalesEvidenceList::addRows(QBoxLayout* layout, const std::vector<SalesEvidence>& evidence, MeetingPlayback& player,
                                QWidget* parent)
{
    // Rows keep the order of the evidence, repeated quotes included; an empty list leaves the
    // layout untouched.
    for (const SalesEvidence& e : evidence)
        layout->addWidget(row(e, player, parent));
}

SalesEvidenceList::SalesEvidenceList(const std::vector<SalesEvidence>& evidence, MeetingPlayback& player,
                                     QWidget* parent, int spacing)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("salesEvidenceList"));
    QVBoxLayout* layout = SalesLook::column(this, spacing);
    addRows(layout, evidence, player, this);
    // An explicitly hidden widget stays hidden when its parent is shown, and takes up neither
    // space nor spacing in the parent's layout.
    if (evidence.empty())
        setVisible(false);
}

// ---- SalesSignalSection ----------------------------------------------------------------------

SalesSignalSection::SalesSignalSection(const QString& title, const std::vector<SalesSignal>& signalList,
                                       MeetingPlayback& player, QWidget* parent)
    : QWidget(parent), m_empty(signalList.empty())
{
    setObjectName(QStringLiteral("salesSignalSection"));
    // Returns before making a layout or heading, so an empty section has no children; isEmpty()
    // lets the owner tell this case.
    if (m_empty) {
        setVisible(false);
        return;
    }
    QVBoxLayout* layout = SalesLook::column(this, 9);
    QLabel* heading = SalesLook::text(title, SalesLook::headline(), this);
    heading->setObjectName(QStringLiteral("salesSignalSectionTitle"));
    layout->addWidget(heading);
    for (const SalesSignal& signal : signalList) {
        auto* card = new SalesFill([] { return SalesLook::color(SalesLook::Tone::secondary); }, 0.05, 9, 12, this);
        card->setObjectName(QStringLiteral("salesSignalCard"));
        card->contentLayout()->setSpacing(5);
        QLabel* name = SalesLook::text(signal.title, SalesLook::body(QFont::Medium), card);
        name->setObjectName(QStringLiteral("salesSignalTitle"));
        card->contentLayout()->addWidget(name);
        if (!signal.detail.isEmpty()) {
            QLabel* detail = SalesLook::text(signal.detail, SalesLook::callout(), card, SalesLook::Tone::secondary);
            detail->setObjectName(QStringLiteral("salesSignalDetail"));
            card->contentLayout()->addWidget(detail);
        }
        // Quotes come last, under the title and the detail. A card that has them is added without
        // an alignment, so it fills the width and long quotes have room to wrap.
        SalesEvidenceList::addRows(card->contentLayout(), signal.evidence, player, card);
        // Without quotes a card is only as wide as its texts.
        layout->addWidget(card, 0, signal.evidence.empty() ? Qt::AlignLeft : Qt::Alignment());
    }
}

// ---- SalesTextList ---------------------------------------------------------------------------

SalesTextList::SalesTextList(const QString& title, const QStringList& items, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("salesTextList"));
    QVBoxLayout* layout = SalesLook::column(this, 7);
    QLabel* heading = SalesLook::text(title, SalesLook::headline(), this);
    heading->setObjectName(QStringLiteral("salesTextListTitle"));
    layout->addWidget(heading);
    // Items are taken as they come: an empty string would still get its own line and bullet.
    for (const QString& item : items) {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(SalesLook::coloredText(QStringLiteral("•"), SalesLook::body(), Style::blue(), line), 0, Qt::AlignTop);
        QLabel* text = SalesLook::text(item, SalesLook::callout(), line);
        text->setObjectName(QStringLiteral("salesTextListItem"));
        // The text has a column of its own beside the bullet, so its wrapped lines start under the
        // first word and not under the bullet.
        row->addWidget(text, 1, Qt::AlignTop);
        layout->addWidget(line);
    }
}
