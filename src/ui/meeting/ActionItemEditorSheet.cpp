/*
 * Builds the form from a working copy of the item and keeps that copy current as the user types,
 * so saving only has to read it. The constructor fills the fields first and connects their signals
 * afterwards, which leaves an unedited title and owner exactly as stored. The due date is kept
 * apart, in a flag and a shown date, and is combined with the copy in save(). The saved signal
 * carries the result out; cancelling just rejects the dialog.
 */
#include "ActionItemEditorSheet.h"

#include "clock/Clock.h"
#include "kit/ListPage.h"
#include "kit/PlainTextValue.h"
#include "kit/SheetFrame.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

QString ActionEditorMode::id() const
{
    return m_item ? m_item->id.toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("new");
}

namespace {
QVBoxLayout* fieldGroup(const QString& label, QWidget* field, QWidget* parent)
{
    auto* group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(ListPage::plainLabel(label, ListPage::font(10, QFont::Medium), parent));
    group->addWidget(field);
    return group;
}
} // namespace

ActionItemEditorSheet::ActionItemEditorSheet(const ActionEditorMode& mode, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
{
    if (mode.item()) {
        m_item = *mode.item();
    } else {
        // The new item gets its identity here, so the receiver of saved() finds an id in it either
        // way.
        m_item.id = QUuid::createUuid();
        m_item.isCompleted = false;
    }
    m_hasDueDate = m_item.dueDate.has_value();
    // Without a due date the current time stands ready, so switching the date on offers today.
    m_shownDate = m_item.dueDate.value_or(Clock::now());

    const QString headingText = mode.isEdit() ? QStringLiteral("Editar tarea") : QStringLiteral("Nueva tarea");
    setWindowTitle(headingText);
    Kit::SheetFrame frame(this, headingText);
    m_heading = frame.heading();
    QVBoxLayout* layout = frame.body();

    m_title = new QPlainTextEdit(this);
    m_title->setObjectName(QStringLiteral("actionTitleField"));
    m_title->setPlaceholderText(QStringLiteral("Qué hay que hacer"));
    m_title->setTabChangesFocus(true);
    m_title->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_title->setPlainText(m_item.title);
    m_title->moveCursor(QTextCursor::End);
    layout->addLayout(fieldGroup(QStringLiteral("Tarea"), m_title, this));

    m_owner = new QLineEdit(this);
    m_owner->setObjectName(QStringLiteral("actionOwnerField"));
    m_owner->setPlaceholderText(QStringLiteral("Opcional"));
    m_owner->setText(m_item.owner.value_or(QString()));
    layout->addLayout(fieldGroup(QStringLiteral("Responsable"), m_owner, this));

    m_dueSwitch = new QCheckBox(QStringLiteral("Tiene fecha límite"), this);
    m_dueSwitch->setChecked(m_hasDueDate);
    layout->addWidget(m_dueSwitch);

    m_dateRow = new QWidget(this);
    auto* dateLayout = new QHBoxLayout(m_dateRow);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    dateLayout->addWidget(ListPage::plainLabel(QStringLiteral("Fecha"), QFont(), m_dateRow));
    m_picker = Kit::dateField(m_dateRow);
    m_picker->setObjectName(QStringLiteral("actionDatePicker"));
    // The locale's short date, with the whole year.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    m_picker->setDisplayFormat(format);
    m_picker->setDate(m_shownDate.toDateTime().toLocalTime().date());
    dateLayout->addWidget(m_picker);
    dateLayout->addStretch(1);
    m_dateRow->setVisible(m_hasDueDate);
    layout->addWidget(m_dateRow);

    // Return types a line break in the title and never saves: the footer's buttons are never default.
    m_cancel = frame.addButton(QStringLiteral("Cancelar"), Style::ButtonLook::capsule);
    m_save = frame.addButton(QStringLiteral("Guardar"), Style::ButtonLook::capsuleProminent);

    // updateSave() reaches m_save, so this connection has to come after the footer's buttons
    // exist.
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        m_item.title = plainTextValue(*m_title->document());
        fitTitle();
        updateSave();
    });
    connect(m_owner, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Empty means no owner; anything else, spaces too, is kept as typed.
        m_item.owner = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    });
    connect(m_dueSwitch, &QCheckBox::toggled, this, &ActionItemEditorSheet::setHasDueDate);
    connect(m_picker, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (!date.isValid())
            return;
        // The picker shows the date only: the time of day stays as it was.
        QDateTime shown = m_shownDate.toDateTime().toLocalTime();
        // A due date of 14 December at 10:30 local time moved to the 20th becomes 20 December at
        // 10:30.
        shown.setDate(date);
        m_shownDate = Timestamp::fromDateTime(shown);
        m_item.dueDate = m_shownDate;
    });
    connect(m_save, &QPushButton::clicked, this, &ActionItemEditorSheet::save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedWidth(sheetWidth);
    // Wrapping depends on the width the field ends up with.
    m_title->viewport()->installEventFilter(this);
    // textChanged was not connected when the title was filled, so height and button state are set
    // once by hand.
    fitTitle();
    updateSave();
    m_title->setFocus(Qt::OtherFocusReason);
}

void ActionItemEditorSheet::fitTitle()
{
    // One to three lines of the wrapped title; beyond that it scrolls.
    const QFontMetrics fm(m_title->font());
    const int margin = int(m_title->document()->documentMargin());
    // The floor of 40 px keeps the measurement usable while the viewport has little or no width
    // yet.
    const int width = std::max(40, m_title->viewport()->width() - 2 * margin);
    int lines = 0;
    // Counting stops once the total passes three, as a larger number changes nothing below.
    for (QTextBlock block = m_title->document()->begin(); block.isValid() && lines <= 3; block = block.next()) {
        const QRect r = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, block.text());
        // Half a line is added so the division rounds to the nearest line: with a spacing of 16, a
        // height of 30 gives 38 / 16 = 2. An empty paragraph still counts as one.
        lines += std::max(1, (r.height() + fm.lineSpacing() / 2) / std::max(1, fm.lineSpacing()));
    }
    m_title->setVerticalScrollBarPolicy(lines > 3 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int shown = std::clamp(lines, 1, 3);
    // The new height may resize the viewport and bring this method back through the event filter;
    // the count depends on width, not height, so that ends.
    m_title->setFixedHeight(shown * fm.lineSpacing() + 2 * margin + 2 * m_title->frameWidth());
}

bool ActionItemEditorSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title->viewport() && event->type() == QEvent::Resize)
        fitTitle();
    return QDialog::eventFilter(watched, event);
}

void ActionItemEditorSheet::updateSave()
{
    m_save->setEnabled(!m_item.title.trimmed().isEmpty());
}

void ActionItemEditorSheet::setHasDueDate(bool on)
{
    if (on == m_hasDueDate)
        return;
    // The flag changes before the switch does: if setChecked() has to flip the switch, toggled
    // calls this method again, and the test above then stops it.
    m_hasDueDate = on;
    m_dueSwitch->setChecked(on);
    m_dateRow->setVisible(on);
    adjustSize();
}

void ActionItemEditorSheet::save()
{
    // The same test as in updateSave(): a title of spaces alone is not saved.
    if (m_item.title.trimmed().isEmpty())
        return;
    ActionItem out = m_item;
    // The date in sight is what is stored, touched or not; the switch off drops it.
    out.dueDate = m_hasDueDate ? std::optional<Timestamp>(m_shownDate) : std::nullopt;
    emit saved(out);
    accept();
}
