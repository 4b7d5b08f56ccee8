/*
 * Shows one meeting's sales analysis and passes the user's requests, to analyse or to choose a
 * playbook, on to the app model. The section works from its own copy of the meeting, which changes
 * only in setMeeting(); neither request touches that copy directly. setMeeting() compares the old
 * copy with the new one and rebuilds just what depends on a difference, while two model signals
 * refresh the menu and the button in between. The body is replaced as a whole: rebuildBody() takes
 * either the empty state or a column of cards built from the analysis, and puts it under the
 * heading.
 */
#include "SalesAnalysisSection.h"

#include "SalesLists.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/MenuText.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Handed to SalesFill as a function rather than as a colour, so the panel asks for it again on
// each paint and follows a change of appearance.
QColor secondary() { return SalesLook::color(SalesLook::Tone::secondary); }
} // namespace

// There is no default case, so a compiler that warns about enums can point at a momentum added
// later without a colour. The return after the switch serves a value outside the enumerators and
// gives the same orange as medium.
QColor SalesAnalysisLook::momentumColor(DealMomentum momentum)
{
    switch (momentum) {
    case DealMomentum::low: return ShellLook::red();
    case DealMomentum::medium: return ShellLook::orange();
    case DealMomentum::good: return Style::teal();
    case DealMomentum::strong: return ShellLook::green();
    }
    return ShellLook::orange();
}

// A value outside the enumerators gets the symbol of a missing criterion, never that of a met one.
// statusColor() falls back the same way, so symbol and colour still agree.
QString SalesAnalysisLook::statusSymbol(PlaybookCriterionStatus status)
{
    switch (status) {
    case PlaybookCriterionStatus::met: return QStringLiteral("checkmark.circle.fill");
    case PlaybookCriterionStatus::partial: return QStringLiteral("circle.lefthalf.filled");
    case PlaybookCriterionStatus::missing: return QStringLiteral("xmark.circle");
    }
    return QStringLiteral("xmark.circle");
}

// The colour is returned by value and read once for each criterion row, so a row keeps its tint
// until the section is built again.
QColor SalesAnalysisLook::statusColor(PlaybookCriterionStatus status)
{
    switch (status) {
    case PlaybookCriterionStatus::met: return ShellLook::green();
    case PlaybookCriterionStatus::partial: return ShellLook::orange();
    case PlaybookCriterionStatus::missing: return ShellLook::red();
    }
    return ShellLook::red();
}

// ---- PlaybookAnalysisSection -----------------------------------------------------------------

