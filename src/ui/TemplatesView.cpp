/*
 * Shows the note templates as a list beside the chosen one's detail, and runs the editor for new,
 * copied and changed templates. The model owns the templates: TemplatesView keeps just the
 * selected id and looks the template up again whenever it is needed. A selection or a change in
 * the model leads to showDetail(), which builds a fresh TemplateDetail or shows the empty state.
 * Saving goes through editorSaved(), which updates the model first and selects afterwards, because
 * the detail is read from the model.
 */
#include "TemplatesView.h"

#include "AppModel.h"
#include "GuideLibraryParts.h"
#include "Icons.h"
#include "MerivaneCard.h"
#include "ShellLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// ---- detail ----------------------------------------------------------------------------------

TemplateDetail::TemplateDetail(const NoteTemplate& t, QWidget* parent) : QWidget(parent), m_id(t.id)
{
    // The detail is built once from the template and never updated; only the id is kept. A changed
    // template gets a new TemplateDetail from TemplatesView::showDetail().
    setObjectName(QStringLiteral("TemplateDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new GuideDetailScroll(this);
    layout->addWidget(scroll);
    QVBoxLayout* column = scroll->column();
    column->setSpacing(26);
    // The labels below are created as children of the scrolled widget, so they move with it.
    QWidget* content = scroll->scrollArea()->widget();

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(17);
    auto* tile = new SymbolTile(t.symbol, 62, 34, TintedBox::Tint::blue, 0.1, 16, content);
    tile->setObjectName(QStringLiteral("detailSymbol"));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    QLabel* name = GuideLook::label(t.name, GuideLook::serif(28), false, content);
    name->setObjectName(QStringLiteral("detailName"));
    name->setWordWrap(true);
    titles->addWidget(name);
    QLabel* kind = GuideLook::label(t.isBuiltIn ? QStringLiteral("Plantilla incluida") : QStringLiteral("Plantilla personalizada"),
                                    GuideLook::body(), true, content);
    kind->setObjectName(QStringLiteral("detailSubtitle"));
    titles->addWidget(kind);
    header->addLayout(titles, 1);
    // Included templates are offered as a copy, custom ones for editing. The button only asks:
    // TemplatesView::editShown() looks at isBuiltIn itself to choose the editor's mode.
    m_edit = new QPushButton(t.isBuiltIn ? QStringLiteral("Crear copia") : QStringLiteral("Editar"), content);
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_edit->setIcon(Icons::tinted(t.isBuiltIn ? QStringLiteral("doc.on.doc") : QStringLiteral("pencil"), Qt::white));
    m_edit->setProperty("symbol", t.isBuiltIn ? QStringLiteral("doc.on.doc") : QStringLiteral("pencil"));
    Style::setButtonLook(m_edit, Style::ButtonLook::capsuleProminent);
    header->addWidget(m_edit, 0, Qt::AlignTop);
    column->addLayout(header);

    // Context card: its title shows even over an empty context.
    auto* contextBox = new QWidget;
    auto* cl = new QVBoxLayout(contextBox);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(8);
    cl->addWidget(GuideLook::label(QStringLiteral("Contexto para el resumen"), GuideLook::headline(), false, contextBox));
    QLabel* context = GuideLook::label(t.meetingContext, GuideLook::body(), true, contextBox);
    context->setObjectName(QStringLiteral("contextText"));
    context->setWordWrap(true);
    // Lets the user select and copy the context with the mouse.
    context->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cl->addWidget(context);
    MerivaneCard* card = merivaneCard(contextBox, content);
    card->setObjectName(QStringLiteral("contextCard"));
    column->addWidget(card);

    // Numbered sections.
    auto* sections = new QVBoxLayout;
    sections->setSpacing(13);
    sections->addWidget(GuideLook::label(QStringLiteral("Secciones"), GuideLook::title2(), false, content));
    // Numbers follow the order of t.sections and start at 1, since the counter is raised before
    // use. A template without sections shows the heading alone.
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
        // The badge's label gets its own font and colour here, after the tile has been created
        // with the number as its content.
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
        texts->addWidget(guidance);
        rl->addLayout(texts, 1);
        sections->addWidget(row);
    }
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
    // The stretch takes up spare height, so a short template stays at the top instead of spreading
    // out.
    column->addStretch(1);

    // Passes the click on as a signal, so the detail needs to know nothing of the editor or the
    // model.
    connect(m_edit, &QPushButton::clicked, this, &TemplateDetail::editRequested);
}

// ---- library ---------------------------------------------------------------------------------

TemplatesView::TemplatesView(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setWindowTitle(QStringLiteral("Plantillas"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    // Neither pane can be dragged down to nothing.
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    layout->addWidget(m_split);

    m_list = new GuideListPane(QStringLiteral("Plantillas"), m_split);
    m_split->addWidget(m_list);
    m_side = new QStackedWidget(m_split);
    // The stack holds two pages, the empty state and a host for the detail. The host stays for the
    // life of the view while the details inside it come and go.
    m_empty = new GuideEmptyState(QStringLiteral("Selecciona una plantilla"), QStringLiteral("square.grid.2x2"), m_side);
    m_detailHost = new QWidget(m_side);
    auto* hostLayout = new QVBoxLayout(m_detailHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_side->addWidget(m_empty);
    m_side->addWidget(m_detailHost);
    m_split->addWidget(m_side);
    // When the window grows, the extra width goes to the detail, and the list keeps the width it
    // has.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({255, 800});

    connect(m_list->addButton(), &QToolButton::clicked, this, &TemplatesView::addTemplate);
    // A row chosen in the list takes the same path as a selection made in code, so both refresh
    // the detail.
    connect(m_list, &GuideListPane::rowChosen, this, [this](const QUuid& id) { setSelectedTemplateID(id); });
    connect(&m_model, &AppModel::templatesChanged, this, &TemplatesView::reload);

    // Each visit starts on the first template.
    if (!m_model.templates().empty())
        m_selectedID = m_model.templates().front().id;
    // Comes after the panes exist and the first id is set, since it fills the list and the detail
    // from them. With no templates the id stays unset and the empty state appears.
    reload();
}

// The id is stored before showDetail() runs, because selectedTemplate() reads it from there.
void TemplatesView::setSelectedTemplateID(const std::optional<QUuid>& id)
{
    m_selectedID = id;
    m_list->select(m_selectedID);
    showDetail();
}

// Returns a copy, so the caller is not tied to the model's vector. No selection means the first
// template, but a selected id that is no longer in the list gives nothing. With templates A and B,
// an unset id yields A, while the id of a removed template yields nullopt and so the empty state.
std::optional<NoteTemplate> TemplatesView::selectedTemplate() const
{
    const std::vector<NoteTemplate>& all = m_model.templates();
    std::optional<QUuid> target = m_selectedID;
    if (!target && !all.empty())
        target = all.front().id;
    if (!target)
        return std::nullopt;
    for (const NoteTemplate& t : all)
        if (t.id == *target)
            return t;
    return std::nullopt;
}

bool TemplatesView::isShowingEmptyState() const { return m_side->currentWidget() == m_empty; }

// Rebuilds the rows in the model's order and keeps m_selectedID as it was. The detail is rebuilt
// too, since the selected template itself may have changed.
void TemplatesView::reload()
{
    std::vector<GuideListModel::Row> rows;
    for (const NoteTemplate& t : m_model.templates())
        rows.push_back({t.id, t.symbol, t.name,
                        t.isBuiltIn ? QStringLiteral("Incluida") : QStringLiteral("Personalizada")});
    m_list->setRows(std::move(rows), m_selectedID);
    showDetail();
}

// Replaces the detail even when the template is the same, because its content may be new under an
// unchanged id.
void TemplatesView::showDetail()
{
    const std::optional<NoteTemplate> shown = selectedTemplate();
    // The same template keeps its scroll position; another one starts at the top.
    int keptScroll = 0;
    // Compares against the old detail, so this and the scroll position have to be read before it
    // is discarded.
    const bool same = m_detail && shown && m_detail->templateID() == shown->id;
    if (same)
        keptScroll = m_detail->findChild<QScrollArea*>()->verticalScrollBar()->value();
    if (m_detail) {
        // Hidden straight away, since the deferred deletion would otherwise leave the old detail
        // beside the new one for a while.
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (!shown) {
        m_side->setCurrentWidget(m_empty);
        return;
    }
    m_detail = new TemplateDetail(*shown, m_detailHost);
    m_detailHost->layout()->addWidget(m_detail);
    connect(m_detail, &TemplateDetail::editRequested, this, &TemplatesView::editShown);
    m_side->setCurrentWidget(m_detailHost);
    if (same) {
        QScrollBar* bar = m_detail->findChild<QScrollArea*>()->verticalScrollBar();
        // A scroll bar limits its value to its range, and a new one has no useful range until the
        // layout has run. The layout is therefore activated before the position is restored.
        m_detail->layout()->activate();
        bar->setValue(keptScroll);
    }
}

// Asks selectedTemplate() again, as showDetail() does, so the editor opens on the template being
// shown. An included one opens as a copy and is not itself edited.
void TemplatesView::editShown()
{
    const std::optional<NoteTemplate> shown = selectedTemplate();
    if (!shown)
        return;
    openEditor(shown->isBuiltIn ? TemplateEditorMode::copyOf(*shown) : TemplateEditorMode::editOf(*shown));
}

void TemplatesView::addTemplate() { openEditor(TemplateEditorMode::newTemplate()); }

// Asking again for the same editor leaves the open one alone, along with what has been typed in
// it. One for another identity is closed first, so there is one editor at most.
void TemplatesView::openEditor(const TemplateEditorMode& mode)
{
    // A mode of another identity replaces the open editor.
    if (m_editor && m_editor->mode().id() == mode.id())
        return;
    closeEditor();
    m_editor = new TemplateEditorSheet(mode, this);
    connect(m_editor, &TemplateEditorSheet::saveRequested, this, &TemplatesView::editorSaved);
    connect(m_editor, &TemplateEditorSheet::cancelRequested, this, &TemplatesView::closeEditor);
    m_editor->open();
}

// Writes the result to the model as an update or a new template, depending on the editor's mode,
// then selects it and closes the editor. A save arriving with no editor open is ignored.
void TemplatesView::editorSaved(const NoteTemplate& t)
{
    if (!m_editor)
        return;
    if (m_editor->mode().kind == TemplateEditorMode::Kind::edit) {
        // The update comes before the selection, so that the rebuilt detail shows the saved
        // content.
        m_model.updateTemplate(t);
        setSelectedTemplateID(t.id);
    } else {
        // The model gives the new template its own identifier: select what it appended.
        m_model.createTemplate(t.name, t.symbol, t.meetingContext, t.sections);
        const std::vector<NoteTemplate>& all = m_model.templates();
        // Selects nothing if the list is empty after the call, as back() is not allowed on an
        // empty vector.
        setSelectedTemplateID(all.empty() ? std::nullopt : std::optional(all.back().id));
    }
    closeEditor();
}

// Can be called with no editor open, as openEditor() does each time.
void TemplatesView::closeEditor()
{
    if (!m_editor)
        return;
    TemplateEditorSheet* editor = m_editor;
    // The member is cleared before the sheet is hidden, so a nested call would return at the check
    // above. Deletion is deferred because this slot can run inside one of the sheet's own signals,
    // where deleting the sender would be unsafe.
    m_editor = nullptr;
    editor->hide();
    editor->deleteLater();
}
