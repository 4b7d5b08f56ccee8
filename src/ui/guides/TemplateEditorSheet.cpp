/*
 * Edits a note template in a dialog, on a working copy derived from the mode it is opened with.
 * Each input writes straight into that copy, and refresh() then brings the save and remove buttons
 * into line with it where the edit can affect them. The copy's section list gives the order, while
 * a map from section identifier to card finds the widgets, so handlers hold identifiers and not
 * positions. Saving emits the copy for the library to store.
 */
#include "TemplateEditorSheet.h"

#include "GuideLibraryKit.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"
#include "meeting/DetailCardEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Serves both as the symbol of a new template and as the default passed to the form.
const QString defaultSymbol = QStringLiteral("\U0001F4DD"); // 📝
const QString copySuffix = QStringLiteral(" \u2014 copia");
} // namespace

// The library compares these to see whether the open editor is already the one asked for. Copying
// and editing the same template differ by prefix, while every new template shares "new", since its
// source is not looked at.
QString TemplateEditorMode::id() const
{
    const QString uuid = source.id.toString(QUuid::WithoutBraces).toUpper();
    switch (kind) {
    case Kind::copy: return QStringLiteral("copy-") + uuid;
    case Kind::edit: return QStringLiteral("edit-") + uuid;
    case Kind::create: return QStringLiteral("new");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

QString TemplateEditorMode::title() const
{
    switch (kind) {
    case Kind::copy: return QStringLiteral("Crear copia editable");
    case Kind::edit: return QStringLiteral("Editar plantilla");
    case Kind::create: return QStringLiteral("Nueva plantilla");
    }
    return QString();
}

// Copy and create draw new identifiers on each call, so two calls give different results; the
// sheet calls this once and keeps what it gets.
NoteTemplate TemplateEditorMode::workingCopy() const
{
    switch (kind) {
    case Kind::copy: {
        // Starts from the whole source, so whatever is not replaced below, such as the symbol and
        // the context, carries over.
        NoteTemplate copy = source;
        copy.id = QUuid::createUuid();
        copy.name = source.name + copySuffix;
        // Sections are found by identifier, so the copy's must not be shared with the source's.
        for (TemplateSection& s : copy.sections)
            s.id = QUuid::createUuid();
        copy.isBuiltIn = false;
        return copy;
    }
    case Kind::edit: return source;
    case Kind::create: {
        NoteTemplate created;
        created.id = QUuid::createUuid();
        created.symbol = defaultSymbol;
        // One section already has its title, so typing a name is enough to make a new template
        // ready to save.
        created.sections = {
            {QUuid::createUuid(), QStringLiteral("Resumen"), QStringLiteral("Los puntos principales con evidencia.")}};
        created.isBuiltIn = false;
        return created;
    }
    }
    return {};
}

// The empty title keeps "Guardar" disabled until something is typed there.
TemplateSection blankTemplateSection() { return {QUuid::createUuid(), QString(), QString()}; }

// Trimming is for the test only: a name of three spaces counts as blank, but " Acta " passes and
// is stored with its spaces. Symbol, context and section guidance play no part.
bool templateCanSave(const NoteTemplate& t)
{
    if (t.name.trimmed().isEmpty() || t.sections.empty())
        return false;
    for (const TemplateSection& s : t.sections)
        if (s.title.trimmed().isEmpty())
            return false;
    return true;
}

TemplateEditorSheet::TemplateEditorSheet(const TemplateEditorMode& mode, QWidget* parent)
    : GuideEditorSheet(parent), m_mode(mode), m_template(mode.workingCopy())
{
    setObjectName(QStringLiteral("TemplateEditorSheet"));
    setWindowTitle(m_mode.title());
    makeSheet(this);
    setFixedSize(620, 650);

    GuideEditorForm editor = openGuideEditor(
        this, GuideEditorTexts{m_mode.title(), QStringLiteral("Define qué información debe aparecer en las notas mejoradas."),
                               m_template.symbol, defaultSymbol, m_template.name, QStringLiteral("Nombre de la plantilla")});
    QWidget* form = editor.formWidget;
    QVBoxLayout* fl = editor.form;
    m_symbol = editor.symbol;
    m_name = editor.name;

    m_context = new DetailCardEdit(85, form);
    m_context->setObjectName(QStringLiteral("contextField"));
    m_context->setPlainText(m_template.meetingContext);
    m_context->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_context->setFixedHeight(85);
    fl->addWidget(GuideLook::labeled(QStringLiteral("Contexto de la reunión"), m_context, form));

    auto* sections = new QVBoxLayout;
    sections->setSpacing(10);
    auto* sectionsHeader = new QHBoxLayout;
    sectionsHeader->addWidget(GuideLook::label(QStringLiteral("Secciones"), GuideLook::headline(), false, form));
    sectionsHeader->addStretch(1);
    m_addSection = new QPushButton(QStringLiteral("Añadir"), form);
    GuideLook::setSymbol(m_addSection, QStringLiteral("plus"), GuideLook::SymbolColor::text);
    m_addSection->setObjectName(QStringLiteral("addSectionButton"));
    // Push buttons in a dialog are auto-default in Qt, so Return in a text field could otherwise
    // press this one and add a section.
    GuideLook::neverDefault(m_addSection);
    Style::setButtonLook(m_addSection, Style::ButtonLook::capsule);
    sectionsHeader->addWidget(m_addSection);
    sections->addLayout(sectionsHeader);
    // The cards have a layout of their own, so that one added later lands below the others and
    // still above the footer.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(10);
    sections->addLayout(m_cards);
    fl->addLayout(sections);

    for (const TemplateSection& s : m_template.sections)
        addCard(s);

    // Footer.
    const GuideEditorButtons buttons =
        closeGuideEditor(this, editor, QStringLiteral("Las plantillas personalizadas quedan en este equipo."));
    m_cancel = buttons.cancel;
    m_save = buttons.save;
    // Needs the cards and both footer buttons to exist already.
    orderTabs();

    // textEdited reports typing only, not text set by code. The plain-text editors have just
    // textChanged, which reports both, so they are connected after their first text is set.
    connect(m_symbol, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_template.symbol = text;
        refresh();
    });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_template.name = text;
        refresh();
    });
    // No refresh: the context does not affect whether the template can be saved.
    connect(m_context, &QPlainTextEdit::textChanged, this, [this] { m_template.meetingContext = m_context->toPlainText(); });
    connect(m_addSection, &QPushButton::clicked, this, [this] {
        const TemplateSection s = blankTemplateSection();
        // The section goes in before its card and the tab order, because orderTabs() walks the
        // sections to find the cards. The refresh then disables "Guardar" for the blank title and,
        // from two sections on, shows the remove buttons.
        m_template.sections.push_back(s);
        QWidget* card = addCard(s);
        orderTabs();
        refresh();
        // The title is the card's only line edit, so no name is needed to find it.
        if (auto* title = card->findChild<QLineEdit*>())
            title->setFocus();
    });
    connect(m_cancel, &QPushButton::clicked, this, &TemplateEditorSheet::cancelRequested);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Checked again here, so a copy that fails the test is not emitted whatever state the
        // button is in.
        if (templateCanSave(m_template))
            emit saveRequested(m_template);
    });
    refresh();
}

