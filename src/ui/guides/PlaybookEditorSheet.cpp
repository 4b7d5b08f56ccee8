/*
 * Creates, copies and validates sales playbooks, and runs the sheet that edits one. The sheet
 * works on its own copy, m_playbook: the inputs write into it as the user types, and the caller's
 * playbook stays untouched until saveRequested hands the edited copy out. Rows are tied to their
 * entries by id, not by position, so removing one leaves the other rows' handlers valid. Edits
 * that can affect validity end in refresh, which enables Save according to playbookCanSave.
 */
#include "PlaybookEditorSheet.h"
#include "kit/WheelGuard.h"

#include "GuideLibraryKit.h"
#include "kit/Icons.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString defaultSymbol = QStringLiteral("\u25CE"); // ◎
const QString copySuffix = QStringLiteral(" \u2014 copia");
// The order matters: addFieldRow uses a type's numeric value as its index in the picker, so this
// list must follow the enum's values from 0. A type with value 3 selects the fourth entry,
// singleChoice.
const SalesFieldType allFieldTypes[] = {SalesFieldType::text, SalesFieldType::number, SalesFieldType::boolean,
                                        SalesFieldType::singleChoice, SalesFieldType::list};
} // namespace

// The title starts empty, so a playbook with a newly added criterion can't be saved until that
// title is filled in.
SalesPlaybookCriterion blankCriterion() { return {QUuid::createUuid(), QString(), QString()}; }

// The label is left empty, which blocks saving in the same way until the user names the field.
SalesPlaybookField blankField()
{
    SalesPlaybookField f;
    f.id = QUuid::createUuid();
    f.type = SalesFieldType::text;
    f.isRequired = false;
    return f;
}

// Starts with one criterion because playbookCanSave refuses a playbook without criteria; fields
// are optional, so none are added.
SalesPlaybook blankSalesPlaybook()
{
    SalesPlaybook p;
    p.id = QUuid::createUuid();
    p.symbol = defaultSymbol;
    p.criteria = {blankCriterion()};
    p.isBuiltIn = false;
    return p;
}

// The criteria and fields get new ids as well as the playbook, so nothing in the copy shares an id
// with the source. A source named "Demo" gives "Demo — copia", and copying that one appends the
// suffix again. Clearing isBuiltIn makes the copy a custom playbook even when the source is built
// in.
SalesPlaybook salesPlaybookCopy(const SalesPlaybook& source)
{
    SalesPlaybook copy = source;
    copy.id = QUuid::createUuid();
    copy.name = source.name + copySuffix;
    for (SalesPlaybookCriterion& c : copy.criteria)
        c.id = QUuid::createUuid();
    for (SalesPlaybookField& f : copy.fields)
        f.id = QUuid::createUuid();
    copy.isBuiltIn = false;
    return copy;
}

// Needs a name, at least one criterion, a title on each criterion and a label on each field.
// Trimming is for the test alone: "   " counts as empty, while " Demo " passes and keeps its
// spaces. Symbol, objective, guidance and options are not looked at.
bool playbookCanSave(const SalesPlaybook& p)
{
    if (p.name.trimmed().isEmpty() || p.criteria.empty())
        return false;
    for (const SalesPlaybookCriterion& c : p.criteria)
        if (c.title.trimmed().isEmpty())
            return false;
    for (const SalesPlaybookField& f : p.fields)
        if (f.label.trimmed().isEmpty())
            return false;
    return true;
}

