/*
 * Stacks the parts of a meeting's sales tab in one column and keeps two of them, the running strip
 * and the list of related earlier meetings, in step with the model. Model signals and edits in the
 * research form lead to updateStrip() or refreshLocalHistory(), and the latter touches the row
 * widgets only when the answer differs from the last one. The rows are a fixed pool, filled by
 * position, and a click on one asks the model to select the meeting it holds at that moment. The
 * research and analysis sections do their own work and are handed the new meeting through
 * setMeeting().
 */
#include "SalesIntelligenceView.h"

#include "app/AppModel.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "sales/SalesAnalysisSection.h"
#include "sales/SalesLists.h"
#include "sales/SalesResearchSection.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
// One earlier meeting of the local memory; the whole row is the button. Rows are
// made once and refilled, so that typing in the form costs no new widgets.
class MemoryRow : public QAbstractButton {
public:
    explicit MemoryRow(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("salesMemoryRow"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(12);

        auto* texts = new QWidget(this);
        // Covers the labels inside as well: mouse events pass through them to the button beneath,
        // so a click on any text counts as a click on the row.
        texts->setAttribute(Qt::WA_TransparentForMouseEvents);
        QVBoxLayout* column = SalesLook::column(texts, 4);
        auto* titleLine = new QWidget(texts);
        auto* titleRow = new QHBoxLayout(titleLine);
        titleRow->setContentsMargins(0, 0, 0, 0);
        m_title = SalesLook::text(QString(), SalesLook::callout(QFont::Medium), titleLine);
        m_title->setObjectName(QStringLiteral("salesMemoryTitle"));
        titleRow->addWidget(m_title, 1);
        m_date = SalesLook::text(QString(), SalesLook::caption(), titleLine, SalesLook::Tone::secondary, false);
        m_date->setObjectName(QStringLiteral("salesMemoryDate"));
        titleRow->addWidget(m_date, 0, Qt::AlignVCenter);
        column->addWidget(titleLine);

        auto* factsLine = new QWidget(texts);
        auto* factsRow = new QHBoxLayout(factsLine);
        factsRow->setContentsMargins(0, 0, 0, 0);
        factsRow->setSpacing(8);
        const QFont caption = SalesLook::caption();
        QWidget* decided = salesSymbolLabel(QStringLiteral("checkmark.seal"), QString(), caption,
                                            SalesLook::Tone::secondary, factsLine);
        decided->setObjectName(QStringLiteral("salesMemoryDecisions"));
        // fill() writes the count through this pointer without a check, so the widget made by the
        // helper has to contain a QLabel; the same holds for the pending count below.
        m_decisions = decided->findChild<QLabel*>();
        factsRow->addWidget(decided);
        QWidget* open = salesSymbolLabel(QStringLiteral("circle"), QString(), caption, SalesLook::Tone::secondary, factsLine);
        open->setObjectName(QStringLiteral("salesMemoryPending"));
        m_pending = open->findChild<QLabel*>();
        factsRow->addWidget(open);
        m_next = new QWidget(factsLine);
        m_next->setObjectName(QStringLiteral("salesMemoryNextStep"));
        auto* nextRow = new QHBoxLayout(m_next);
        nextRow->setContentsMargins(0, 0, 0, 0);
        nextRow->setSpacing(4);
        nextRow->addWidget(new SalesSymbol(QStringLiteral("arrow.turn.down.right"), QFontMetrics(caption).ascent(),
                                           SalesLook::Tone::secondary, m_next));
        // One line, cut short with an ellipsis.
        m_nextText = new ElidedLabel(m_next);
        m_nextText->setObjectName(QStringLiteral("salesMemoryNextStepText"));
        m_nextText->setTextFormat(Qt::PlainText);
        m_nextText->setFont(caption);
        m_nextText->setProperty("merivaneRole", QStringLiteral("secondary"));
        m_nextText->setAttribute(Qt::WA_TransparentForMouseEvents);
        nextRow->addWidget(m_nextText, 1);
        factsRow->addWidget(m_next, 1);
        // Takes the stretch of the line when there is no next step, so the two counts stay
        // together at the left. fill() shows exactly one of this and m_next.
        m_filler = new QWidget(factsLine);
        factsRow->addWidget(m_filler, 1);
        column->addWidget(factsLine);
        row->addWidget(texts, 1);

        auto* chevronBox = new QVBoxLayout;
        chevronBox->setContentsMargins(0, 3, 0, 0);
        chevronBox->addWidget(new SalesSymbol(QStringLiteral("chevron.right"), 11, SalesLook::Tone::tertiary, this));
        chevronBox->addStretch(1);
        row->addLayout(chevronBox);
    }

    void fill(const Meeting& meeting)
    {
        // The button's own text is never painted, since paintEvent() draws only the focus ring; it
        // names the button for assistive tools.
        setText(meeting.title);
        m_title->setText(meeting.title);
        m_date->setText(ListPage::abbreviatedDate(meeting.startedAt));
        const auto decisions = meeting.summary ? meeting.summary->decisions.size() : 0;
        // Counts the items not yet completed: three items with one completed give "2 pendientes".
        // Without a summary both counts are shown as 0.
        long long pending = 0;
        if (meeting.summary)
            for (const ActionItem& item : meeting.summary->actionItems)
                pending += item.isCompleted ? 0 : 1;
        // The words stay the same whatever the count.
        m_decisions->setText(QStringLiteral("%1 decisiones").arg(decisions));
        m_pending->setText(QStringLiteral("%1 pendientes").arg(pending));
        const bool hasNext = meeting.salesAnalysis && !meeting.salesAnalysis->recommendedNextStep.isEmpty();
        m_nextText->setText(hasNext ? meeting.salesAnalysis->recommendedNextStep : QString());
        m_next->setVisible(hasNext);
        m_filler->setVisible(!hasNext);
    }

protected:
    // Its labels draw the row; the keyboard's mark goes around them.
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QPainter p(this);
        Style::paintFocusRing(p, QRectF(rect()), 6, ListPage::paletteFor(this));
    }

private:
    QLabel* m_title;
    QLabel* m_date;
    QLabel* m_decisions;
    QLabel* m_pending;
    QWidget* m_next;
    QLabel* m_nextText;
    QWidget* m_filler;
};
} // namespace