// Chains "Añadir", each card's inputs, "Cancelar" and "Guardar", each step starting from the last
// widget of the one before. It must run again after a card is added, since Qt puts new widgets at
// the end of the focus chain, after the footer buttons.
void TemplateEditorSheet::orderTabs()
{
    QWidget* last = m_addSection;
    for (QWidget* card : sectionCards())
        last = tabIntoAfter(last, card);
    QWidget::setTabOrder(last, m_cancel);
    QWidget::setTabOrder(m_cancel, m_save);
}

QList<QWidget*> TemplateEditorSheet::sectionCards() const
{
    QList<QWidget*> out;
    // Follows the sections, not the map, which is sorted by identifier and would give an arbitrary
    // order.
    for (const TemplateSection& s : m_template.sections)
        if (auto it = m_cardOf.find(s.id); it != m_cardOf.end())
            out << it->second;
    return out;
}

// The pointer is good only until a section is added or removed, so look it up for each use and do
// not keep it. Null means the section is gone.
TemplateSection* TemplateEditorSheet::section(const QUuid& id)
{
    for (TemplateSection& s : m_template.sections)
        if (s.id == id)
            return &s;
    return nullptr;
}

QWidget* TemplateEditorSheet::addCard(const TemplateSection& s)
{
    // The handlers below keep this copy; the section passed in may be a local of the caller.
    const QUuid id = s.id;
    auto* card = new TintedBox(TintedBox::Tint::secondary, 0.055, 10);
    card->setObjectName(QStringLiteral("sectionCard"));
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(12, 12, 12, 12);
    cl->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* title = new QLineEdit(s.title, card);
    title->setObjectName(QStringLiteral("sectionTitleField"));
    title->setPlaceholderText(QStringLiteral("Título de la sección"));
    top->addWidget(title, 1);
    auto* remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("removeSectionButton"));
    remove->setAutoRaise(true);
    GuideLook::setSymbol(remove, QStringLiteral("minus.circle"), GuideLook::SymbolColor::secondary);
    remove->setIconSize(QSize(16, 16));
    remove->setAccessibleName(QStringLiteral("Quitar sección"));
    top->addWidget(remove);
    cl->addLayout(top);
    auto* guidance = new GrowingTextEdit({.minLines = 1, .maxLines = 3}, card);
    guidance->setObjectName(QStringLiteral("sectionGuidanceField"));
    guidance->setPlaceholderText(QStringLiteral("Qué debe extraer Merivane"));
    guidance->setPlainText(s.guidance);
    cl->addWidget(guidance);
    // The layout gives the card its parent, so this must come before show(), which would otherwise
    // open it as a window. Showing it at once lets a card added to the open dialog take the focus
    // right away.
    m_cards->addWidget(card);
    card->show();
    m_cardOf[id] = card;

    connect(title, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        if (TemplateSection* s = section(id))
            s->title = text;
        refresh();
    });
    connect(guidance, &QPlainTextEdit::textChanged, this, [this, id, guidance] {
        if (TemplateSection* s = section(id))
            s->guidance = guidance->toPlainText();
    });
    connect(remove, &QToolButton::clicked, this, [this, id] { removeSection(id); });
    return card;
}

void TemplateEditorSheet::removeSection(const QUuid& id)
{
    // Never the last one; the button is hidden then, this guards a stray click.
    if (m_template.sections.size() < 2)
        return;
    std::erase_if(m_template.sections, [&](const TemplateSection& s) { return s.id == id; });
    if (auto it = m_cardOf.find(id); it != m_cardOf.end()) {
        // The click comes from a button inside this card, so the card is hidden now and deleted
        // only when control is back in the event loop; deleting it here would destroy the sender
        // during its own signal.
        it->second->hide();
        it->second->deleteLater();
        // Taken out of the map before the refresh, which would otherwise still work on the dying
        // card.
        m_cardOf.erase(it);
    }
    // Going from two sections to one hides the remaining remove button, and removing the only
    // untitled section can enable "Guardar".
    refresh();
}

void TemplateEditorSheet::refresh()
{
    m_save->setEnabled(templateCanSave(m_template));
    // The same limit as the guard in removeSection(); change both together.
    const bool removable = m_template.sections.size() >= 2;
    for (const auto& [id, card] : m_cardOf)
        if (auto* remove = card->findChild<QToolButton*>(QStringLiteral("removeSectionButton")))
            remove->setVisible(removable);
}
