/*
 * Builds a column of heading, three text fields, a research button and, under them, a card for the
 * meeting's research brief. A click hands the meeting's ID and the three texts to the model; a
 * brief comes in only through the constructor and setMeeting(), which keeps a copy to compare the
 * next one with. rebuildCard() makes the card anew from that copy, with factEntry() and link()
 * building its parts. updateButton() derives the button's label and state from the copy, the
 * fields and the model, so it has to run after a change to any of them.
 */
#include "SalesResearchSection.h"

#include "SalesLists.h"
#include "app/AppModel.h"
#include "app/WebLinkOpener.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// A link drawn as its own row of widgets: the text in the link colour and, for a
// source, the outward arrow at the trailing edge.
class LinkButton : public QAbstractButton {
public:
    LinkButton(const QString& text, bool arrow, QWidget* parent) : QAbstractButton(parent)
    {
        // paintEvent() never draws this text; it is set so that the button still has a name for
        // accessibility tools.
        setText(text);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        const QFont font = SalesLook::caption();
        QLabel* label;
        if (arrow) {
            label = new ElidedLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setFont(font);
            // Mouse events fall through the label to the button, so a click on the words counts as
            // a click on the link.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            label = SalesLook::text(text, font, this, SalesLook::Tone::primary, false);
        }
        ShellLook::setTextColor(label, Style::blue());
        // With an arrow the label takes all the spare width, which pushes the arrow to the
        // trailing edge; without one it keeps its natural width so that several links fit in a
        // row.
        row->addWidget(label, arrow ? 1 : 0);
        if (arrow) {
            row->addStretch(0);
            row->addWidget(new SalesSymbol(QStringLiteral("arrow.up.right"), QFontMetrics(font).ascent(), Style::blue(), this));
        }
    }

protected:
    // Its labels draw the row; the keyboard's mark goes around them.
    void paintEvent(QPaintEvent*) override
    {
        // Nothing of the base class is called here, because QAbstractButton leaves painting purely
        // virtual. Without focus there is nothing to add to the child labels.
        if (!hasFocus())
            return;
        QPainter p(this);
        Style::paintFocusRing(p, QRectF(rect()), 6, ListPage::paletteFor(this));
    }
};
} // namespace

// Copies the meeting's ID and brief, so the meeting passed in need not outlive the call. The model
// is kept by reference and must outlive the section.
SalesResearchSection::SalesResearchSection(AppModel& model, const Meeting& meeting, const QString& personName,
                                           const QString& companyName, const QString& website, QWidget* parent)
    : QWidget(parent), m_model(model), m_meetingID(meeting.id), m_brief(meeting.researchBrief)
{
    setObjectName(QStringLiteral("salesResearchSection"));
    m_layout = SalesLook::column(this, 13);

    auto* heading = new QWidget(this);
    QVBoxLayout* headingTexts = SalesLook::column(heading, 3);
    headingTexts->addWidget(SalesLook::text(QStringLiteral("Preparación con fuentes"), SalesLook::title2(), heading));
    headingTexts->addWidget(SalesLook::text(
        QStringLiteral("Combina memoria local y contexto profesional público. Solo busca cuando pulsas el botón."),
        SalesLook::caption(), heading, SalesLook::Tone::secondary));
    m_layout->addWidget(heading);

    auto* form = new QWidget(this);
    auto* formRow = new QHBoxLayout(form);
    formRow->setContentsMargins(0, 0, 0, 0);
    formRow->setSpacing(9);
    auto field = [&](const QString& name, const QString& placeholder, const QString& value) {
        auto* edit = new QLineEdit(form);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        // The text is set before textChanged is connected. The other way round, updateButton()
        // would run while the button and the later fields are still null, and textsChanged would
        // be emitted during construction.
        edit->setText(value);
        // Setting a text leaves the cursor at its end, which would scroll a long value so that its
        // beginning is hidden.
        edit->setCursorPosition(0);
        formRow->addWidget(edit, 1);
        // No submit action: Return starts nothing.
        connect(edit, &QLineEdit::textChanged, this, [this] {
            updateButton();
            emit textsChanged();
        });
        return edit;
    };
    m_person = field(QStringLiteral("salesPersonField"), QStringLiteral("Persona"), personName);
    m_company = field(QStringLiteral("salesCompanyField"), QStringLiteral("Empresa"), companyName);
    m_website = field(QStringLiteral("salesWebsiteField"), QStringLiteral("www.empresa-ejemplo.cl"), website);
    m_layout->addWidget(form);

    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addWidget(salesSymbolLabel(QStringLiteral("hand.raised"),
                                          QStringLiteral("Las fuentes quedan visibles; inferencias y hechos se muestran por separado."),
                                          SalesLook::caption(), SalesLook::Tone::secondary, actions, true),
                         1);
    m_button = new QPushButton(actions);
    m_button->setObjectName(QStringLiteral("salesResearchButton"));
    m_button->setIcon(Icons::tinted(QStringLiteral("globe.americas"), Qt::white));
    // Inside a dialog a push button is auto-default and Return in a field would click it; both
    // settings are turned off so that research starts only from the button itself.
    m_button->setAutoDefault(false);
    m_button->setDefault(false);
    Style::setButtonLook(m_button, Style::ButtonLook::capsuleProminent);
    actionRow->addWidget(m_button, 0);
    m_layout->addWidget(actions);
    // The meeting's ID and the texts are read at the moment of the click, so a meeting set later
    // through setMeeting() is the one researched.
    connect(m_button, &QPushButton::clicked, this, [this] {
        // The texts go as typed; the model trims them.
        m_model.researchMeeting(m_meetingID, m_person->text(), m_company->text(), m_website->text());
    });
    connect(&m_model, &AppModel::salesIntelligenceMeetingIDChanged, this, &SalesResearchSection::updateButton);

    rebuildCard();
    // The button has had no text until now; this call gives it its first label and its first
    // enabled state.
    updateButton();
}