PlaybookAnalysisSection::PlaybookAnalysisSection(const SalesAnalysis& analysis, MeetingPlayback& player,
                                                 QWidget* parent)
    : QWidget(parent)
{
    // The analysis is read only while this constructor runs; the labels hold their own texts
    // afterwards. The player is different: the time buttons of the quotes keep a reference to it.
    setObjectName(QStringLiteral("playbookAnalysisSection"));
    QVBoxLayout* outer = SalesLook::column(this, 0);
    // Secondary text colour at 4.5 % opacity, corner radius 11 and 14 px of padding. Children go
    // into contentLayout(), which applies that padding; the outer column has no margins.
    auto* card = new SalesFill(secondary, 0.045, 11, 14, this);
    outer->addWidget(card);
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(12);

    auto* heading = new QWidget(card);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    // An analysis without a playbook name still gets a heading, with a generic word in its place.
    QLabel* name = SalesLook::text(analysis.playbookName.isEmpty() ? QStringLiteral("Playbook") : analysis.playbookName,
                                   SalesLook::title3(), heading);
    name->setObjectName(QStringLiteral("playbookName"));
    headingRow->addWidget(name, 1);
    // Only fully met criteria count. With met, partial, missing and met the tally reads "2 de 4
    // cumplidos": the partial one raises the total but not the count.
    const auto met = std::count_if(analysis.playbookResults.begin(), analysis.playbookResults.end(),
                                   [](const PlaybookCriterionResult& r) { return r.status == PlaybookCriterionStatus::met; });
    // Wrapping is off, so the tally stays on one line; the name beside it has the stretch and
    // wraps when space is short.
    QLabel* tally = SalesLook::text(QStringLiteral("%1 de %2 cumplidos").arg(met).arg(analysis.playbookResults.size()),
                                    SalesLook::caption(), heading, SalesLook::Tone::secondary, false);
    tally->setObjectName(QStringLiteral("playbookTally"));
    headingRow->addWidget(tally, 0, Qt::AlignVCenter);
    layout->addWidget(heading);

    for (const PlaybookCriterionResult& result : analysis.playbookResults) {
        auto* block = new QWidget(card);
        block->setObjectName(QStringLiteral("playbookCriterion"));
        QVBoxLayout* blockLayout = SalesLook::column(block, 5);
        blockLayout->setContentsMargins(0, 7, 0, 7);
        auto* line = new QWidget(block);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        // One tint serves both the symbol and the status word, so the two cannot disagree within a
        // row.
        const QColor tint = SalesAnalysisLook::statusColor(result.status);
        row->addWidget(new SalesSymbol(SalesAnalysisLook::statusSymbol(result.status), 15, tint, line), 0, Qt::AlignVCenter);
        QLabel* title = SalesLook::text(result.title, SalesLook::callout(QFont::Medium), line);
        title->setObjectName(QStringLiteral("playbookCriterionTitle"));
        row->addWidget(title, 1);
        QLabel* status = SalesLook::coloredText(displayName(result.status), SalesLook::caption(QFont::DemiBold), tint, line);
        status->setObjectName(QStringLiteral("playbookCriterionStatus"));
        // coloredText() makes labels that wrap. Turned off here, so that the short status stays
        // whole and the title, which has the stretch, gives way instead.
        status->setWordWrap(false);
        row->addWidget(status, 0, Qt::AlignVCenter);
        blockLayout->addWidget(line);
        if (!result.rationale.isEmpty()) {
            QLabel* rationale = SalesLook::text(result.rationale, SalesLook::callout(), block, SalesLook::Tone::secondary);
            rationale->setObjectName(QStringLiteral("playbookCriterionRationale"));
            blockLayout->addWidget(rationale);
        }
        // The rows go straight into this block's column, after the rationale, with the block as
        // their parent. A criterion without evidence adds no row and no gap.
        SalesEvidenceList::addRows(blockLayout, result.evidence, player, block);
        layout->addWidget(block);
    }

    // The divider and the heading belong to the fields, so they appear only when there is at least
    // one.
    if (!analysis.fieldValues.empty()) {
        layout->addWidget(new SalesDivider(card));
        layout->addWidget(SalesLook::text(QStringLiteral("Campos extraídos"), SalesLook::headline(), card));
        for (const SalesFieldValue& field : analysis.fieldValues) {
            auto* block = new QWidget(card);
            block->setObjectName(QStringLiteral("playbookField"));
            QVBoxLayout* blockLayout = SalesLook::column(block, 4);
            blockLayout->setContentsMargins(0, 5, 0, 5);
            QLabel* label = SalesLook::text(field.label, SalesLook::caption(QFont::DemiBold), block, SalesLook::Tone::secondary);
            label->setObjectName(QStringLiteral("playbookFieldLabel"));
            blockLayout->addWidget(label);
            // A field without a value is still listed, with a text saying that the evidence was
            // not enough, so the reader sees that it was looked for.
            QLabel* value = SalesLook::text(field.value.isEmpty() ? QStringLiteral("Sin evidencia suficiente") : field.value,
                                            SalesLook::callout(), block);
            value->setObjectName(QStringLiteral("playbookFieldValue"));
            blockLayout->addWidget(value);
            SalesEvidenceList::addRows(blockLayout, field.evidence, player, block);
            layout->addWidget(block);
        }
    }
}

// ---- SalesAnalysisSection --------------------------------------------------------------------

