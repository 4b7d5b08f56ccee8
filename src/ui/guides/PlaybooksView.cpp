#include "PlaybooksView.h"

#include "AppModel.h"
#include "GuideLibraryKit.h"
#include "Icons.h"
#include "ShellLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

QString playbookFieldDetail(const SalesPlaybookField& field)
{
    QString detail = displayName(field.type);
    if (field.isRequired)
        detail += QStringLiteral(" · requerido");
    if (!field.guidance.isEmpty())
        detail += QStringLiteral(" · ") + field.guidance;
    return detail;
}

namespace {
struct DetailRow {
    QString title;
    QString detail;
};

// A titled list numbered from 1, "Sin elementos" when empty.
QWidget* detailList(const QString& title, const std::vector<DetailRow>& rows, const QString& name, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(GuideLook::label(title, GuideLook::title2(), false, box));
    if (rows.empty()) {
        QLabel* none = GuideLook::label(QStringLiteral("Sin elementos"), GuideLook::body(), true, box);
        none->setObjectName(QStringLiteral("noEntries"));
        l->addWidget(none);
        return box;
    }
    QFont numberFont = GuideLook::caption();
    numberFont.setWeight(QFont::Bold);
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* entry = new QWidget(box);
        entry->setObjectName(QStringLiteral("entry"));
        auto* el = new QHBoxLayout(entry);
        el->setContentsMargins(0, 8, 0, 8);
        el->setSpacing(12);
        QLabel* number = GuideLook::label(QString::number(i + 1), numberFont, false, entry);
        number->setObjectName(QStringLiteral("entryNumber"));
        number->setFixedWidth(25);
        ShellLook::setTextColor(number, Style::blue());
        el->addWidget(number, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel* heading = GuideLook::label(rows[i].title, GuideLook::headline(), false, entry);
        heading->setObjectName(QStringLiteral("entryTitle"));
        heading->setWordWrap(true);
        texts->addWidget(heading);
        if (!rows[i].detail.isEmpty()) {
            QLabel* detail = GuideLook::label(rows[i].detail, GuideLook::callout(), true, entry);
            detail->setObjectName(QStringLiteral("entryDetail"));
            detail->setWordWrap(true);
            texts->addWidget(detail);
        }
        el->addLayout(texts, 1);
        l->addWidget(entry);
        if (i + 1 < rows.size()) {
            QWidget* line = GuideLook::divider(box, 37);
            line->setObjectName(QStringLiteral("entryDivider"));
            l->addWidget(line);
        }
    }
    return box;
}
} // namespace

