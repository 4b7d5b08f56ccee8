#include "TemplatesView.h"

#include "AppModel.h"
#include "GuideLibraryKit.h"
#include "Icons.h"
#include "MerivaneCard.h"
#include "ShellLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// ---- detail ----------------------------------------------------------------------------------

TemplateDetail::TemplateDetail(const NoteTemplate& t, QWidget* parent) : QWidget(parent), m_id(t.id)
{
    setObjectName(QStringLiteral("TemplateDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new GuideDetailScroll(this);
    layout->addWidget(scroll);
    QVBoxLayout* column = scroll->column();
    column->setSpacing(26);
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
    context->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cl->addWidget(context);
    MerivaneCard* card = merivaneCard(contextBox, content);
    card->setObjectName(QStringLiteral("contextCard"));
    column->addWidget(card);

    // Numbered sections.
    auto* sections = new QVBoxLayout;
    sections->setSpacing(13);
    sections->addWidget(GuideLook::label(QStringLiteral("Secciones"), GuideLook::title2(), false, content));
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
    column->addStretch(1);

    connect(m_edit, &QPushButton::clicked, this, &TemplateDetail::editRequested);
}

// ---- library ---------------------------------------------------------------------------------

TemplatesView::TemplatesView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_frame(this, QStringLiteral("Plantillas"), QStringLiteral("Selecciona una plantilla"), QStringLiteral("square.grid.2x2"))
{
    setWindowTitle(QStringLiteral("Plantillas"));
    connect(m_frame.list->addButton(), &QToolButton::clicked, this, &TemplatesView::addTemplate);
    connect(m_frame.list, &GuideListPane::rowChosen, this, [this](const QUuid& id) { setSelectedTemplateID(id); });
    connect(&m_model, &AppModel::templatesChanged, this, &TemplatesView::reload);

    // Each visit starts on the first template.
    if (!m_model.templates().empty())
        m_selectedID = m_model.templates().front().id;
    reload();
}

void TemplatesView::setSelectedTemplateID(const std::optional<QUuid>& id)
{
    m_selectedID = id;
    m_frame.list->select(m_selectedID);
    showDetail();
}

std::optional<NoteTemplate> TemplatesView::selectedTemplate() const
{
    return guideShownItem(m_model.templates(), m_selectedID);
}

void TemplatesView::reload()
{
    std::vector<GuideListModel::Row> rows;
    for (const NoteTemplate& t : m_model.templates())
        rows.push_back({t.id, t.symbol, t.name,
                        t.isBuiltIn ? QStringLiteral("Incluida") : QStringLiteral("Personalizada")});
    m_frame.list->setRows(std::move(rows), m_selectedID);
    showDetail();
}

void TemplatesView::showDetail()
{
    const std::optional<NoteTemplate> shown = selectedTemplate();
    const bool same = m_detail && shown && m_detail->templateID() == shown->id;
    TemplateDetail* next = shown ? new TemplateDetail(*shown, m_frame.detailHost) : nullptr;
    if (next)
        connect(next, &TemplateDetail::editRequested, this, &TemplatesView::editShown);
    m_frame.replaceDetail(m_detail, next, same);
    m_detail = next;
}

void TemplatesView::editShown()
{
    const std::optional<NoteTemplate> shown = selectedTemplate();
    if (!shown)
        return;
    openEditor(shown->isBuiltIn ? TemplateEditorMode::copyOf(*shown) : TemplateEditorMode::editOf(*shown));
}

void TemplatesView::addTemplate() { openEditor(TemplateEditorMode::newTemplate()); }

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

void TemplatesView::editorSaved(const NoteTemplate& t)
{
    if (!m_editor)
        return;
    if (m_editor->mode().kind == TemplateEditorMode::Kind::edit) {
        m_model.updateTemplate(t);
        setSelectedTemplateID(t.id);
    } else {
        // The model gives the new template its own identifier: select what it appended.
        m_model.createTemplate(t.name, t.symbol, t.meetingContext, t.sections);
        const std::vector<NoteTemplate>& all = m_model.templates();
        setSelectedTemplateID(all.empty() ? std::nullopt : std::optional(all.back().id));
    }
    closeEditor();
}

void TemplatesView::closeEditor()
{
    if (!m_editor)
        return;
    TemplateEditorSheet* editor = m_editor;
    m_editor = nullptr;
    editor->hide();
    editor->deleteLater();
}