SalesAnalysisSection::SalesAnalysisSection(AppModel& model, const Meeting& meeting, QWidget* parent)
    : QWidget(parent), m_model(model), m_meeting(meeting)
{
    setObjectName(QStringLiteral("salesAnalysisSection"));
    // Created before anything else because rebuildBody() appends to it at the end of this
    // constructor. The heading goes in first and the body after it, which keeps the body
    // underneath on later rebuilds too.
    m_layout = SalesLook::column(this, 14);

    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QWidget(heading);
    QVBoxLayout* textsLayout = SalesLook::column(texts, 3);
    textsLayout->addWidget(SalesLook::text(QStringLiteral("Lectura comercial"), SalesLook::title2(), texts));
    textsLayout->addWidget(SalesLook::text(
        QStringLiteral("Dolores, objeciones, señales, compromisos y coaching con evidencia de la transcripción."),
        SalesLook::caption(), texts, SalesLook::Tone::secondary));
    headingRow->addWidget(texts, 1, Qt::AlignTop);

    m_playbookButton = Kit::menuDropDown(heading);
    m_playbookButton->setObjectName(QStringLiteral("salesPlaybookMenu"));
    m_playbookButton->setIcon(Icons::icon(QStringLiteral("list.bullet.clipboard")));
    // The drop-down must already have its menu at this point: the pointer is used at once, and
    // rebuildMenu() empties and refills this same menu instead of setting a new one.
    m_menu = m_playbookButton->menu();
    m_menu->setObjectName(QStringLiteral("salesPlaybookEntries"));
    headingRow->addWidget(m_playbookButton, 0, Qt::AlignTop);

    m_analyzeButton = new QPushButton(heading);
    m_analyzeButton->setObjectName(QStringLiteral("salesAnalyzeButton"));
    m_analyzeButton->setIcon(Icons::icon(QStringLiteral("sparkles")));
    // The capsule's disabled state dims its text, so that it reads as such.
    m_analyzeButton->setAutoDefault(false);
    Style::setButtonLook(m_analyzeButton, Style::ButtonLook::capsule);
    headingRow->addWidget(m_analyzeButton, 0, Qt::AlignTop);
    m_layout->addWidget(heading);

    // The id is read at the moment of the click, so the request names the meeting held then, even
    // after setMeeting() has replaced the first one.
    connect(m_analyzeButton, &QPushButton::clicked, this, [this] { m_model.analyzeSales(m_meeting.id); });
    connect(&m_model, &AppModel::salesPlaybooksChanged, this, &SalesAnalysisSection::rebuildMenu);
    // The button depends on whether the model reports a meeting id here, so it must be looked at
    // again whenever that id changes, not just when this meeting does.
    connect(&m_model, &AppModel::salesIntelligenceMeetingIDChanged, this, &SalesAnalysisSection::updateButton);

    // The first fill uses the same methods as later updates. They use the button, menu and layout
    // pointers without checks, so they must come after all the widgets are made.
    rebuildMenu();
    updateButton();
    rebuildBody();
}

void SalesAnalysisSection::setMeeting(const Meeting& meeting)
{
    // Both comparisons must come before the assignment below; after it the old and new values
    // would be equal and nothing would be rebuilt.
    const bool playbookChanged = meeting.salesPlaybookID != m_meeting.salesPlaybookID;
    const bool analysisChanged = meeting.salesAnalysis != m_meeting.salesAnalysis;
    m_meeting = meeting;
    if (playbookChanged)
        rebuildMenu();
    // Runs on each call because the button also depends on the transcript, which is not compared
    // above. A change of transcript alone updates the button and leaves the body, and
    // bodyBuilds(), as they are.
    updateButton();
    if (analysisChanged)
        rebuildBody();
}

