/*
 * Supplies the building blocks of a settings section: a switch that paints itself, helpers that
 * tie controls to the model, ready-made rows and the scrolling form that holds them. A value
 * travels in a circle: a toggle calls the write function, the settings change, and the model's
 * signal makes the control read its value again. A section first gets a group from the form and
 * then fills it with rows, closing with a stretch. Colours that depend on the appearance are
 * looked up at painting time or again on a palette change.
 */
#include "SettingsRows.h"

#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/ViewKit.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

// Painting, size hints and text wrapping all work from these three measures, so the text keeps
// clear of the track when one of them changes.
constexpr int switchWidth = 32;
constexpr int switchHeight = 18;
constexpr int switchGap = 12;

// A symbol drawn in the text colour of the appearance in effect, at every paint.
class SymbolIcon : public QWidget {
public:
    SymbolIcon(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Icons::tinted(m_symbol, palette().color(QPalette::WindowText)).paint(&painter, rect());
    }

private:
    QString m_symbol;
};

// Builds the left half shared by the permission and privacy rows. The symbol's name becomes part
// of the icon's object name, so the icon can be found by it.
QWidget* symbolLabel(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* icon = new SymbolIcon(symbol, box);
    icon->setObjectName(QStringLiteral("symbol-") + symbol);
    row->addWidget(icon);
    row->addWidget(SettingsUi::plain(title, box));
    return box;
}

// Keeps a form label as tall as its field, so its centred text lies on the field's centre.
class LabelFollowsField final : public QObject {
public:
    // The label owns the filter, so the filter is gone when the label is and its pointer cannot
    // dangle.
    LabelFollowsField(QLabel* label, QWidget* field) : QObject(label), m_label(label)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The height the field asks for, not the one it was given: the row may be
        // taller because of the label, which must not hold it there.
        if (event->type() == QEvent::Resize) {
            // The cast holds because the constructor installs the filter on a widget and nothing
            // else here installs it.
            const auto* field = static_cast<QWidget*>(watched);
            const int wanted = field->hasHeightForWidth() ? field->heightForWidth(field->width())
                                                          : field->sizeHint().height();
            // A field cannot grow beyond its maximum, so neither should the label: with a wanted
            // height of 30 and a maximum of 24 the label gets 24.
            m_label->setMinimumHeight(qMin(wanted, field->maximumHeight()));
        }
        // The event is only observed; returning true would keep the field from handling its own
        // resize.
        return false;
    }

private:
    QLabel* m_label;
};

} // namespace

// ---- The switch ----------------------------------------------------------------------------

SettingsSwitch::SettingsSwitch(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width, so a long text can wrap and make the row
    // taller.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The text gets what the track and the gap leave: 156 of a width of 200, but never less than 40.
// The height is at least that of the track, so the track fits beside a single small line or no
// text.
QRect SettingsSwitch::textRect(int width) const
{
    const int textWidth = qMax(40, width - switchWidth - switchGap);
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text());
    return QRect(0, 0, textWidth, qMax(bounds.height(), switchHeight));
}

QSize SettingsSwitch::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Text wider than 420 is wrapped rather than asking for more room: an advance of 600 gives 420
    // + 12 + 32 = 464. The height is worked out for that same width, so the two agree.
    return QSize(qMin(textWidth, 420) + switchGap + switchWidth, heightForWidth(qMin(textWidth, 420) + switchGap + switchWidth));
}

QSize SettingsSwitch::minimumSizeHint() const
{
    return QSize(switchWidth + switchGap + 80, switchHeight + 6);
}

int SettingsSwitch::heightForWidth(int width) const
{
    // The 6 pixels end up as 3 above and 3 below, since painting centres the text.
    return textRect(width).height() + 6;
}

// A plain check box answers only around its own indicator and text, which are not where this class
// draws them.
bool SettingsSwitch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Style::Palette p = Style::palette(ShellLook::isDark());
    QColor textColor = palette().color(QPalette::WindowText);
    if (!isEnabled())
        textColor.setAlphaF(0.45);
    painter.setPen(textColor);
    // Centres the block of text in the row: with a height of 40 and a text of 18 it starts 11
    // down.
    const QRect text = textRect(width()).translated(0, (height() - textRect(width()).height()) / 2);
    painter.drawText(text, Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft, this->text());

    // With a width of 200 the track runs from 167 to 199, leaving one pixel free at the right.
    const QRectF track(width() - switchWidth - 1, (height() - switchHeight) / 2.0, switchWidth, switchHeight);
    QColor trackColor = isChecked() ? p.blue : p.secondaryText;
    if (!isChecked())
        trackColor.setAlphaF(0.35);
    // Multiplies instead of setting a value, so a disabled switch still shows its state: 1 becomes
    // 0.5 when on, 0.35 becomes 0.175 when off.
    if (!isEnabled())
        trackColor.setAlphaF(trackColor.alphaF() * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, switchHeight / 2.0, switchHeight / 2.0);
    const double knob = switchHeight - 4;
    // The knob keeps 2 pixels from the track's edge on either side. For the track from 167 to 199
    // its left edge is at 183 when on and at 169 when off.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        QPen focus(p.blue);
        focus.setWidthF(1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // The ring lies 1.5 outside the track, and its radius grows by as much to stay parallel to
        // the curve.
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), switchHeight / 2.0 + 1.5, switchHeight / 2.0 + 1.5);
    }
}

