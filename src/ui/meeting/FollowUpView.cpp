/*
 * Holds the draft as edited next to the e-mail the meeting stores, and compares the two to decide
 * what can be saved. Typing updates only the draft; the model's meetingsChanged signal updates
 * only the stored side through setMeeting(), so a refresh never overwrites what the user is
 * writing. Saving goes through the model, from the button, before a copy, or on leaving. The model
 * is held by a guarded pointer and tested before use, since it may be gone first.
 */
#include "FollowUpView.h"

#include "DetailCardEdit.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/PlainTextValue.h"
#include "kit/Style.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The empty state with a symbol of the bundled set.
class SymbolEmptyState : public EmptyStateView {
public:
    // The base wants one of its own symbols, but paintEvent() below replaces its drawing, so the
    // circle is not what shows.
    SymbolEmptyState(const QString& symbol, QWidget* parent)
        : EmptyStateView(ListPage::Symbol::circle, parent)
        , m_symbol(symbol)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Centred across and 80 px from the top: at a width of 400 the symbol spans x 180 to 220.
        Icons::tinted(m_symbol, ListPage::paletteFor(this).secondaryText)
            .paint(&painter, QRect(width() / 2 - 20, 80, 40, 40));
    }

private:
    QString m_symbol;
};
} // namespace

FollowUpView::FollowUpView(AppModel& model, const Meeting& meeting, const QString& draft, QWidget* parent)
    : DraftPartView(parent)
    , m_model(&model)
    , m_meetingID(meeting.id)
    , m_hasSummary(meeting.summary.has_value())
    , m_storedEmail(meeting.summary ? meeting.summary->followUpEmail : QString())
    , m_draft(draft)
{
    setObjectName(QStringLiteral("FollowUpView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(13);

    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        ListPage::plainLabel(QStringLiteral("Correo de seguimiento"), ListPage::font(17, QFont::DemiBold), this));
    QLabel* note = ListPage::plainLabel(QStringLiteral("Revísalo antes de copiarlo; Merivane nunca lo envía por ti."),
                                        ListPage::font(10), this);
    note->setProperty("merivaneRole", QStringLiteral("secondary"));
    texts->addWidget(note);
    header->addLayout(texts);
    header->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Guardar"), this);
    m_save->setObjectName(QStringLiteral("saveFollowUp"));
    Style::setButtonLook(m_save, Style::ButtonLook::capsule);
    m_copy = new QPushButton(Icons::tinted(QStringLiteral("doc.on.doc"), Qt::white), QStringLiteral("Copiar"), this);
    m_copy->setObjectName(QStringLiteral("copyFollowUp"));
    Style::setButtonLook(m_copy, Style::ButtonLook::capsuleProminent);
    for (QPushButton* b : {m_save, m_copy}) {
        // Inside a dialog, an auto-default button could be pressed by Return.
        b->setAutoDefault(false);
        header->addWidget(b);
    }
    layout->addLayout(header);

    // Chosen once: deleting the whole draft keeps the editor, so typing can go on.
    if (m_draft.isEmpty()) {
        m_empty = new SymbolEmptyState(QStringLiteral("envelope"), this);
        m_empty->setObjectName(QStringLiteral("followUpEmpty"));
        m_empty->setTexts(QStringLiteral("Borrador pendiente"), QStringLiteral("Se genera junto con las notas mejoradas."));
        layout->addWidget(m_empty);
    } else {
        m_editor = new DetailCardEdit(editorMinimumHeight, this);
        m_editor->setPlainText(m_draft);
        layout->addWidget(m_editor);
        // Only typing changes the draft: an untouched one stays exactly the stored text.
        connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
            m_draft = plainTextValue(*m_editor->document());
            updateButtons();
        });
    }
    layout->addStretch(1);

    connect(m_save, &QPushButton::clicked, this, &FollowUpView::save);
    connect(m_copy, &QPushButton::clicked, this, &FollowUpView::copy);
    connect(&model, &AppModel::meetingsChanged, this, [this] {
        // When the model no longer finds this meeting, the last known state stays.
        if (const Meeting* current = m_model ? m_model->meeting(m_meetingID) : nullptr)
            setMeeting(*current);
    });
    updateButtons();
}

FollowUpView::~FollowUpView()
{
    // Disconnected first, so a save made by leave() cannot call back into a view that is being
    // destroyed.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // Called here rather than left to the base destructor, where virtual calls no longer reach
    // saveOnLeaving() of this class.
    leave();
}

void FollowUpView::setMeeting(const Meeting& meeting)
{
    if (meeting.id != m_meetingID)
        return;
    m_hasSummary = meeting.summary.has_value();
    m_storedEmail = meeting.summary ? meeting.summary->followUpEmail : QString();
    updateButtons();
}

void FollowUpView::updateButtons()
{
    // With a summary, typing a change and undoing it by hand disables Save again; without one it
    // stays enabled whatever the draft holds.
    m_save->setEnabled(!m_hasSummary || m_draft != m_storedEmail);
    m_copy->setEnabled(!m_draft.isEmpty());
}

void FollowUpView::save()
{
    if (m_model)
        m_model->saveFollowUpEmail(m_draft, m_meetingID);
}

void FollowUpView::copy()
{
    if (!m_model)
        return;
    // The local copy keeps the later comparison tied to the text that was handed over, whatever
    // the save sets off.
    const QString draft = m_draft;
    m_model->saveFollowUpEmail(draft, m_meetingID);
    // Only what the meeting now holds is the draft: after a failed save the
    // clipboard would get the older e-mail.
    const Meeting* stored = m_model->meeting(m_meetingID);
    if (stored && stored->summary && stored->summary->followUpEmail == draft)
        m_model->copyFollowUpEmail(m_meetingID);
}

void FollowUpView::saveOnLeaving()
{
    if (m_hasSummary && m_draft == m_storedEmail)
        return;
    if (m_model)
        m_model->saveFollowUpEmail(m_draft, m_meetingID);
}