void SalesAnalysisSection::rebuildMenu()
{
    const std::optional<SalesPlaybook> chosen = m_model.salesPlaybook(m_meeting);
    // The name comes from the playbook that the model finds for this meeting; if it finds none,
    // the button invites a choice instead.
    m_playbookButton->setText(chosen ? literalMenuText(chosen->name) : QStringLiteral("Elegir playbook"));

    // Deferred: this may run from inside an entry's own action.
    for (QAction* old : m_menu->actions()) {
        // actions() returns a copy of the list, so taking entries out during the loop does not
        // disturb it. QMenu::clear() would not do here, since it deletes the menu's own actions at
        // once. Separators are actions too and go the same way.
        m_menu->removeAction(old);
        old->deleteLater();
    }
    // Copied into a local so that the handlers below capture the value; each entry then carries
    // the meeting id it was built with.
    const QUuid meetingID = m_meeting.id;
    QAction* none = m_menu->addAction(QStringLiteral("Sin playbook"));
    none->setCheckable(true);
    none->setChecked(!m_meeting.salesPlaybookID.has_value());
    connect(none, &QAction::triggered, this, [this, meetingID] { m_model.setSalesPlaybook(std::nullopt, meetingID); });
    m_menu->addSeparator();
    for (const SalesPlaybook& playbook : m_model.salesPlaybooks()) {
        // An empty optional never equals a value, so without a chosen playbook no entry of this
        // loop is checked and only "Sin playbook" is.
        const bool checked = m_meeting.salesPlaybookID == playbook.id;
        // The checked entry shows its name alone next to the check mark; the others have their
        // symbol and two spaces in front of the name.
        QAction* entry = m_menu->addAction(
            literalMenuText(checked ? playbook.name : playbook.symbol + QStringLiteral("  ") + playbook.name));
        entry->setCheckable(true);
        entry->setChecked(checked);
        entry->setData(playbook.id);
        // The handler runs long after this loop, when the loop's reference may no longer be valid,
        // so it captures a copy of the id.
        const QUuid playbookID = playbook.id;
        connect(entry, &QAction::triggered, this,
                [this, meetingID, playbookID] { m_model.setSalesPlaybook(playbookID, meetingID); });
    }
}

void SalesAnalysisSection::updateButton()
{
    m_analyzeButton->setText(m_meeting.salesAnalysis ? QStringLiteral("Volver a analizar")
                                                     : QStringLiteral("Analizar conversación"));
    // Either form of transcript is enough: plain text without segments, or segments without text.
    const bool hasTranscript = !m_meeting.transcript.isEmpty() || !m_meeting.transcriptSegments.empty();
    // The id blocks the button whichever meeting it names, so an analysis of another meeting
    // disables it here too. The transcript condition holds for a repeated analysis as well as for
    // a first one.
    m_analyzeButton->setEnabled(!m_model.salesIntelligenceMeetingID() && hasTranscript);
}

void SalesAnalysisSection::rebuildBody()
{
    // deleteLater() leaves the old body alive until control is back in the event loop, so that a
    // rebuild set off from inside it is possible. Hiding it first takes it off the screen and out
    // of the layout's space; otherwise both bodies would show for a moment.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = m_meeting.salesAnalysis ? result(*m_meeting.salesAnalysis) : emptyState();
    m_layout->addWidget(m_body);
    // Counts the empty state as well as results, so it stands at 1 after construction.
    ++m_bodyBuilds;
}

QWidget* SalesAnalysisSection::emptyState()
{
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("salesAnalysisEmpty"));
    QVBoxLayout* layout = SalesLook::column(box, 8);
    layout->setContentsMargins(0, 18, 0, 18);
    layout->addWidget(new SalesSymbol(QStringLiteral("scope"), 34, SalesLook::Tone::secondary, box), 0, Qt::AlignHCenter);
    QLabel* title = SalesLook::text(QStringLiteral("Análisis comercial pendiente"), SalesLook::title3(), box);
    title->setObjectName(QStringLiteral("salesAnalysisEmptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel* description = SalesLook::text(
        QStringLiteral("Cuando exista una transcripción, Merivane puede analizarla sin inventar una probabilidad de cierre."),
        SalesLook::callout(), box, SalesLook::Tone::secondary);
    description->setAlignment(Qt::AlignHCenter);
    layout->addWidget(description);
    return box;
}

