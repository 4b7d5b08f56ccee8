/*
 * Builds one meeting's sales page: a strip shown while the model works on this meeting, a list of
 * related earlier meetings, then the research and analysis sections. The research section holds
 * the person and company texts, and each change of them, or of the library, leads to
 * refreshLocalHistory(), which queries the model and rebuilds the rows only when the result
 * differs. Model signals drive updateStrip() in the same way. A click on a row goes back to the
 * model as a queued selection, so the page is never replaced from inside its own click handler.
 */
#include "SalesIntelligenceView.h"

#include "AppModel.h"
#include "ListPage.h"
#include "SalesAnalysisSection.h"
#include "SalesLists.h"
#include "SalesResearchSection.h"
#include "ShellLook.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
// One earlier meeting of the local memory; the whole row is the button.
class MemoryRow : public QAbstractButton {
public:
    // Lays the row out as texts on the left and a chevron on the right: a title and date line
    // above a line with two counts and, when there is one, the recommended next step. Everything
    // is copied into labels here, so a changed meeting needs a new row; rebuildMemory() makes one.
    MemoryRow(const Meeting& meeting, QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("salesMemoryRow"));
        // The button's own text is not painted, because paintEvent() is empty, but it still gives
        // the row a name as a button.
        setText(meeting.title);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(12);

        auto* texts = new QWidget(this);
        // Mouse events pass through this widget and its children to the button beneath; otherwise
        // the labels would stand between the pointer and the row.
        texts->setAttribute(Qt::WA_TransparentForMouseEvents);
        QVBoxLayout* column = SalesLook::column(texts, 4);
        auto* titleLine = new QWidget(texts);
        auto* titleRow = new QHBoxLayout(titleLine);
        titleRow->setContentsMargins(0, 0, 0, 0);
        QLabel* title = SalesLook::text(meeting.title, SalesLook::callout(QFont::Medium), titleLine);
        title->setObjectName(QStringLiteral("salesMemoryTitle"));
        titleRow->addWidget(title, 1);
        QLabel* date = SalesLook::text(ListPage::abbreviatedDate(meeting.startedAt), SalesLook::caption(), titleLine,
                                       SalesLook::Tone::secondary, false);
        date->setObjectName(QStringLiteral("salesMemoryDate"));
        titleRow->addWidget(date, 0, Qt::AlignVCenter);
        column->addWidget(titleLine);

        auto* factsLine = new QWidget(texts);
        auto* factsRow = new QHBoxLayout(factsLine);
        factsRow->setContentsMargins(0, 0, 0, 0);
        factsRow->setSpacing(8);
        const QFont caption = SalesLook::caption();
        // A meeting without a summary counts as zero decisions and zero pending items; the row
        // still shows both.
        const auto decisions = meeting.summary ? meeting.summary->decisions.size() : 0;
        long long pending = 0;
        // Counts the items not yet completed: three items with one completed give 2.
        if (meeting.summary)
            for (const ActionItem& item : meeting.summary->actionItems)
                pending += item.isCompleted ? 0 : 1;
        // The words stay the same whatever the count.
        QWidget* decided = salesSymbolLabel(QStringLiteral("checkmark.seal"), QStringLiteral("%1 decisiones").arg(decisions),
                                            caption, SalesLook::Tone::secondary, factsLine);
        decided->setObjectName(QStringLiteral("salesMemoryDecisions"));
        factsRow->addWidget(decided);
        QWidget* open = salesSymbolLabel(QStringLiteral("circle"), QStringLiteral("%1 pendientes").arg(pending), caption,
                                         SalesLook::Tone::secondary, factsLine);
        open->setObjectName(QStringLiteral("salesMemoryPending"));
        factsRow->addWidget(open);
        // The next step takes the stretch of the line. Without one, a plain stretch takes that
        // place, so that the two counts stay together on the left in either case.
        if (meeting.salesAnalysis && !meeting.salesAnalysis->recommendedNextStep.isEmpty()) {
            auto* next = new QWidget(factsLine);
            next->setObjectName(QStringLiteral("salesMemoryNextStep"));
            auto* nextRow = new QHBoxLayout(next);
            nextRow->setContentsMargins(0, 0, 0, 0);
            nextRow->setSpacing(4);
            nextRow->addWidget(new SalesSymbol(QStringLiteral("arrow.turn.down.right"), QFontMetrics(caption).ascent(),
                                               SalesLook::Tone::secondary, next));
            // One line, cut short with an ellipsis.
            auto* step = new ElidedLabel(next);
            step->setObjectName(QStringLiteral("salesMemoryNextStepText"));
            // The step is free text from the analysis, so it is shown literally and never read as
            // rich text.
            step->setTextFormat(Qt::PlainText);
            step->setText(meeting.salesAnalysis->recommendedNextStep);
            step->setFont(caption);
            step->setProperty("merivaneRole", QStringLiteral("secondary"));
            nextRow->addWidget(step, 1);
            factsRow->addWidget(next, 1);
        } else {
            factsRow->addStretch(1);
        }
        column->addWidget(factsLine);
        row->addWidget(texts, 1);

