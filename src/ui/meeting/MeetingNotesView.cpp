/*
 * Edits the notes held in the screen's shared text and offers to save them. Typing goes from the
 * editor into that text, and a change made to the text elsewhere comes back into the editor, with
 * a flag that stops the second path from setting off the first. The save button follows from
 * comparing the shared text with the notes last stored.
 */
#include "MeetingNotesView.h"

#include "DetailCardEdit.h"
#include "kit/ListPage.h"
#include "kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MeetingNotesView::MeetingNotesView(MeetingEditTexts& texts, const Meeting& meeting, std::function<void()> onSave,
                                   QWidget* parent)
    : MeetingPartView(parent)
    , m_texts(texts)
    , m_originalNotes(meeting.notes)
    , m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("MeetingNotesView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = ListPage::plainLabel(QStringLiteral("Mis notas"), ListPage::font(17, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("notesTitle"));
    QLabel* caption = ListPage::plainLabel(
        QStringLiteral("Tus notas siempre se preservan separadas del resumen generado."), ListPage::font(10), this);
    caption->setObjectName(QStringLiteral("notesCaption"));
    caption->setProperty("merivaneRole", QStringLiteral("secondary"));
    caption->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(caption);
    header->addLayout(titles, 1);
    m_saveButton = new QPushButton(QStringLiteral("Guardar"), this);
    m_saveButton->setObjectName(QStringLiteral("notesSaveButton"));
    m_saveButton->setAutoDefault(false);
    Style::setButtonLook(m_saveButton, Style::ButtonLook::capsuleProminent);
    header->addWidget(m_saveButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_editor = new DetailCardEdit(shortestCard, this);
    m_editor->setHintAtLeast(true);
    layout->addWidget(m_editor, 1);

    // The click changes nothing in this view: the button goes grey once setMeeting brings notes
    // equal to the text.
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        if (m_onSave)
            m_onSave();
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingEditor)
            return;
        m_texts.setNotes(m_editor->toPlainText());
        refresh();
    });
    // The screen may put the stored notes back into its text.
    connect(&m_texts, &MeetingEditTexts::notesChanged, this, [this] {
        showNotes();
        refresh();
    });
    showNotes();
    refresh();
}

void MeetingNotesView::setMeeting(const Meeting& meeting)
{
    // Only the base of the comparison moves; a text still under edit stays as typed.
    m_originalNotes = meeting.notes;
    refresh();
}

void MeetingNotesView::showNotes()
{
    // Equal text is left alone because setPlainText would move the cursor to the start and drop
    // the undo history, for instance in the middle of typing.
    if (m_editor->toPlainText() == m_texts.notes())
        return;
    // setPlainText emits textChanged at once; without the flag the handler would write the text
    // back into m_texts.
    m_settingEditor = true;
    m_editor->setPlainText(m_texts.notes());
    m_settingEditor = false;
}

void MeetingNotesView::refresh()
{
    m_saveButton->setEnabled(m_texts.notes() != m_originalNotes);
}
