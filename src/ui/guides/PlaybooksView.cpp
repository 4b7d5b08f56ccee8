/*
 * Shows one playbook in full and runs the library around it. The view hands its base class a
 * getter over the model's playbooks, reloads on the model's change signal and opens one editor
 * sheet at a time. What the sheet saves comes back to editorSaved, which updates or creates by
 * identifier, selects the result and closes the sheet. The detail pane is filled in its
 * constructor from the playbook given, with criteria and fields drawn by the same numbered list.
 */
#include "PlaybooksView.h"

#include "GuideLibraryKit.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ShellLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// With a type shown as "Texto", a required field whose guidance is "En euros" gives "Texto ·
// requerido · En euros"; with neither it gives just "Texto".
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
// The common shape that lets criteria and fields share detailList.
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
        // The empty case ends here with its title kept, so the pane has the same two blocks
        // whatever the playbook holds.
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
        // The fixed width keeps the titles in one column whether the number has one digit or two.
        number->setFixedWidth(25);
        ShellLook::setTextColor(number, Style::blue());
        el->addWidget(number, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel* heading = GuideLook::label(rows[i].title, GuideLook::headline(), false, entry);
        heading->setObjectName(QStringLiteral("entryTitle"));
        heading->setWordWrap(true);
        texts->addWidget(heading);
        // An empty detail gets no label, so the entry does not keep a blank line under its title.
        if (!rows[i].detail.isEmpty()) {
            QLabel* detail = GuideLook::label(rows[i].detail, GuideLook::callout(), true, entry);
            detail->setObjectName(QStringLiteral("entryDetail"));
            detail->setWordWrap(true);
            texts->addWidget(detail);
        }
        el->addLayout(texts, 1);
        l->addWidget(entry);
        // Lines go between entries only: three entries give two. The 37 is the number's width of
        // 25 plus the spacing of 12, the place where the titles begin.
        if (i + 1 < rows.size()) {
            QWidget* line = GuideLook::divider(box, 37);
            line->setObjectName(QStringLiteral("entryDivider"));
            l->addWidget(line);
        }
    }
    return box;
}
} // namespace

PlaybookDetail::PlaybookDetail(const SalesPlaybook& p, QWidget* parent)
    : GuideDetail(p.id, QStringLiteral("PlaybookDetail"),
                  {p.symbol, p.name, p.isBuiltIn ? QStringLiteral("Playbook incluido") : QStringLiteral("Playbook personalizado"),
                   p.isBuiltIn},
                  {.columnSpacing = 25, .headerSpacing = 16, .tileSide = 60, .tileFontSize = 33, .tileRadius = 15, .titleSpacing = 4},
                  parent)
{
    // The local name hides the method of the same name, so the call needs this->.
    QVBoxLayout* column = this->column();
    QWidget* content = this->content();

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

    // Both lists are reduced to title and detail; a field's detail is composed by
    // playbookFieldDetail, a criterion's is its guidance as it stands.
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
}

// The getter captures the parameter, because m_model is not bound until the base is built. Its
// written return type matters: without it the lambda would return a copy of the vector instead of
// the model's own. The model must outlive the view.
PlaybooksView::PlaybooksView(AppModel& model, QWidget* parent)
    : GuideLibraryOf({QStringLiteral("Playbooks"), QStringLiteral("Selecciona un playbook"),
                      QStringLiteral("list.bullet.clipboard"), QStringLiteral("Incluido"), QStringLiteral("Personalizado")},
                     [&model]() -> const std::vector<SalesPlaybook>& { return model.salesPlaybooks(); }, parent)
    , m_model(model)
{
    connect(&m_model, &AppModel::salesPlaybooksChanged, this, &PlaybooksView::reload);
    // Last, once m_model is bound and the change signal is connected.
    start();
}

void PlaybooksView::addPlaybook() { openEditor(blankSalesPlaybook()); }

void PlaybooksView::openEditorFor(const SalesPlaybook& shown)
{
    // A copy has a fresh identifier, which is how editorSaved later takes it for a new playbook.
    openEditor(shown.isBuiltIn ? salesPlaybookCopy(shown) : shown);
}

void PlaybooksView::openEditor(const SalesPlaybook& playbook)
{
    closeEditor();
    auto* sheet = new PlaybookEditorSheet(playbook, this);
    connect(sheet, &PlaybookEditorSheet::saveRequested, this, &PlaybooksView::editorSaved);
    openSheet(sheet);
}

void PlaybooksView::editorSaved(const SalesPlaybook& playbook)
{
    const std::vector<SalesPlaybook>& all = m_model.salesPlaybooks();
    // The identifier alone tells an edit from a new playbook or a copy. It is looked up before the
    // model is changed, and the reference to the list is not used after that.
    const bool known = std::any_of(all.begin(), all.end(), [&](const SalesPlaybook& p) { return p.id == playbook.id; });
    if (known)
        m_model.updateSalesPlaybook(playbook);
    else
        m_model.createSalesPlaybook(playbook);
    // Selected after the model call, so that the playbook can already be in the list. For a new
    // one this relies on the model keeping the identifier it was given.
    setSelectedID(playbook.id);
    closeEditor();
}