SalesIntelligenceView::SeedTexts SalesIntelligenceView::seedTexts(const Meeting& meeting)
{
    // Person and company are chosen separately, so the result can mix sources: a brief with person
    // "Ana" and an empty company, and a first participant "Luis" with company "Norte", give "Ana"
    // and "Norte". With neither a brief nor participants all three texts stay empty.
    SeedTexts out;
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
    if (brief)
        out.website = brief->website;
    return out;
}

// The model is held by reference and must outlive this view, while the meeting is copied. The
// order below matters: the strip, the memory widgets and the research section must exist before
// the two refresh calls at the end, which use them without checks.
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
    // An equal minimum and maximum of 0 turns QProgressBar into a busy indicator without a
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
    // This layout stays empty until the first rebuildMemory(), which finds the parent for the new
    // rows through it.
    m_memoryRows = SalesLook::column(rows, 0);
    memoryLayout->addWidget(rows);
    layout->addWidget(m_memory);
    m_memoryDivider = new SalesDivider(this);
    m_memoryDivider->setObjectName(QStringLiteral("salesLocalMemoryDivider"));
    layout->addWidget(m_memoryDivider);

    const SeedTexts seed = seedTexts(meeting);
    m_research = new SalesResearchSection(model, meeting, seed.personName, seed.companyName, seed.website, this);
    layout->addWidget(m_research);
    layout->addWidget(new SalesDivider(this));
    m_analysis = new SalesAnalysisSection(model, meeting, this);
    layout->addWidget(m_analysis);
    layout->addStretch(1);

    // The running meeting and its stage are announced by separate signals, and the strip shows
    // both, so either one has to refresh it.
    connect(&m_model, &AppModel::salesIntelligenceMeetingIDChanged, this, &SalesIntelligenceView::updateStrip);
    connect(&m_model, &AppModel::salesIntelligenceStageChanged, this, &SalesIntelligenceView::updateStrip);
    // The related list is asked of the model once per change of what it depends
    // on (the two texts, the library), never per drawing or row.
    connect(&m_model, &AppModel::meetingsChanged, this, &SalesIntelligenceView::refreshLocalHistory);
    connect(m_research, &SalesResearchSection::textsChanged, this, &SalesIntelligenceView::refreshLocalHistory);

    // The signals only report later changes, so the state at opening is read once here.
    updateStrip();
    refreshLocalHistory();
}