// Builds the whole column and returns it outside any layout; rebuildBody() places it. The order of
// the blocks below is the order on screen, and parts without content are left out.
QWidget* SalesAnalysisSection::result(const SalesAnalysis& analysis)
{
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("salesAnalysisResult"));
    QVBoxLayout* layout = SalesLook::column(box, 14);
    MeetingPlayback& player = m_model.audioPlayer();

    const QColor tint = SalesAnalysisLook::momentumColor(analysis.momentum);
    // The tint is captured by value because the panel calls this function on later paints, after
    // this method has returned. Unlike the playbook card's fill, it stays the same colour until
    // the body is rebuilt.
    auto* momentum = new SalesFill([tint] { return tint; }, 0.09, 11, 14, box);
    momentum->setObjectName(QStringLiteral("salesMomentumCard"));
    momentum->contentLayout()->setSpacing(3);
    QLabel* label = SalesLook::coloredText(QStringLiteral("IMPULSO ") + displayName(analysis.momentum).toUpper(),
                                           SalesLook::caption(QFont::Bold), tint, momentum);
    label->setObjectName(QStringLiteral("salesMomentum"));
    momentum->contentLayout()->addWidget(label);
    QLabel* rationale = SalesLook::text(analysis.momentumRationale, SalesLook::body(), momentum);
    rationale->setObjectName(QStringLiteral("salesMomentumRationale"));
    momentum->contentLayout()->addWidget(rationale);
    layout->addWidget(momentum);

    // Either part is enough, so a playbook with extracted fields but no criteria results still
    // gets its card.
    if (!analysis.playbookResults.empty() || !analysis.fieldValues.empty())
        layout->addWidget(new PlaybookAnalysisSection(analysis, player, box));

    // Titles are paired with pointers to the lists to avoid copying the findings. The pointers are
    // used only in the loop below, while the analysis is certainly alive.
    const std::pair<QString, const std::vector<SalesSignal>*> lists[] = {
        {QStringLiteral("Dolores"), &analysis.pains},
        {QStringLiteral("Señales de compra"), &analysis.buyingSignals},
        {QStringLiteral("Objeciones"), &analysis.objections},
        {QStringLiteral("Competidores"), &analysis.competitors},
        {QStringLiteral("Compromisos"), &analysis.commitments},
    };
    for (const auto& [title, list] : lists)
        if (!list->empty())
            layout->addWidget(new SalesSignalSection(title, *list, player, box));

    if (!analysis.recommendedNextStep.isEmpty()) {
        auto* next = new QWidget(box);
        next->setObjectName(QStringLiteral("salesNextStep"));
        QVBoxLayout* nextLayout = SalesLook::column(next, 5);
        nextLayout->addWidget(SalesLook::text(QStringLiteral("Próximo paso recomendado"), SalesLook::headline(), next));
        QLabel* step = SalesLook::text(analysis.recommendedNextStep, SalesLook::body(), next);
        step->setObjectName(QStringLiteral("salesNextStepText"));
        nextLayout->addWidget(step);
        layout->addWidget(next);
    }
    // The check is needed here because SalesTextList shows its title even for an empty list; the
    // same goes for the coaching tips.
    if (!analysis.missingInformation.isEmpty())
        layout->addWidget(new SalesTextList(QStringLiteral("Información que falta"), analysis.missingInformation, box));
    if (!analysis.coachingTips.isEmpty())
        layout->addWidget(new SalesTextList(QStringLiteral("Coaching"), analysis.coachingTips, box));

    // Shown under each result, however few blocks came before it, so that the reader knows what
    // generated the assessment.
    QLabel* caption = SalesLook::text(QStringLiteral("Evaluación cualitativa generada por ") + analysis.generator +
                                          QStringLiteral(". Revisa la evidencia antes de actuar."),
                                      SalesLook::caption(), box, SalesLook::Tone::secondary);
    caption->setObjectName(QStringLiteral("salesAnalysisCaption"));
    layout->addWidget(caption);
    return box;
}
