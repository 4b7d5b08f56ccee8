/*
 * Shows a meeting's generated notes with an in-place Markdown editor, its decisions, and a prompt
 * to process it while there are no notes. The constructor builds the fixed parts once; refresh
 * then shows, hides and enables them from the meeting copy, the edit flag, the draft and the
 * model's running job. New values enter through setMeeting, which updates the draft, the decision
 * rows and then the view. Typing changes the draft alone; saving hands it to the model, and the
 * reading block takes the new text when the changed meeting comes back.
 */
#include "MeetingSummaryView.h"

#include "DetailCardEdit.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/MarkdownBlock.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent)
{
    QLabel* label = ListPage::plainLabel(text, font, parent);
    label->setProperty("merivaneRole", QStringLiteral("secondary"));
    return label;
}

QLabel* symbolLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The draft starts equal to the stored Markdown, so the save button starts disabled. The widget
// pointers have no initial value and restyle, rebuildDecisions and refresh use them unchecked, so
// those calls come after the last widget is made.
MeetingSummaryView::MeetingSummaryView(AppModel& model, const Meeting& meeting, QWidget* parent)
    : DraftPartView(parent)
    , m_model(model)
    , m_leavingModel(&model)
    , m_meeting(meeting)
    , m_draft(storedMarkdown(meeting))
{
    setObjectName(QStringLiteral("MeetingSummaryView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // Header: title and what made the notes, then the edit and regenerate buttons.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = ListPage::plainLabel(QStringLiteral("Notas mejoradas"), ListPage::font(13, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("summaryTitle"));
    m_caption = secondaryLabel(QString(), ListPage::font(10), this);
    m_caption->setObjectName(QStringLiteral("summaryCaption"));
    titles->addWidget(title);
    titles->addWidget(m_caption);
    header->addLayout(titles);
    header->addStretch(1);
    m_editButton = new QPushButton(QStringLiteral("Editar"), this);
    m_editButton->setObjectName(QStringLiteral("summaryEditButton"));
    Style::setButtonLook(m_editButton, Style::ButtonLook::capsule);
    m_regenerateButton = new QPushButton(QStringLiteral("Regenerar"), this);
    m_regenerateButton->setObjectName(QStringLiteral("summaryRegenerateButton"));
    Style::setButtonLook(m_regenerateButton, Style::ButtonLook::capsule);
    for (QPushButton* button : {m_editButton, m_regenerateButton}) {
        button->setAutoDefault(false);
        header->addWidget(button, 0, Qt::AlignVCenter);
    }
    layout->addLayout(header);

    // The editor with its save button below, at the trailing edge.
    m_editorArea = new QWidget(this);
    auto* editorLayout = new QVBoxLayout(m_editorArea);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(10);
    m_editor = new DetailCardEdit(330, m_editorArea);
    // Set before textChanged is connected: the handler calls refresh, which would reach for
    // widgets that do not exist yet.
    m_editor->setPlainText(m_draft);
    m_saveButton = new QPushButton(QStringLiteral("Guardar cambios"), m_editorArea);
    m_saveButton->setObjectName(QStringLiteral("summarySaveButton"));
    m_saveButton->setAutoDefault(false);
    Style::setButtonLook(m_saveButton, Style::ButtonLook::capsuleProminent);
    editorLayout->addWidget(m_editor);
    editorLayout->addWidget(m_saveButton, 0, Qt::AlignRight);
    layout->addWidget(m_editorArea);

    m_block = new MarkdownBlock(this);
    layout->addWidget(m_block);

    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("summaryDivider"));
    m_divider->setFixedHeight(1);
    m_divider->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(m_divider);

    m_decisions = new QWidget(this);
    m_decisions->setObjectName(QStringLiteral("summaryDecisions"));
    // Item 0 of this layout is the heading; decision rows follow from item 1, and rebuildDecisions
    // counts on that order.
    m_decisionRows = new QVBoxLayout(m_decisions);
    m_decisionRows->setContentsMargins(0, 0, 0, 0);
    m_decisionRows->setSpacing(9);
    auto* decisionsHeader = new QHBoxLayout;
    decisionsHeader->setSpacing(6);
    m_decisionsIcon = symbolLabel(m_decisions);
    decisionsHeader->addWidget(m_decisionsIcon);
    decisionsHeader->addWidget(ListPage::plainLabel(QStringLiteral("Decisiones"), ListPage::font(13, QFont::DemiBold), m_decisions));
    decisionsHeader->addStretch(1);
    m_decisionRows->addLayout(decisionsHeader);
    layout->addWidget(m_decisions);

    // Shown while there are no notes to show.
    m_pending = new QWidget(this);
    m_pending->setObjectName(QStringLiteral("summaryPending"));
    auto* pendingLayout = new QVBoxLayout(m_pending);
    pendingLayout->setContentsMargins(0, 24, 0, 0);
    pendingLayout->setSpacing(6);
    m_pendingIcon = symbolLabel(m_pending);
    QLabel* pendingTitle = ListPage::plainLabel(QStringLiteral("Resumen pendiente"), ListPage::font(17, QFont::DemiBold), m_pending);
    pendingTitle->setObjectName(QStringLiteral("summaryPendingTitle"));
    m_pendingDescription = secondaryLabel(QString(), ListPage::font(13), m_pending);
    m_pendingDescription->setObjectName(QStringLiteral("summaryPendingDescription"));
    m_pendingDescription->setWordWrap(true);
    for (QLabel* label : {m_pendingIcon, pendingTitle, m_pendingDescription}) {
        label->setAlignment(Qt::AlignHCenter);
        pendingLayout->addWidget(label);
    }
    layout->addWidget(m_pending);

    m_processRow = new QWidget(this);
    auto* processLayout = new QHBoxLayout(m_processRow);
    processLayout->setContentsMargins(0, 0, 0, 0);
    m_processButton = new QPushButton(QStringLiteral("Procesar ahora"), m_processRow);
    m_processButton->setObjectName(QStringLiteral("summaryProcessButton"));
    m_processButton->setAutoDefault(false);
    Style::setButtonLook(m_processButton, Style::ButtonLook::capsuleProminent);
    processLayout->addWidget(m_processButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_processRow);
    layout->addStretch(1);

    connect(m_editButton, &QPushButton::clicked, this, &MeetingSummaryView::toggleEditing);
    connect(m_regenerateButton, &QPushButton::clicked, this, [this] { m_model.regenerateSummary(m_meeting.id); });
    connect(m_processButton, &QPushButton::clicked, this, [this] { m_model.processMeeting(m_meeting.id); });
    connect(m_saveButton, &QPushButton::clicked, this, &MeetingSummaryView::saveDraft);
    // Text set by setDraft is skipped, as setDraft has already stored it. Typed text becomes the
    // draft, and refresh compares it with the stored notes for the save button.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingEditor)
            return;
        m_draft = m_editor->toPlainText();
        refresh();
    });
    connect(m_block, &MarkdownBlock::webLinkActivated, this,
            [this](const QUrl& url) { m_model.openLink(url); });
    connect(&m_model, &AppModel::processingMeetingIDChanged, this, &MeetingSummaryView::refresh);

    restyle();
    rebuildDecisions();
    refresh();
}