// ---- Binding helpers -----------------------------------------------------------------------

void SettingsUi::bindSwitch(AppModel& model, QCheckBox* box, std::function<bool()> read, std::function<void(bool)> write)
{
    auto show = [box, read] {
        const QSignalBlocker block(box);
        box->setChecked(read());
    };
    show();
    QObject::connect(&model, &AppModel::settingsChanged, box, show);
    // Only toggles from outside show() arrive here, because show() blocks the box's signals. If
    // the user turns it on and the write is refused, read() still gives false and the box goes
    // back without a second write. Both connections end with the box, their context.
    QObject::connect(box, &QCheckBox::toggled, box, [write, show](bool on) {
        write(on);
        // The operation may have refused the change: show what the settings now hold.
        show();
    });
}

void SettingsUi::bindSwitch(AppModel& model, QCheckBox* box, SettingBinding<bool> binding)
{
    bindSwitch(model, box, binding.read, binding.write);
}

QLabel* SettingsUi::plain(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The format is set before the text, so the text is at no moment taken for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* SettingsUi::caption(const QString& text, QWidget* parent)
{
    QLabel* label = plain(text, parent);
    label->setFont(ListPage::font(11));
    label->setWordWrap(true);
    label->setProperty("merivaneRole", QStringLiteral("secondary"));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLabel* SettingsUi::addLabelledRow(QFormLayout* form, const QString& text, QWidget* field)
{
    QLabel* label = plain(text, form->parentWidget());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setBuddy(field);
    // Installed before the row is added, so the filter is there for the field's first resize. The
    // label owns it, hence the pointer is not kept.
    new LabelFollowsField(label, field);
    form->addRow(label, field);
    return label;
}

QPushButton* SettingsUi::button(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    // In a dialog, an auto-default button would be pressed by Enter typed in another field.
    b->setAutoDefault(false);
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    Style::setButtonLook(b, Style::ButtonLook::capsule);
    return b;
}

// ---- Rows ----------------------------------------------------------------------------------

PermissionRow::PermissionRow(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbolLabel(title, symbol, this));
    row->addStretch(1);
    // Detail and button stay without text until the first setState(), so the owner has to call it
    // before the row is of use.
    m_detail = SettingsUi::plain(QString(), this);
    m_detail->setObjectName(QStringLiteral("permissionDetail"));
    m_detail->setFont(ListPage::font(11));
    row->addWidget(m_detail);
    m_button = SettingsUi::button(QString(), QStringLiteral("permissionAction"), this);
    row->addWidget(m_button);
    // The action is copied into the connection and may be empty, in which case a click does
    // nothing.
    connect(m_button, &QPushButton::clicked, this, [action] {
        if (action)
            action();
    });
}

QString PermissionRow::detail() const
{
    return m_detail->text();
}

// A request under way only disables the button. What hides it is the detail alone, compared word
// for word with "Permitido". The colouring comes last because it reads the text back from the
// label.
void PermissionRow::setState(const QString& detail, const QString& actionTitle, bool isRequesting)
{
    m_detail->setText(detail);
    m_button->setText(actionTitle);
    m_button->setEnabled(!isRequesting);
    m_button->setVisible(detail != QStringLiteral("Permitido"));
    colourDetail();
}

void PermissionRow::colourDetail()
{
    ShellLook::setTextColor(m_detail, m_detail->text() == QStringLiteral("Permitido")
                                          ? ShellLook::green()
                                          : Style::palette(ShellLook::isDark()).secondaryText);
}

// The colour was set on the label for one appearance, so it has to be chosen again when the
// palette changes.
void PermissionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        colourDetail();
}

PrivacyStateRow::PrivacyStateRow(const QString& title, const QString& value, const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_value(value)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbolLabel(title, symbol, this));
    row->addStretch(1);
    QLabel* shown = SettingsUi::plain(value, this);
    shown->setProperty("merivaneRole", QStringLiteral("secondary"));
    row->addWidget(shown);
}

// ---- The form of a section -----------------------------------------------------------------

SettingsForm::SettingsForm(AppModel& model, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
{
    // The content takes the width of the viewport, so long captions wrap; with the horizontal bar
    // off, anything wider could not be reached.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setProperty("merivaneRole", QStringLiteral("canvas"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 8, 24, 20);
    m_column->setSpacing(14);
    // The scroll area takes ownership of the content, which must have its layout by now.
    // addGroup() relies on this call too, as it takes the parent of its boxes from widget().
    setWidget(content);
    scrollWithTheKeyboard(this);
    viewport()->setProperty("merivaneRole", QStringLiteral("canvas"));
}

// The form is laid out on the group box itself, so its parentWidget() is the box; addLabelledRow()
// uses that as the parent of its labels. Groups appear in the order of the calls.
QFormLayout* SettingsForm::addGroup(const QString& title, const QString& objectName)
{
    auto* group = new QGroupBox(title, widget());
    group->setObjectName(objectName);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setContentsMargins(14, 10, 14, 12);
    form->setVerticalSpacing(9);
    m_column->addWidget(group);
    return form;
}

// To be called after the last addGroup(): a group added later would land below the stretch, at the
// bottom.
void SettingsForm::addStretch()
{
    m_column->addStretch(1);
}