QString SalesIntelligenceView::personName() const { return m_research->personName(); }
QString SalesIntelligenceView::companyName() const { return m_research->companyName(); }
QString SalesIntelligenceView::website() const { return m_research->website(); }

// Only the stored copy and the two sections are updated here. The strip and the earlier meetings
// are refreshed by the signals connected in the constructor, and they use the m_meeting stored
// here the next time they run.
void SalesIntelligenceView::setMeeting(const Meeting& meeting)
{
    m_meeting = meeting;
    m_research->setMeeting(meeting);
    m_analysis->setMeeting(meeting);
}

// The model names one meeting at a time as running, so the strip appears only when that id is this
// meeting's. The stage text is written even while the strip is hidden, so it is already current
// when the strip appears.
void SalesIntelligenceView::updateStrip()
{
    const bool running = m_model.salesIntelligenceMeetingID() == m_meeting.id;
    m_stripText->setText(m_model.salesIntelligenceStage());
    m_strip->setVisible(running);
}

void SalesIntelligenceView::refreshLocalHistory()
{
    // Counts the questions put to the model, including those whose answer turns out to be
    // unchanged.
    ++m_localHistoryQueries;
    std::vector<Meeting> related =
        m_model.relatedSalesMeetings(m_meeting, m_research->personName(), m_research->companyName(), localHistoryLimit);
    // m_localHistory starts out empty, so a first answer with no meetings would compare equal and
    // leave the heading and divider visible. The flag forces the first rebuild, which hides them.
    // Later, an equal list returns here and leaves the widgets alone.
    if (m_memoryBuilt && related == m_localHistory)
        return;
    m_memoryBuilt = true;
    m_localHistory = std::move(related);
    rebuildMemory();
}

// The first call creates localHistoryLimit rows and one divider fewer; later calls only refill,
// show and hide them. The pool never grows, so meetings beyond the limit would not be shown.
void SalesIntelligenceView::rebuildMemory()
{
    QWidget* parent = m_memoryRows->parentWidget();
    const int count = int(m_localHistory.size());
    if (m_memoryRowWidgets.empty()) {
        for (int i = 0; i < localHistoryLimit; ++i) {
            auto* row = new MemoryRow(parent);
            row->hide();
            // The position is captured, not a meeting, because the row is refilled over time: the
            // click looks up what m_localHistory holds there now. The check covers a position the
            // current list no longer reaches.
            connect(row, &QAbstractButton::clicked, this, [this, i] {
                if (i >= int(m_localHistory.size()))
                    return;
                // Queued: selecting another meeting replaces this screen, this row included.
                QMetaObject::invokeMethod(
                    &m_model, [model = &m_model, id = m_localHistory[size_t(i)].id] { model->selectMeeting(id, true); },
                    Qt::QueuedConnection);
            });
            m_memoryRows->addWidget(row);
            m_memoryRowWidgets.push_back(row);
            // Styled now rather than on the keystroke that first shows it.
            row->ensurePolished();
            if (i + 1 < localHistoryLimit) {
                auto* divider = new SalesDivider(parent, 10);
                divider->hide();
                m_memoryRows->addWidget(divider);
                m_memoryDividers.push_back(divider);
            }
        }
    }
    // With two related meetings, rows 0 and 1 are filled and shown and rows 2 to 4 hidden; divider
    // 0 is shown because row 1 follows it, and dividers 1 to 3 are hidden, so no line is left
    // under the last row.
    for (int i = 0; i < int(m_memoryRowWidgets.size()); ++i) {
        // The cast holds because only MemoryRow objects are put into this vector; the header
        // stores them as QWidget since the class is local to this source file.
        auto* row = static_cast<MemoryRow*>(m_memoryRowWidgets[size_t(i)]);
        if (i < count)
            row->fill(m_localHistory[size_t(i)]);
        row->setVisible(i < count);
        if (i < int(m_memoryDividers.size()))
            m_memoryDividers[size_t(i)]->setVisible(i + 1 < count);
    }
    // Without related meetings the heading goes too, together with the divider that separates this
    // section from the research form.
    m_memory->setVisible(count > 0);
    m_memoryDivider->setVisible(count > 0);
}