// Done here because in a base destructor the draft and the meeting copy would be gone, and a
// virtual call would no longer reach this class's saveOnLeaving.
MeetingSummaryView::~MeetingSummaryView() { leave(); }

// Saves when an edit is open, its text differs from the stored notes and the model still exists.
// With stored text "A" and draft "A b" the draft is saved; after cancelling, the draft is "A"
// again and nothing is. m_leavingModel turns null when the model is destroyed, which the reference
// m_model cannot show.
void MeetingSummaryView::saveOnLeaving()
{
    if (m_isEditing && m_draft != storedMarkdown(m_meeting) && m_leavingModel)
        m_leavingModel->saveSummaryMarkdown(m_draft, m_meeting.id);
}

QString MeetingSummaryView::storedMarkdown(const Meeting& meeting)
{
    return meeting.summary ? meeting.summary->markdown : QString();
}

void MeetingSummaryView::setMeeting(const Meeting& meeting)
{
    const QString before = storedMarkdown(m_meeting);
    m_meeting = meeting;
    // The draft follows the stored notes only while nobody edits it.
    if (!m_isEditing && storedMarkdown(meeting) != before)
        setDraft(storedMarkdown(meeting));
    rebuildDecisions();
    refresh();
}

// Replaces the draft from code. The editor is touched only when its text differs, because
// setPlainText resets the cursor and the undo history. The flag must surround the call:
// textChanged is emitted inside it, and its handler would run refresh before the caller has
// finished its own changes.
void MeetingSummaryView::setDraft(const QString& text)
{
    m_draft = text;
    if (m_editor->toPlainText() != text) {
        m_settingEditor = true;
        m_editor->setPlainText(text);
        m_settingEditor = false;
    }
}

// One button both starts and cancels an edit. Cancelling puts the stored text back into the draft
// before the flag flips; starting leaves the draft as it is, since setMeeting keeps it in step
// outside an edit.
void MeetingSummaryView::toggleEditing()
{
    if (m_isEditing)
        setDraft(storedMarkdown(m_meeting));
    m_isEditing = !m_isEditing;
    refresh();
    if (m_isEditing && m_editorArea->isVisible())
        m_editor->setFocus();
}

void MeetingSummaryView::saveDraft()
{
    // Edit mode ends at once; the stored text comes back through the meeting.
    m_model.saveSummaryMarkdown(m_draft, m_meeting.id);
    // Clearing the flag also keeps saveOnLeaving from saving the same draft again.
    m_isEditing = false;
    refresh();
}