        auto* chevron = new SalesSymbol(QStringLiteral("chevron.right"), 11, SalesLook::Tone::tertiary, this);
        chevron->setContentsMargins(0, 3, 0, 0);
        auto* chevronBox = new QVBoxLayout;
        chevronBox->setContentsMargins(0, 3, 0, 0);
        chevronBox->addWidget(chevron);
        chevronBox->addStretch(1);
        row->addLayout(chevronBox);
    }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so it has to be defined; the child widgets
    // draw all that is visible.
    void paintEvent(QPaintEvent*) override {}
};
} // namespace

// Chooses the starting texts field by field, the research brief first and the first participant
// second. A brief with a person but an empty company therefore gives the brief's person and the
// participant's company. With neither source, a field keeps its default.
SalesIntelligenceView::SeedTexts SalesIntelligenceView::seedTexts(const Meeting& meeting)
{
    SeedTexts out;
    // Both pointers look into the meeting passed in and are used only within this call.
    const Participant* first = meeting.participants.empty() ? nullptr : &meeting.participants.front();
    const MeetingResearchBrief* brief = meeting.researchBrief ? &*meeting.researchBrief : nullptr;
    // Not trimmed: a name of spaces is still the brief's.
    if (brief && !brief->personName.isEmpty())
        out.personName = brief->personName;
    else if (first)
        out.personName = first->name;
    if (brief && !brief->companyName.isEmpty())
        out.companyName = brief->companyName;
    else if (first && first->company)
        out.companyName = *first->company;
    // The website has no second source: participants are not asked for one.
    if (brief)
        out.website = brief->website;
    return out;
}

// Creates the parts from top to bottom, connects them, and only then fills the strip and the
// related list.
SalesIntelligenceView::SalesIntelligenceView(AppModel& model, const Meeting& meeting, QWidget* parent)
    : MeetingPartView(parent), m_model(model), m_meeting(meeting)
{
    setObjectName(QStringLiteral("SalesIntelligenceView"));
    QVBoxLayout* layout = SalesLook::column(this, 24);

    auto* strip = new SalesFill([] { return Style::blue(); }, 0.08, 10, 12, this);
    strip->setObjectName(QStringLiteral("salesRunningStrip"));
    auto* stripRow = new QHBoxLayout;
    stripRow->setSpacing(10);
    auto* spinner = new QProgressBar(strip);
    // An equal minimum and maximum of 0 turns a QProgressBar into a busy indicator with no
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(44, 6);
    stripRow->addWidget(spinner, 0, Qt::AlignVCenter);
    m_stripText = SalesLook::text(QString(), SalesLook::callout(QFont::Medium), strip);
    m_stripText->setObjectName(QStringLiteral("salesRunningStage"));
    stripRow->addWidget(m_stripText, 1);
    strip->contentLayout()->addLayout(stripRow);
    m_strip = strip;
    layout->addWidget(m_strip);

    m_memory = new QWidget(this);
    m_memory->setObjectName(QStringLiteral("salesLocalMemory"));
    QVBoxLayout* memoryLayout = SalesLook::column(m_memory, 10);
    auto* heading = new QWidget(m_memory);
    QVBoxLayout* headingLayout = SalesLook::column(heading, 3);
    headingLayout->addWidget(SalesLook::text(QStringLiteral("Memoria local"), SalesLook::title2(), heading));
    headingLayout->addWidget(
        SalesLook::text(QStringLiteral("Conversaciones anteriores relacionadas, sin enviar datos fuera de este equipo."),
                        SalesLook::caption(), heading, SalesLook::Tone::secondary));
    memoryLayout->addWidget(heading);
    auto* rows = new QWidget(m_memory);
    // The rows get a layout of their own, so rebuildMemory() can empty it without touching the
    // heading above.
    m_memoryRows = SalesLook::column(rows, 0);
    memoryLayout->addWidget(rows);
    layout->addWidget(m_memory);
    m_memoryDivider = new SalesDivider(this);
    m_memoryDivider->setObjectName(QStringLiteral("salesLocalMemoryDivider"));
    layout->addWidget(m_memoryDivider);

    // The seeds are worked out once, here. After that the research section holds the texts, and
    // the page reads them back from it.
    const SeedTexts seed = seedTexts(meeting);
    m_research = new SalesResearchSection(model, meeting, seed.personName, seed.companyName, seed.website, this);
    layout->addWidget(m_research);
    layout->addWidget(new SalesDivider(this));
    m_analysis = new SalesAnalysisSection(model, meeting, this);
    layout->addWidget(m_analysis);
    layout->addStretch(1);

    // The meeting at work and its stage are announced separately, and the strip depends on both,
    // so either signal refreshes it.
    connect(&m_model, &AppModel::salesIntelligenceMeetingIDChanged, this, &SalesIntelligenceView::updateStrip);
    connect(&m_model, &AppModel::salesIntelligenceStageChanged, this, &SalesIntelligenceView::updateStrip);
    // The related list is asked of the model once per change of what it depends
    // on (the two texts, the library), never per drawing or row.
    connect(&m_model, &AppModel::meetingsChanged, this, &SalesIntelligenceView::refreshLocalHistory);
    connect(m_research, &SalesResearchSection::textsChanged, this, &SalesIntelligenceView::refreshLocalHistory);

    updateStrip();
    // Has to follow the creation of m_research and m_memoryRows, since it reads the texts of the
    // first and fills the second.
    refreshLocalHistory();
}