// Splits at commas and keeps order and duplicates. "A, , B," gives the pieces "A", " " and " B",
// the empty tail being skipped by the split; the blank one is dropped after trimming, which leaves
// "A" and "B".
QStringList parseOptionsText(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

// Reverses parseOptionsText: "A" and "B" become "A, B", which parses back to the same list. This
// holds for options that are trimmed, not empty and free of commas, as parsed ones are.
QString optionsText(const QStringList& options) { return options.join(QStringLiteral(", ")); }

namespace {
// A titled list with "Añadir" above its rows; returns the rows' layout.
QVBoxLayout* editorSection(const QString& title, QPushButton*& add, const QString& addName, QVBoxLayout* into,
                           QWidget* parent)
{
    auto* section = new QVBoxLayout;
    section->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(GuideLook::label(title, GuideLook::headline(), false, parent));
    header->addStretch(1);
    add = new QPushButton(QStringLiteral("Añadir"), parent);
    GuideLook::setSymbol(add, QStringLiteral("plus"), GuideLook::SymbolColor::text);
    add->setObjectName(addName);
    GuideLook::neverDefault(add);
    Style::setButtonLook(add, Style::ButtonLook::capsule);
    header->addWidget(add);
    section->addLayout(header);
    // Rows get a layout of their own, so a new row can be appended at its end and still land above
    // the next section.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    section->addLayout(rows);
    into->addLayout(section);
    return rows;
}
} // namespace

// The order of the steps counts: inputs are filled before their signals are connected, so loading
// the playbook does not write back into it, and the buttons exist before orderTabs and refresh use
// them.
PlaybookEditorSheet::PlaybookEditorSheet(const SalesPlaybook& playbook, QWidget* parent)
    : GuideEditorSheet(parent), m_playbook(playbook)
{
    setObjectName(QStringLiteral("PlaybookEditorSheet"));
    setWindowTitle(QStringLiteral("Editar playbook"));
    makeSheet(this);
    setFixedSize(680, 720);

    GuideEditorForm editor = openGuideEditor(
        this, GuideEditorTexts{QStringLiteral("Editar playbook"), QStringLiteral("Define qué debe demostrar la conversación y qué datos extraer."), m_playbook.symbol, defaultSymbol, m_playbook.name,
                               QStringLiteral("Nombre")});
    QWidget* form = editor.formWidget;
    QVBoxLayout* fl = editor.form;
    m_symbol = editor.symbol;
    m_name = editor.name;

    m_objective = new GrowingTextEdit({.minLines = 2, .maxLines = 4}, form);
    m_objective->setObjectName(QStringLiteral("objectiveField"));
    m_objective->setPlaceholderText(QStringLiteral("Cuándo y cómo usar este playbook"));
    m_objective->setPlainText(m_playbook.context);
    fl->addWidget(GuideLook::labeled(QStringLiteral("Objetivo"), m_objective, form));

    m_criteriaList = editorSection(QStringLiteral("Criterios"), m_addCriterion, QStringLiteral("addCriterionButton"), fl, form);
    m_fieldsList = editorSection(QStringLiteral("Campos"), m_addField, QStringLiteral("addFieldButton"), fl, form);

    // These entries are already in m_playbook, so only their rows are made here; the add handlers
    // below push the entry as well.
    for (const SalesPlaybookCriterion& c : m_playbook.criteria)
        addCriterionRow(c);
    for (const SalesPlaybookField& f : m_playbook.fields)
        addFieldRow(f);

    const GuideEditorButtons buttons = closeGuideEditor(this, editor, QStringLiteral("Este playbook queda guardado en este equipo."));
    m_cancel = buttons.cancel;
    m_save = buttons.save;
    orderTabs();

    // The symbol plays no part in playbookCanSave, so this edit needs no refresh; the name does.
    connect(m_symbol, &QLineEdit::textEdited, this, [this](const QString& text) { m_playbook.symbol = text; });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_playbook.name = text;
        refresh();
    });
    connect(m_objective, &QPlainTextEdit::textChanged, this, [this] { m_playbook.context = m_objective->toPlainText(); });
    connect(m_addCriterion, &QPushButton::clicked, this, [this] {
        const SalesPlaybookCriterion c = blankCriterion();
        // The entry goes in before orderTabs runs, since criterionRows walks the entries and would
        // miss a row without one.
        m_playbook.criteria.push_back(c);
        QWidget* row = addCriterionRow(c);
        orderTabs();
        refresh();
        if (auto* first = row->findChild<QLineEdit*>())
            first->setFocus();
    });
    connect(m_addField, &QPushButton::clicked, this, [this] {
        const SalesPlaybookField f = blankField();
        m_playbook.fields.push_back(f);
        QWidget* row = addFieldRow(f);
        orderTabs();
        refresh();
        // Asked for by name because a field row also holds the options line edit.
        if (auto* first = row->findChild<QLineEdit*>(QStringLiteral("fieldLabelField")))
            first->setFocus();
    });
    connect(m_cancel, &QPushButton::clicked, this, &PlaybookEditorSheet::cancelRequested);
    // Checked again at the click, so an incomplete playbook is not emitted. The sheet stays open
    // after the signal; closing it is up to the receiver.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (playbookCanSave(m_playbook))
            emit saveRequested(m_playbook);
    });
    refresh();
}

// Sets the chain from the add-criterion button through the criterion rows, the add-field button
// and the field rows to Cancel and Save. It is redone after each added row, because new widgets
// join the end of the focus chain, after Save. Removal needs no redo: a destroyed widget leaves
// the chain by itself.
void PlaybookEditorSheet::orderTabs()
{
    QWidget* last = m_addCriterion;
    for (QWidget* row : criterionRows())
        last = tabIntoAfter(last, row);
    QWidget::setTabOrder(last, m_addField);
    last = m_addField;
    for (QWidget* row : fieldRows())
        last = tabIntoAfter(last, row);
    QWidget::setTabOrder(last, m_cancel);
    QWidget::setTabOrder(m_cancel, m_save);
}