// Runs for each new meeting value, so an unchanged list returns early and leaves the rows, and any
// text selected in them, alone. The extra 1 in the count is the heading: two decisions make three
// layout items.
void MeetingSummaryView::rebuildDecisions()
{
    const QStringList decisions = m_meeting.summary ? m_meeting.summary->decisions : QStringList();
    if (decisions == m_shownDecisions && m_decisionRows->count() == decisions.size() + 1)
        return;
    m_shownDecisions = decisions;
    // Removing item 1 moves the next row into its place, so the index stays the same until the
    // heading alone is left. takeAt hands over the item but not its widget, so both are deleted;
    // the row widget takes its labels with it.
    while (m_decisionRows->count() > 1) {
        QLayoutItem* item = m_decisionRows->takeAt(1);
        delete item->widget();
        delete item;
    }
    const QIcon check = Icons::tinted(QStringLiteral("checkmark"), ShellLook::green());
    for (const QString& decision : decisions) {
        auto* row = new QWidget(m_decisions);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        QLabel* mark = symbolLabel(row);
        mark->setPixmap(check.pixmap(10, 10, QIcon::Normal));
        mark->setContentsMargins(0, 3, 0, 0);
        rowLayout->addWidget(mark, 0, Qt::AlignTop);
        QLabel* text = ListPage::plainLabel(decision, ListPage::font(13), row);
        text->setObjectName(QStringLiteral("summaryDecision"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        rowLayout->addWidget(text, 1, Qt::AlignTop);
        m_decisionRows->addWidget(row);
    }
}

void MeetingSummaryView::changeEvent(QEvent* event)
{
    MeetingPartView::changeEvent(event);
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}

// Tinted icons and the divider's style sheet hold fixed colours, so they are made anew for the
// current palette. m_styledDark records which one was used, for the check in changeEvent.
void MeetingSummaryView::restyle()
{
    const Style::Palette p = ShellLook::palette();
    m_styledDark = p.dark;
    m_regenerateButton->setIcon(Icons::tinted(QStringLiteral("arrow.clockwise"), p.text));
    m_decisionsIcon->setPixmap(Icons::tinted(QStringLiteral("checkmark.seal"), p.text).pixmap(14, 14));
    m_pendingIcon->setPixmap(Icons::tinted(QStringLiteral("sparkles"), p.secondaryText).pixmap(36, 36));
    // HexArgb keeps the line's transparency: black at alpha 26 becomes #1a000000.
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(p.line.name(QColor::HexArgb)));
}

// Without a summary, the caption and edit button are hidden and the pending part shows. A summary
// with empty Markdown has the caption and edit button, but still the pending part. With notes,
// either the reading block or the editor shows, depending on the edit flag.
void MeetingSummaryView::refresh()
{
    const std::optional<MeetingSummary>& summary = m_meeting.summary;
    const bool hasSummary = summary.has_value();
    const bool hasNotes = hasSummary && !summary->markdown.isEmpty();
    // True for a job on any meeting, unlike the description below, which asks about this one.
    // While meeting A is processed, an idle meeting B has its process and regenerate buttons
    // disabled but keeps the text asking the user to process it.
    const bool jobRunning = m_model.processingMeetingID().has_value();
    const bool hasTranscript = !m_meeting.transcript.isEmpty() || !m_meeting.transcriptSegments.empty();

    m_caption->setVisible(hasSummary);
    if (hasSummary)
        m_caption->setText(QStringLiteral("Generadas localmente · ") + summary->generator);
    m_editButton->setVisible(hasSummary);
    m_editButton->setText(m_isEditing ? QStringLiteral("Cancelar") : QStringLiteral("Editar"));
    m_regenerateButton->setEnabled(!jobRunning && hasTranscript);

    m_editorArea->setVisible(hasNotes && m_isEditing);
    m_saveButton->setEnabled(m_draft != storedMarkdown(m_meeting));
    m_block->setVisible(hasNotes && !m_isEditing);
    // Skipped for equal text, as refresh also runs while the user types in the editor.
    if (hasNotes && m_block->markdownText() != summary->markdown)
        m_block->setMarkdownText(summary->markdown);
    const bool showDecisions = hasNotes && !summary->decisions.isEmpty();
    m_divider->setVisible(showDecisions);
    m_decisions->setVisible(showDecisions);

    m_pending->setVisible(!hasNotes);
    m_processRow->setVisible(!hasNotes);
    // It speaks of a transcription only while one runs for this meeting or will
    // follow the recording; a failed or kept meeting waits for the user.
    const std::optional<QUuid>& processing = m_model.processingMeetingID();
    const bool transcriptionComing = (processing && *processing == m_meeting.id)
        || m_meeting.status == Meeting::Status::recording || m_meeting.status == Meeting::Status::paused;
    m_pendingDescription->setText(transcriptionComing
                                      ? QStringLiteral("El resumen aparecerá al terminar la transcripción.")
                                      : QStringLiteral("Procesa esta reunión para crear notas, decisiones y tareas."));
    m_processButton->setEnabled(!jobRunning);
}
