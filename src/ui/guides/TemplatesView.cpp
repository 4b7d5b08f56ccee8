/*
 * Shows one note template in full and runs the library around it. The view gives its base class a
 * getter over the model's templates, reloads when they change and opens an editor sheet for a
 * mode: copy, edit or create. A saved sheet comes back to editorSaved, which reads the mode from
 * the open editor to choose between updating and creating, then selects the result and closes the
 * sheet. The detail pane is filled once, in its constructor, from the template given.
 */
#include "TemplatesView.h"

#include "GuideLibraryKit.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/MerivaneCard.h"
#include "kit/ShellLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// ---- detail ----------------------------------------------------------------------------------

TemplateDetail::TemplateDetail(const NoteTemplate& t, QWidget* parent)
    : GuideDetail(t.id, QStringLiteral("TemplateDetail"),
                  {t.symbol, t.name, t.isBuiltIn ? QStringLiteral("Plantilla incluida") : QStringLiteral("Plantilla personalizada"),
                   t.isBuiltIn},
                  {.columnSpacing = 26, .headerSpacing = 17, .tileSide = 62, .tileFontSize = 34, .tileRadius = 16, .titleSpacing = 5},
                  parent)
{
    // this-> is needed because the local variable hides the method it is set from.
    QVBoxLayout* column = this->column();
    QWidget* content = this->content();

    // Context card: its title shows even over an empty context.
    auto* contextBox = new QWidget;
    auto* cl = new QVBoxLayout(contextBox);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(8);
    cl->addWidget(GuideLook::label(QStringLiteral("Contexto para el resumen"), GuideLook::headline(), false, contextBox));
    QLabel* context = GuideLook::label(t.meetingContext, GuideLook::body(), true, contextBox);
    context->setObjectName(QStringLiteral("contextText"));
    context->setWordWrap(true);
    context->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cl->addWidget(context);
    MerivaneCard* card = merivaneCard(contextBox, content);
    card->setObjectName(QStringLiteral("contextCard"));
    column->addWidget(card);

    // Numbered sections.
    auto* sections = new QVBoxLayout;
    sections->setSpacing(13);
    sections->addWidget(GuideLook::label(QStringLiteral("Secciones"), GuideLook::title2(), false, content));
    // Raised before each use, so the first section is numbered 1.
    int number = 0;
    for (const TemplateSection& s : t.sections) {
        auto* row = new TintedBox(TintedBox::Tint::secondary, 0.055, 11, content);
        row->setObjectName(QStringLiteral("sectionRow"));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(14, 14, 14, 14);
        rl->setSpacing(13);
        QFont numberFont = GuideLook::caption();
        numberFont.setWeight(QFont::Bold);
        auto* badge = new SymbolTile(QString::number(++number), 28, 10, TintedBox::Tint::blue, 0.1, -1, row);
        badge->setObjectName(QStringLiteral("sectionNumber"));
        badge->textLabel()->setFont(numberFont);
        ShellLook::setTextColor(badge->textLabel(), Style::blue());
        rl->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* title = GuideLook::label(s.title, GuideLook::headline(), false, row);
        title->setObjectName(QStringLiteral("sectionTitle"));
        title->setWordWrap(true);
        texts->addWidget(title);
        QLabel* guidance = GuideLook::label(s.guidance, GuideLook::body(), true, row);
        guidance->setWordWrap(true);
        // Added even when the guidance is empty, unlike the details in the playbook lists.
        texts->addWidget(guidance);
        rl->addLayout(texts, 1);
        sections->addWidget(row);
    }
    // With no sections only the heading remains; there is no placeholder text.
    column->addLayout(sections);

    // Privacy note.
    auto* note = new QHBoxLayout;
    note->setSpacing(8);
    auto* shield = new QLabel(content);
    GuideLook::setSymbol(shield, QStringLiteral("lock.shield"), 14, GuideLook::SymbolColor::green);
    note->addWidget(shield, 0, Qt::AlignVCenter);
    QLabel* noteText = GuideLook::label(
        QStringLiteral("La plantilla guía las notas inteligentes. Solo se envía con el texto necesario cuando solicitas "
                       "procesar una reunión."),
        GuideLook::caption(), true, content);
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1);
    column->addLayout(note);
    // Takes the spare height, so a short template stays at the top of the pane.
    column->addStretch(1);
}

// ---- library ---------------------------------------------------------------------------------

TemplatesView::TemplatesView(AppModel& model, QWidget* parent)
    : GuideLibraryOf({QStringLiteral("Plantillas"), QStringLiteral("Selecciona una plantilla"),
                      QStringLiteral("square.grid.2x2"), QStringLiteral("Incluida"), QStringLiteral("Personalizada")},
                     [&model]() -> const std::vector<NoteTemplate>& { return model.templates(); }, parent)
    , m_model(model)
{
    // The getter given to the base asks the model at each call, so a reload works from the current
    // templates.
    connect(&m_model, &AppModel::templatesChanged, this, &TemplatesView::reload);
    start();
}

// A built-in template is not edited in place: its copy is saved as a new template.
void TemplatesView::openEditorFor(const NoteTemplate& shown)
{
    openEditor(shown.isBuiltIn ? TemplateEditorMode::copyOf(shown) : TemplateEditorMode::editOf(shown));
}

void TemplatesView::addTemplate() { openEditor(TemplateEditorMode::newTemplate()); }

// Pressing "plus" twice gives "new" both times, so the second press leaves the open editor and its
// typed text alone. Asking to edit a template while "new" is open closes that editor, and what was
// typed there is dropped.
void TemplatesView::openEditor(const TemplateEditorMode& mode)
{
    // A mode of another identity replaces the open editor.
    if (editor() && editor()->mode().id() == mode.id())
        return;
    closeEditor();
    auto* sheet = new TemplateEditorSheet(mode, this);
    connect(sheet, &TemplateEditorSheet::saveRequested, this, &TemplatesView::editorSaved);
    openSheet(sheet);
}

void TemplatesView::editorSaved(const NoteTemplate& t)
{
    // The mode is read from the open editor below, so without one there is nothing to decide by.
    if (!editor())
        return;
    // Only an edit keeps its identifier; a copy and a new template both go through creation.
    if (editor()->mode().kind == TemplateEditorMode::Kind::edit) {
        m_model.updateTemplate(t);
        setSelectedTemplateID(t.id);
    } else {
        // The model gives the new template its own identifier: select what it appended.
        m_model.createTemplate(t.name, t.symbol, t.meetingContext, t.sections);
        // Read after the creation, so that the last element is the new template; this depends on
        // the model appending at the end. An empty list clears the selection, as back() must not
        // be called on it.
        const std::vector<NoteTemplate>& all = m_model.templates();
        setSelectedTemplateID(all.empty() ? std::nullopt : std::optional(all.back().id));
    }
    // Closed last, because t is a reference to the sheet's own working copy.
    closeEditor();
}