namespace {
// The map is sorted by id, so the visible order has to come from the entries. An entry without a
// row is skipped.
template <typename Entry>
QList<QWidget*> rowsInOrder(const std::vector<Entry>& entries, const std::map<QUuid, QWidget*>& rows)
{
    QList<QWidget*> out;
    for (const Entry& e : entries)
        if (auto it = rows.find(e.id); it != rows.end())
            out << it->second;
    return out;
}
} // namespace

QList<QWidget*> PlaybookEditorSheet::criterionRows() const { return rowsInOrder(m_playbook.criteria, m_criterionRows); }
QList<QWidget*> PlaybookEditorSheet::fieldRows() const { return rowsInOrder(m_playbook.fields, m_fieldRows); }

// The pointer leads into the vector and is good only until an entry is added or erased. Handlers
// therefore keep the id and look the entry up at each signal; null means it has been removed.
SalesPlaybookCriterion* PlaybookEditorSheet::criterion(const QUuid& id)
{
    for (SalesPlaybookCriterion& c : m_playbook.criteria)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The same lookup for fields, with the same short-lived pointer.
SalesPlaybookField* PlaybookEditorSheet::field(const QUuid& id)
{
    for (SalesPlaybookField& f : m_playbook.fields)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Wraps the inputs in a tinted box with a remove button and records it under the id. The remove
// handler keeps a reference to `rows`, so pass one of the sheet's member maps, not a local one.
QWidget* PlaybookEditorSheet::makeRow(QVBoxLayout* list, const QUuid& id, QWidget* inputs,
                                      std::map<QUuid, QWidget*>& rows)
{
    auto* row = new TintedBox(TintedBox::Tint::secondary, 0.055, 10);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(12, 12, 12, 12);
    rl->setSpacing(10);
    inputs->setParent(row);
    rl->addWidget(inputs, 1, Qt::AlignTop);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setAutoRaise(true);
    GuideLook::setSymbol(remove, QStringLiteral("minus.circle"), GuideLook::SymbolColor::secondary);
    remove->setIconSize(QSize(16, 16));
    remove->setAccessibleName(QStringLiteral("Quitar"));
    rl->addWidget(remove, 0, Qt::AlignTop);
    list->addWidget(row);
    // Must follow addWidget, which gives the row its parent: a parentless widget would open as a
    // window of its own. The explicit show also makes a row added to an open sheet visible before
    // its first input is focused.
    row->show();
    rows[id] = row;
    // Only this row goes: the others, and whatever is being typed in them, stay.
    connect(remove, &QToolButton::clicked, this, [this, id, &rows] {
        // One handler serves both kinds of row: the id belongs to a criterion or to a field, and
        // the other erase finds nothing.
        std::erase_if(m_playbook.criteria, [&](const SalesPlaybookCriterion& c) { return c.id == id; });
        std::erase_if(m_playbook.fields, [&](const SalesPlaybookField& f) { return f.id == id; });
        if (auto it = rows.find(id); it != rows.end()) {
            // Hiding closes the gap at once. The clicked button is a child of this row, so the row
            // is deleted later, after its signal has returned.
            it->second->hide();
            it->second->deleteLater();
            rows.erase(it);
        }
        // Removing the last criterion disables Save, while removing a row with a blank title may
        // enable it.
        refresh();
    });
    return row;
}

QWidget* PlaybookEditorSheet::addCriterionRow(const SalesPlaybookCriterion& c)
{
    // Copied for the handlers, because `c` may refer to an entry in the vector, which moves when
    // the vector grows.
    const QUuid id = c.id;
    auto* inputs = new QWidget;
    auto* il = new QVBoxLayout(inputs);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(8);
    auto* title = new QLineEdit(c.title, inputs);
    title->setObjectName(QStringLiteral("criterionTitleField"));
    title->setPlaceholderText(QStringLiteral("Criterio"));
    il->addWidget(title);
    auto* guidance = new GrowingTextEdit({.minLines = 1, .maxLines = 3}, inputs);
    guidance->setObjectName(QStringLiteral("criterionGuidanceField"));
    guidance->setPlaceholderText(QStringLiteral("Qué evidencia lo cumple"));
    guidance->setPlainText(c.guidance);
    il->addWidget(guidance);
    QWidget* row = makeRow(m_criteriaList, id, inputs, m_criterionRows);
    row->setObjectName(QStringLiteral("criterionRow"));

    connect(title, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        if (SalesPlaybookCriterion* entry = criterion(id))
            entry->title = text;
        refresh();
    });
    // textChanged also fires for setPlainText and carries no text, so it is connected after the
    // fill and reads the widget. Guidance does not affect saving, hence no refresh.
    connect(guidance, &QPlainTextEdit::textChanged, this, [this, id, guidance] {
        if (SalesPlaybookCriterion* entry = criterion(id))
            entry->guidance = guidance->toPlainText();
    });
    return row;
}

QWidget* PlaybookEditorSheet::addFieldRow(const SalesPlaybookField& f)
{
    const QUuid id = f.id;
    auto* inputs = new QWidget;
    auto* il = new QVBoxLayout(inputs);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* label = new QLineEdit(f.label, inputs);
    label->setObjectName(QStringLiteral("fieldLabelField"));
    label->setPlaceholderText(QStringLiteral("Campo"));
    top->addWidget(label, 1);
    // The picker's title sits beside it; the menu itself is 135 wide, room for "Opción única".
    auto* picker = new QWidget(inputs);
    auto* pl = new QHBoxLayout(picker);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(6);
    pl->addWidget(GuideLook::label(QStringLiteral("Tipo"), GuideLook::body(), false, picker));
    auto* type = Kit::dropDown(picker);
    type->setObjectName(QStringLiteral("fieldTypePicker"));
    for (SalesFieldType t : allFieldTypes)
        type->addItem(displayName(t), QVariant::fromValue(int(t)));
    // Set before the change handler is connected, so showing the stored type does not count as an
    // edit.
    type->setCurrentIndex(int(f.type));
    type->setFixedWidth(135);
    WheelGuard::install(type);
    pl->addWidget(type);
    top->addWidget(picker);
    auto* required = new QCheckBox(QStringLiteral("Requerido"), inputs);
    required->setObjectName(QStringLiteral("fieldRequiredToggle"));
    required->setChecked(f.isRequired);
    top->addWidget(required);
    il->addLayout(top);

    auto* guidance = new GrowingTextEdit({.minLines = 1, .maxLines = 3}, inputs);
    guidance->setObjectName(QStringLiteral("fieldGuidanceField"));
    guidance->setPlaceholderText(QStringLiteral("Qué debe extraer"));
    guidance->setPlainText(f.guidance);
    il->addWidget(guidance);

    auto* options = new QLineEdit(optionsText(f.options), inputs);
    options->setObjectName(QStringLiteral("fieldOptionsField"));
    options->setPlaceholderText(QStringLiteral("Opciones separadas por coma"));
    options->setVisible(f.type == SalesFieldType::singleChoice);
    il->addWidget(options);

    QWidget* row = makeRow(m_fieldsList, id, inputs, m_fieldRows);
    row->setObjectName(QStringLiteral("fieldRow"));

    connect(label, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        if (SalesPlaybookField* entry = field(id))
            entry->label = text;
        refresh();
    });
    connect(type, &QComboBox::currentIndexChanged, this, [this, id, type, options] {
        // Null once the entry has been removed, as its row may live a little longer until the
        // deferred delete.
        SalesPlaybookField* entry = field(id);
        if (!entry)
            return;
        // Read from the item's data, not from its index, so storing a type does not depend on the
        // list's order.
        entry->type = SalesFieldType(type->currentData().toInt());
        const bool choice = entry->type == SalesFieldType::singleChoice;
        // Shown anew: the stored options in their joined form. Hidden: kept as they are.
        if (choice && options->isHidden())
            options->setText(optionsText(entry->options));
        options->setVisible(choice);
    });
    connect(required, &QCheckBox::toggled, this, [this, id](bool on) {
        if (SalesPlaybookField* entry = field(id))
            entry->isRequired = on;
    });
    connect(guidance, &QPlainTextEdit::textChanged, this, [this, id, guidance] {
        if (SalesPlaybookField* entry = field(id))
            entry->guidance = guidance->toPlainText();
    });
    // Parsed from each text as typed; the line itself is left alone while typing,
    // so a comma typed before the next option stays.
    connect(options, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        if (SalesPlaybookField* entry = field(id))
            entry->options = parseOptionsText(text);
    });
    return row;
}

// Belongs after any change to what playbookCanSave reads: the name, a title, a label, or the set
// of entries. It needs m_save, so it can't run before the constructor has made the buttons.
void PlaybookEditorSheet::refresh() { m_save->setEnabled(playbookCanSave(m_playbook)); }