QString SalesResearchSection::personName() const { return m_person->text(); }
QString SalesResearchSection::companyName() const { return m_company->text(); }
QString SalesResearchSection::website() const { return m_website->text(); }

// The ID is taken over every time, but an equal brief (or none both times) ends the call early, so
// the card's widgets keep their focus and state. The fields are left alone in either case.
void SalesResearchSection::setMeeting(const Meeting& meeting)
{
    m_meetingID = meeting.id;
    if (meeting.researchBrief == m_brief)
        return;
    m_brief = meeting.researchBrief;
    rebuildCard();
    updateButton();
}

// Needs the three fields and the button to exist.
void SalesResearchSection::updateButton()
{
    m_button->setText(m_brief ? QStringLiteral("Actualizar investigación") : QStringLiteral("Investigar con fuentes"));
    const bool blank = m_person->text().trimmed().isEmpty() && m_company->text().trimmed().isEmpty() &&
                       m_website->text().trimmed().isEmpty();
    // The button is off while the model holds a meeting ID for running work, whichever meeting
    // that is. One field with more than white space is enough to turn it on: "Ana", "" and " "
    // enable it, three blanks do not.
    m_button->setEnabled(!m_model.salesIntelligenceMeetingID() && !blank);
}

QString SalesResearchSection::sourceName(const QString& title, const QString& url)
{
    if (!title.isEmpty())
        return title;
    const QString host = QUrl(url).host();
    return host.isEmpty() ? url : host;
}

// Returns either a clickable button or a plain label, so callers must treat the result as a
// QWidget. The given parent owns it.
QWidget* SalesResearchSection::link(const QString& text, const QString& url, bool arrow, QWidget* parent)
{
    const QUrl address(url);
    if (!WebLinkOpener::isOpenable(address)) {
        // Only web addresses open; anything else (files, scripts, custom schemes)
        // is shown as text.
        QLabel* label = SalesLook::text(text, SalesLook::caption(), parent, SalesLook::Tone::secondary, false);
        label->setObjectName(QStringLiteral("salesUnopenedLink"));
        return label;
    }
    auto* button = new LinkButton(text, arrow, parent);
    button->setObjectName(QStringLiteral("salesLink"));
    button->setProperty("url", url);
    // The parsed address is captured by value, so the one that passed the check above is the one
    // opened, even after the brief has been replaced.
    connect(button, &QAbstractButton::clicked, this,
            [this, address] { m_model.openLink(address); });
    return button;
}