PlaybookDetail::PlaybookDetail(const SalesPlaybook& p, QWidget* parent) : QWidget(parent), m_id(p.id)
{
    setObjectName(QStringLiteral("PlaybookDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new GuideDetailScroll(this);
    layout->addWidget(scroll);
    QVBoxLayout* column = scroll->column();
    column->setSpacing(25);
    QWidget* content = scroll->scrollArea()->widget();

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* tile = new SymbolTile(p.symbol, 60, 33, TintedBox::Tint::blue, 0.1, 15, content);
    tile->setObjectName(QStringLiteral("detailSymbol"));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* name = GuideLook::label(p.name, GuideLook::serif(28), false, content);
    name->setObjectName(QStringLiteral("detailName"));
    name->setWordWrap(true);
    titles->addWidget(name);
    QLabel* kind = GuideLook::label(p.isBuiltIn ? QStringLiteral("Playbook incluido") : QStringLiteral("Playbook personalizado"),
                                    GuideLook::body(), true, content);
    kind->setObjectName(QStringLiteral("detailSubtitle"));
    titles->addWidget(kind);
    header->addLayout(titles, 1);
    const QString symbol = p.isBuiltIn ? QStringLiteral("doc.on.doc") : QStringLiteral("pencil");
    m_edit = new QPushButton(Icons::tinted(symbol, Qt::white),
                             p.isBuiltIn ? QStringLiteral("Crear copia") : QStringLiteral("Editar"), content);
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_edit->setProperty("symbol", symbol);
    Style::setButtonLook(m_edit, Style::ButtonLook::capsuleProminent);
    header->addWidget(m_edit, 0, Qt::AlignTop);
    column->addLayout(header);

    // A context of spaces still counts.
    if (!p.context.isEmpty()) {
        auto* objective = new QWidget(content);
        objective->setObjectName(QStringLiteral("objectiveBlock"));
        auto* ol = new QVBoxLayout(objective);
        ol->setContentsMargins(0, 0, 0, 0);
        ol->setSpacing(6);
        ol->addWidget(GuideLook::label(QStringLiteral("Objetivo"), GuideLook::headline(), false, objective));
        QLabel* text = GuideLook::label(p.context, GuideLook::body(), true, objective);
        text->setObjectName(QStringLiteral("objectiveText"));
        text->setWordWrap(true);
        ol->addWidget(text);
        column->addWidget(objective);
    }

    std::vector<DetailRow> criteria, fields;
    for (const SalesPlaybookCriterion& c : p.criteria)
        criteria.push_back({c.title, c.guidance});
    for (const SalesPlaybookField& f : p.fields)
        fields.push_back({f.label, playbookFieldDetail(f)});
    column->addWidget(detailList(QStringLiteral("Criterios"), criteria, QStringLiteral("criteriaList"), content));
    column->addWidget(detailList(QStringLiteral("Campos"), fields, QStringLiteral("fieldsList"), content));

    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    auto* hand = new QLabel(content);
    GuideLook::setSymbol(hand, QStringLiteral("hand.raised"), 13, GuideLook::SymbolColor::secondary);
    note->addWidget(hand, 0, Qt::AlignVCenter);
    QLabel* noteText = GuideLook::label(
        QStringLiteral("Se asigna manualmente a cada reunión. Merivane evalúa solo cuando solicitas el análisis."),
        GuideLook::caption(), true, content);
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1);
    column->addLayout(note);
    column->addStretch(1);

    connect(m_edit, &QPushButton::clicked, this, &PlaybookDetail::editRequested);
}

PlaybooksView::PlaybooksView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_frame(this, QStringLiteral("Playbooks"), QStringLiteral("Selecciona un playbook"), QStringLiteral("list.bullet.clipboard"))
{
    setWindowTitle(QStringLiteral("Playbooks"));
    connect(m_frame.list->addButton(), &QToolButton::clicked, this, &PlaybooksView::addPlaybook);
    connect(m_frame.list, &GuideListPane::rowChosen, this, [this](const QUuid& id) { setSelectedID(id); });
    connect(&m_model, &AppModel::salesPlaybooksChanged, this, &PlaybooksView::reload);

    // Each visit starts on the first playbook.
    if (!m_model.salesPlaybooks().empty())
        m_selectedID = m_model.salesPlaybooks().front().id;
    reload();
}

void PlaybooksView::setSelectedID(const std::optional<QUuid>& id)
{
    m_selectedID = id;
    m_frame.list->select(m_selectedID);
    showDetail();
}

std::optional<SalesPlaybook> PlaybooksView::selected() const
{
    return guideShownItem(m_model.salesPlaybooks(), m_selectedID);
}

void PlaybooksView::reload()
{
    std::vector<GuideListModel::Row> rows;
    for (const SalesPlaybook& p : m_model.salesPlaybooks())
        rows.push_back({p.id, p.symbol, p.name,
                        p.isBuiltIn ? QStringLiteral("Incluido") : QStringLiteral("Personalizado")});
    m_frame.list->setRows(std::move(rows), m_selectedID);
    showDetail();
}

void PlaybooksView::showDetail()
{
    const std::optional<SalesPlaybook> shown = selected();
    const bool same = m_detail && shown && m_detail->playbookID() == shown->id;
    PlaybookDetail* next = shown ? new PlaybookDetail(*shown, m_frame.detailHost) : nullptr;
    if (next)
        connect(next, &PlaybookDetail::editRequested, this, &PlaybooksView::editShown);
    m_frame.replaceDetail(m_detail, next, same);
    m_detail = next;
}

void PlaybooksView::addPlaybook() { openEditor(blankSalesPlaybook()); }

void PlaybooksView::editShown()
{
    const std::optional<SalesPlaybook> shown = selected();
    if (!shown)
        return;
    openEditor(shown->isBuiltIn ? salesPlaybookCopy(*shown) : *shown);
}

void PlaybooksView::openEditor(const SalesPlaybook& playbook)
{
    closeEditor();
    m_editor = new PlaybookEditorSheet(playbook, this);
    connect(m_editor, &PlaybookEditorSheet::saveRequested, this, &PlaybooksView::editorSaved);
    connect(m_editor, &PlaybookEditorSheet::cancelRequested, this, &PlaybooksView::closeEditor);
    m_editor->open();
}

void PlaybooksView::editorSaved(const SalesPlaybook& playbook)
{
    const std::vector<SalesPlaybook>& all = m_model.salesPlaybooks();
    const bool known = std::any_of(all.begin(), all.end(), [&](const SalesPlaybook& p) { return p.id == playbook.id; });
    if (known)
        m_model.updateSalesPlaybook(playbook);
    else
        m_model.createSalesPlaybook(playbook);
    setSelectedID(playbook.id);
    closeEditor();
}

void PlaybooksView::closeEditor()
{
    if (!m_editor)
        return;
    PlaybookEditorSheet* editor = m_editor;
    m_editor = nullptr;
    editor->hide();
    editor->deleteLater();
}