// These three return what the research section holds now, not the seeds it started with.
QString SalesIntelligenceView::personName() const { return m_research->personName(); }
QString SalesIntelligenceView::companyName() const { return m_research->companyName(); }
QString SalesIntelligenceView::website() const { return m_research->website(); }

// Passes new data to both sections and keeps a copy for updateStrip() and refreshLocalHistory(),
// which compare and query with m_meeting. The seed texts are not computed again.
void SalesIntelligenceView::setMeeting(const Meeting& meeting)
{
    m_meeting = meeting;
    m_research->setMeeting(meeting);
    m_analysis->setMeeting(meeting);
}

void SalesIntelligenceView::updateStrip()
{
    // The model names one meeting at a time, so work on another meeting leaves this strip hidden.
    const bool running = m_model.salesIntelligenceMeetingID() == m_meeting.id;
    m_stripText->setText(m_model.salesIntelligenceStage());
    m_strip->setVisible(running);
}

void SalesIntelligenceView::refreshLocalHistory()
{
    // Counts every query, including those whose result changes nothing on screen.
    ++m_localHistoryQueries;
    std::vector<Meeting> related =
        m_model.relatedSalesMeetings(m_meeting, m_research->personName(), m_research->companyName(), localHistoryLimit);
    // The flag matters for the first call: an empty result equals the still empty list, and
    // without the flag the heading and divider would never be hidden. Later, an equal list keeps
    // the existing rows.
    if (m_memoryBuilt && related == m_localHistory)
        return;
    m_memoryBuilt = true;
    m_localHistory = std::move(related);
    rebuildMemory();
}

// Replaces all rows and dividers with those for m_localHistory, and hides the whole section,
// divider included, when there are none.
void SalesIntelligenceView::rebuildMemory()
{
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is hidden at once because deleteLater() acts only when control is back in the
    // event loop.
    while (QLayoutItem* item = m_memoryRows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const bool empty = m_localHistory.empty();
    m_memory->setVisible(!empty);
    m_memoryDivider->setVisible(!empty);
    QWidget* parent = m_memoryRows->parentWidget();
    for (size_t i = 0; i < m_localHistory.size(); ++i) {
        // The id is copied for the click handler, as m_localHistory may be replaced while the row
        // exists.
        const QUuid id = m_localHistory[i].id;
        auto* row = new MemoryRow(m_localHistory[i], parent);
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            // Queued: selecting another meeting replaces this screen, this row included.
            QMetaObject::invokeMethod(&m_model, [model = &m_model, id] { model->selectMeeting(id, true); },
                                      Qt::QueuedConnection);
        });
        m_memoryRows->addWidget(row);
        // Dividers go between rows only: three rows get two.
        if (i + 1 < m_localHistory.size())
            m_memoryRows->addWidget(new SalesDivider(parent, 10));
    }
}