QWidget* SalesResearchSection::factEntry(const ResearchFact& fact, QWidget* parent)
{
    auto* entry = new QWidget(parent);
    entry->setObjectName(QStringLiteral("salesFact"));
    QVBoxLayout* layout = SalesLook::column(entry, 5);

    auto* claimLine = new QWidget(entry);
    auto* claimRow = new QHBoxLayout(claimLine);
    claimRow->setContentsMargins(0, 0, 0, 0);
    // This spacing of 7 and the symbol's size of 16 add up to the indent of 23 used for the second
    // line; change them together.
    claimRow->setSpacing(7);
    const QFont font = SalesLook::body();
    const bool sourced = fact.kind == ResearchFact::Kind::sourced;
    auto* symbol = new SalesSymbol(sourced ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("lightbulb"), 16,
                                   sourced ? Style::teal() : ShellLook::orange(), claimLine);
    claimRow->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* claim = SalesLook::text(fact.claim, font, claimLine);
    claim->setObjectName(QStringLiteral("salesFactClaim"));
    claimRow->addWidget(claim, 1, Qt::AlignTop);
    layout->addWidget(claimLine);

    // The second line starts under the claim's text.
    constexpr int indent = 23;
    // Links win over the kind of fact: an inference that has sources shows them and not the note.
    // A sourced fact without addresses gets no second line. The numbers start again at 1 for each
    // fact and do not refer to positions in the card's source list.
    if (!fact.sourceURLs.isEmpty()) {
        auto* links = new QWidget(entry);
        auto* linkRow = new QHBoxLayout(links);
        linkRow->setContentsMargins(indent, 0, 0, 0);
        linkRow->setSpacing(10);
        for (int i = 0; i < fact.sourceURLs.size(); ++i)
            linkRow->addWidget(link(QStringLiteral("Fuente %1").arg(i + 1), fact.sourceURLs[i], false, links));
        linkRow->addStretch(1);
        layout->addWidget(links);
    } else if (!sourced) {
        QLabel* note = SalesLook::text(QStringLiteral("Inferencia: conviene validarla en la reunión."), SalesLook::caption(),
                                       entry, SalesLook::Tone::secondary);
        note->setObjectName(QStringLiteral("salesInferenceNote"));
        note->setContentsMargins(indent, 0, 0, 0);
        layout->addWidget(note);
    }
    return entry;
}

// Can be called with or without an existing card, and leaves m_card null when there is no brief.
void SalesResearchSection::rebuildCard()
{
    if (m_card) {
        // Deletion waits for the event loop, so a link of the old card that is still handling its
        // click is not destroyed under it. Hiding the card at once keeps it from showing, or
        // taking room in the layout, until then.
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (!m_brief)
        return;
    const MeetingResearchBrief& brief = *m_brief;
    auto* card = new SalesFill([] { return SalesLook::color(SalesLook::Tone::secondary); }, 0.055, 11, 15, this);
    card->setObjectName(QStringLiteral("salesBriefCard"));
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(15);

    QLabel* summary = SalesLook::text(brief.summary, SalesLook::body(), card);
    summary->setObjectName(QStringLiteral("salesBriefSummary"));
    layout->addWidget(summary);

    // Each part of the card is added only when it has content, so an empty list leaves neither a
    // bare heading nor a gap.
    if (!brief.facts.empty()) {
        auto* facts = new QWidget(card);
        facts->setObjectName(QStringLiteral("salesBriefFacts"));
        QVBoxLayout* factsLayout = SalesLook::column(facts, 9);
        factsLayout->addWidget(SalesLook::text(QStringLiteral("Contexto encontrado"), SalesLook::headline(), facts));
        for (const ResearchFact& fact : brief.facts)
            factsLayout->addWidget(factEntry(fact, facts));
        layout->addWidget(facts);
    }
    if (!brief.suggestedQuestions.isEmpty())
        layout->addWidget(new SalesTextList(QStringLiteral("Preguntas sugeridas"), brief.suggestedQuestions, card));
    if (!brief.sources.empty()) {
        auto* sources = new QWidget(card);
        sources->setObjectName(QStringLiteral("salesBriefSources"));
        QVBoxLayout* sourcesLayout = SalesLook::column(sources, 7);
        sourcesLayout->addWidget(SalesLook::text(QStringLiteral("Fuentes consultadas"), SalesLook::headline(), sources));
        for (const ResearchSource& source : brief.sources)
            sourcesLayout->addWidget(link(sourceName(source.title, source.url), source.url, true, sources));
        layout->addWidget(sources);
    }
    // The heading, the form and the actions were added in the constructor, so appending puts the
    // card last at every rebuild.
    m_card = card;
    m_layout->addWidget(card);
}
