#include "ButtonKeys.h"
#include "Style.h"
#include "TabOrder.h"

#include "Icons.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

namespace {
QString rgba(const QColor& c, double opacity = 1.0)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(c.alphaF() * opacity * 255));
}

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal answers 1 for "prefer dark", 2 for "prefer light", 0 for no preference.
bool prefersDark(const QVariant& value)
{
    QVariant v = value;
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toUInt() == 1;
}
} // namespace

QColor Style::lime() { return QColor(202, 254, 64); }
QColor Style::teal() { return QColor(47, 184, 192); }
QColor Style::blue() { return QColor(22, 116, 201); }
QColor Style::navy() { return QColor(7, 30, 92); }

Style::Palette Style::palette(bool dark)
{
    Palette p;
    p.dark = dark;
    p.lime = lime();
    p.teal = teal();
    p.blue = blue();
    p.navy = navy();
    if (dark) {
        p.canvas = QColor::fromRgbF(0.008f, 0.027f, 0.075f);
        p.surface = QColor::fromRgbF(0.027f, 0.075f, 0.184f);
        p.sidebar = QColor::fromRgbF(0.018f, 0.055f, 0.137f);
        p.line = QColor::fromRgbF(0.184f, 0.722f, 0.753f, 0.24f);
        p.text = QColor(236, 240, 246);
        p.secondaryText = QColor(150, 162, 184);
    } else {
        p.canvas = QColor::fromRgbF(0.965f, 0.965f, 0.941f);
        p.surface = QColor::fromRgbF(0.997f, 0.995f, 0.977f);
        p.sidebar = QColor::fromRgbF(0.924f, 0.945f, 0.945f);
        p.line = QColor::fromRgbF(0.027f, 0.118f, 0.361f, 0.17f);
        p.text = QColor(20, 24, 36);
        p.secondaryText = QColor(96, 104, 120);
    }
    return p;
}

QColor Style::blueText(const Palette& p)
{
    // The brand blue is too dark to read on the dark canvas.
    return p.dark ? QColor(88, 166, 240) : p.blue;
}

QColor Style::focusRingColor(const Palette& p)
{
    QColor c = blueText(p);
    c.setAlphaF(0.9);
    return c;
}

void Style::paintFocusRing(QPainter& painter, const QRectF& shape, double cornerRadius, const Palette& p)
{
    if (!keyboardInUse())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColor(p), 2));
    const QRectF ring = shape.adjusted(1, 1, -1, -1);
    const double r = qMax(0.0, cornerRadius - 1);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

namespace {
const char* const ringProperty = "merivaneRing";

// Follows the last input: keys show the focus ring, a mouse button hides it.
// The focus widget (and whatever hands it its focus as a proxy) carries the
// ring property while the keyboard is in use, for the style sheet's ringState.
class KeyboardInUse final : public QObject {
public:
    static KeyboardInUse* s_instance;

    explicit KeyboardInUse(QApplication& app)
        : QObject(&app)
    {
        s_instance = this;
        app.installEventFilter(this);
        connect(&app, &QApplication::focusChanged, this, &KeyboardInUse::mark);
    }
    ~KeyboardInUse() override { s_instance = nullptr; }

    bool inUse() const { return m_inUse; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            setInUse(false);
            break;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (!isModifier(static_cast<QKeyEvent*>(event)->key()))
                setInUse(true);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool isModifier(int key)
    {
        switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_unknown:
            return true;
        default:
            return false;
        }
    }

    void setInUse(bool inUse)
    {
        if (inUse == m_inUse)
            return;
        m_inUse = inUse;
        mark();
        // Controls that draw their own ring, and rings drawn around a field by
        // another widget, are painted again in the window holding the focus.
        if (QWidget* focus = QApplication::focusWidget())
            focus->window()->update();
    }

    // The focus widget and those whose focus it takes as their proxy.
    static QList<QWidget*> wearers()
    {
        QList<QWidget*> list;
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return list;
        list << focus;
        for (QWidget* up = focus->parentWidget(); up; up = up->parentWidget()) {
            QWidget* proxy = up->focusProxy();
            while (proxy && proxy->focusProxy())
                proxy = proxy->focusProxy();
            if (proxy == focus)
                list << up;
            if (up->isWindow())
                break;
        }
        return list;
    }

    void mark()
    {
        const QList<QWidget*> now = m_inUse ? wearers() : QList<QWidget*>();
        for (const QPointer<QWidget>& w : std::as_const(m_marked))
            if (w && !now.contains(w.data()))
                setRing(w, false);
        m_marked.clear();
        for (QWidget* w : now) {
            setRing(w, true);
            m_marked << w;
        }
    }

    static void setRing(QWidget* w, bool on)
    {
        if (w->property(ringProperty).toBool() == on)
            return;
        w->setProperty(ringProperty, on ? QVariant(true) : QVariant());
        // Property selectors are read when a widget is polished.
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }

    bool m_inUse = true;
    QList<QPointer<QWidget>> m_marked;
};

KeyboardInUse* KeyboardInUse::s_instance = nullptr;

// Laid over a field's shape and shown while the field has the focus; clicks pass through.
// With an outset the ring lies that far outside the shape, in the nearest
// enclosing widget with room for it, and follows the shape as it moves.
class FocusRingOverlay final : public QWidget {
public:
    FocusRingOverlay(QWidget* field, QWidget* shape, double radius, int outset)
        : QWidget(shape)
        , m_shape(shape)
        , m_radius(radius)
        , m_outset(outset)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        follow(field->hasFocus());
        field->installEventFilter(this);
        shape->installEventFilter(this);
        // Laid in an enclosing widget, the ring goes with the shape.
        connect(shape, &QObject::destroyed, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            follow(event->type() == QEvent::FocusIn);
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            if (watched == m_shape || m_between.contains(watched))
                place();
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        Style::paintFocusRing(painter, QRectF(rect()), m_radius, Style::palette(dark));
    }

private:
    // Where the shape is laid out by now (so at each focus, not when built).
    QWidget* host() const
    {
        if (m_outset <= 0)
            return m_shape;
        QWidget* up = m_shape->parentWidget();
        while (up && !up->isWindow()) {
            const QRect at(m_shape->mapTo(up, QPoint(0, 0)), m_shape->size());
            if (up->rect().contains(at.adjusted(-m_outset, -m_outset, m_outset, m_outset)))
                break;
            up = up->parentWidget();
        }
        return up ? up : m_shape;
    }

    void follow(bool shown)
    {
        QWidget* at = shown && m_outset > 0 ? host() : parentWidget();
        if (at != parentWidget()) {
            for (const QPointer<QObject>& w : std::as_const(m_between))
                if (w)
                    w->removeEventFilter(this);
            m_between.clear();
            setParent(at);
            // What lies between moves the shape within the host.
            for (QWidget* up = m_shape->parentWidget(); up && up != at; up = up->parentWidget()) {
                up->installEventFilter(this);
                m_between.append(up);
            }
        }
        place();
        setVisible(shown);
        raise();
    }

    void place()
    {
        if (parentWidget() == m_shape) {
            setGeometry(m_shape->rect());
            return;
        }
        const QRect at(m_shape->mapTo(parentWidget(), QPoint(0, 0)), m_shape->size());
        setGeometry(at.adjusted(-m_outset, -m_outset, m_outset, m_outset));
    }

    QWidget* m_shape;
    double m_radius;
    int m_outset;
    QList<QPointer<QObject>> m_between;
};
} // namespace

void Style::ringFocusOf(QWidget* field, QWidget* shape, double cornerRadius, int outset)
{
    new FocusRingOverlay(field, shape, cornerRadius, outset);
}

QString Style::styleSheet(const Palette& p)
{
    QString css;
    css += QStringLiteral("QMainWindow, QDialog { background: %1; color: %2; }\n").arg(rgba(p.canvas), rgba(p.text));
    css += QStringLiteral("QWidget[merivaneRole=\"canvas\"] { background: %1; }\n").arg(rgba(p.canvas));
    css += QStringLiteral("QWidget[merivaneRole=\"sidebar\"] { background: %1; }\n").arg(rgba(p.sidebar));
    css += QStringLiteral("QFrame[merivaneRole=\"card\"] { background: %1; border: 1px solid %2; border-radius: 12px; }\n")
               .arg(rgba(p.surface), rgba(p.line));
    css += QStringLiteral("QLabel[merivaneRole=\"secondary\"] { color: %1; }\n").arg(rgba(p.secondaryText));
    css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: %1; border: 1px solid %2; border-radius: 8px; "
                          "padding: 4px 8px; color: %3; selection-background-color: %4; }\n")
               .arg(rgba(p.surface), rgba(p.line), rgba(p.text), rgba(p.blue));
    // Button looks. The keyboard focus draws a 2 px ring in the border; each look
    // keeps the same room for border and padding together in every state, so the
    // ring takes none from the title: a hairline's padding gives way to the ring,
    // a look without a hairline keeps a clear 2 px border.
    css += QStringLiteral("QPushButton[merivaneButton=\"capsule\"], QToolButton[merivaneButton=\"capsule\"] {"
                          " font-size: 12px; font-weight: 500; color: %1; padding: 1px 12px; min-height: 28px;"
                          " max-height: 28px; border-radius: 15px; background: %2; border: 1px solid %3; }\n")
               .arg(rgba(p.text), rgba(p.surface, 0.92), rgba(p.line));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsule\"]:pressed, QToolButton[merivaneButton=\"capsule\"]:pressed"
                          " { background: %1; }\n")
               .arg(rgba(p.surface, 0.55));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsuleProminent\"], QToolButton[merivaneButton=\"capsuleProminent\"] {"
                          " font-size: 12px; font-weight: 500; color: white; padding: 0px 10px; min-height: 26px;"
                          " max-height: 26px; border-radius: 15px; background: %1; border: 2px solid transparent; }\n")
               .arg(rgba(p.blue));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsuleProminent\"]:pressed,"
                          " QToolButton[merivaneButton=\"capsuleProminent\"]:pressed { background: %1; }\n")
               .arg(rgba(p.blue, 0.78));
    css += QStringLiteral("QPushButton[merivaneButton=\"circle\"], QToolButton[merivaneButton=\"circle\"] {"
                          " font-size: 11px; font-weight: 500; min-width: 27px; max-width: 27px; min-height: 27px;"
                          " max-height: 27px; padding: 1px; border-radius: 14px; background: %1; border: 1px solid %2; }\n")
               .arg(rgba(p.surface, 0.9), rgba(p.line));
    css += QStringLiteral("QPushButton[merivaneButton=\"circle\"]:pressed, QToolButton[merivaneButton=\"circle\"]:pressed"
                          " { background: %1; }\n")
               .arg(rgba(p.surface, 0.55));
    // Tab chips: clear until chosen, then a light wash of blue with blue text; the
    // bolder text of the chosen chip takes from its padding. The border is always
    // there, clear, so the focus ring only colours it and takes no room from the title.
    css += QStringLiteral("QPushButton[merivaneButton=\"tabChip\"], QToolButton[merivaneButton=\"tabChip\"] {"
                          " font-size: 12px; font-weight: 400; color: %1; padding: 0px 7px; min-height: 24px;"
                          " max-height: 24px; border-radius: 14px; background: transparent; border: 2px solid transparent; }\n")
               .arg(rgba(p.secondaryText));
    css += QStringLiteral("QPushButton[merivaneButton=\"tabChip\"]:checked, QToolButton[merivaneButton=\"tabChip\"]:checked"
                          " { color: %1; background: %2; font-weight: 600; padding: 0px 4px; }\n")
               .arg(rgba(blueText(p)), rgba(p.blue, 0.12));
    // Buttons of the standard dialogs take the capsule shape as well.
    css += QStringLiteral("QDialogButtonBox QPushButton, QMessageBox QPushButton {"
                          " font-size: 12px; font-weight: 500; color: %1; padding: 1px 14px; min-height: 26px;"
                          " border-radius: 14px; background: %2; border: 1px solid %3; }\n"
                          "QDialogButtonBox QPushButton:pressed, QMessageBox QPushButton:pressed { background: %4; }\n")
               .arg(rgba(p.text), rgba(p.surface, 0.92), rgba(p.line), rgba(p.surface, 0.55));
    // One disabled look for every button and drop-down, prominent or not: a grey
    // wash inside the hairline, the text faded.
    css += QStringLiteral("QPushButton[merivaneButton=\"capsule\"]:disabled, QToolButton[merivaneButton=\"capsule\"]:disabled,"
                          " QPushButton[merivaneButton=\"capsuleProminent\"]:disabled,"
                          " QToolButton[merivaneButton=\"capsuleProminent\"]:disabled,"
                          " QPushButton[merivaneButton=\"circle\"]:disabled, QToolButton[merivaneButton=\"circle\"]:disabled,"
                          " QDialogButtonBox QPushButton:disabled, QMessageBox QPushButton:disabled,"
                          " QComboBox[merivaneControl=\"dropDown\"]:disabled, QToolButton[merivaneControl=\"dropDown\"][popupMode=\"2\"]:disabled,"
                          " QDateEdit[merivaneControl=\"dateField\"]:disabled"
                          " { color: %1; background: %2; border: 1px solid %3; }\n")
               .arg(rgba(p.secondaryText, 0.6), rgba(p.secondaryText, 0.1), rgba(p.line));
    // The drop-down: a capsule like the buttons beside it, with a chevron.
    css += QStringLiteral("QComboBox[merivaneControl=\"dropDown\"] { font-size: 12px; font-weight: 500; color: %1;"
                          " background: %2; border: 1px solid %3; border-radius: 15px; min-height: 28px; max-height: 28px;"
                          " padding: 1px 6px 1px 12px; }\n"
                          "QComboBox[merivaneControl=\"dropDown\"]::drop-down { subcontrol-origin: border;"
                          " subcontrol-position: center right; right: 1px; width: 18px; border: none; background: transparent; }\n"
                          "QComboBox[merivaneControl=\"dropDown\"]::down-arrow { image: url(:/symbols/menu.chevron.svg);"
                          " width: 10px; height: 10px; }\n"
                          "QComboBox[merivaneControl=\"dropDown\"] QAbstractItemView { background: %4; color: %1;"
                          " border: 1px solid %3; padding: 4px; outline: none; selection-background-color: %5;"
                          " selection-color: white; }\n"
                          "QComboBox[merivaneControl=\"dropDown\"] QAbstractItemView::item { min-height: 24px; padding: 0px 8px;"
                          " border-radius: 6px; color: %1; }\n"
                          "QComboBox[merivaneControl=\"dropDown\"] QAbstractItemView::item:selected { background: %5; color: white; }\n")
               .arg(rgba(p.text), rgba(p.surface, 0.92), rgba(p.line), rgba(p.surface), rgba(p.blue));
    // The same capsule for a choice made through a menu, its chevron where the combo's is.
    // (Named with its popup mode: more specific than the rule of other menu buttons below.)
    css += QStringLiteral("QToolButton[merivaneControl=\"dropDown\"][popupMode=\"2\"] { font-size: 12px; font-weight: 500; color: %1; outline: none;"
                          " background: %2; border: 1px solid %3; border-radius: 15px; min-height: 28px; max-height: 28px;"
                          " padding: 1px 24px 1px 12px; }\n"
                          "QToolButton[merivaneControl=\"dropDown\"][popupMode=\"2\"]:pressed { background: %4; }\n"
                          "QToolButton[merivaneControl=\"dropDown\"][popupMode=\"2\"]::menu-indicator { image: url(:/symbols/menu.chevron.svg);"
                          " width: 10px; height: 10px; subcontrol-origin: border; subcontrol-position: center right;"
                          " right: 5px; }\n")
               .arg(rgba(p.text), rgba(p.surface, 0.92), rgba(p.line), rgba(p.surface, 0.55));
    // The date field: a text field's rounded box with the drop-down's chevron.
    css += QStringLiteral("QDateEdit[merivaneControl=\"dateField\"] { background: %1; border: 1px solid %2; border-radius: 8px;"
                          " padding: 4px 6px 4px 8px; color: %3; min-height: 20px; selection-background-color: %4; }\n"
                          "QDateEdit[merivaneControl=\"dateField\"]::drop-down { subcontrol-origin: padding;"
                          " subcontrol-position: center right; width: 18px; border: none; background: transparent; }\n"
                          "QDateEdit[merivaneControl=\"dateField\"]::down-arrow { image: url(:/symbols/menu.chevron.svg);"
                          " width: 10px; height: 10px; }\n")
               .arg(rgba(p.surface), rgba(p.line), rgba(p.text), rgba(p.blue));
    // Its calendar: the surface with a quiet navigation row, the chosen day in blue.
    css += QStringLiteral("QWidget[merivaneControl=\"calendarPopup\"] { background: %1; border: 1px solid %2; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] { background: %1; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] QWidget#qt_calendar_navigationbar {"
                          " background: %1; border-bottom: 1px solid %2; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] QToolButton { color: %3; background: transparent;"
                          " border: none; border-radius: 6px; padding: 3px 6px; font-weight: 600; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] QToolButton:hover { background: %4; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] QToolButton::menu-indicator { image: none; width: 0px; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] QSpinBox { background: %1; color: %3;"
                          " border: 1px solid %2; border-radius: 6px; selection-background-color: %5; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] QAbstractItemView { background: %1; color: %3;"
                          " outline: none; selection-background-color: %5; selection-color: white; }\n"
                          "QCalendarWidget[merivaneControl=\"calendar\"] QAbstractItemView:disabled { color: %6; }\n")
               .arg(rgba(p.surface), rgba(p.line), rgba(p.text), rgba(p.blue, 0.12), rgba(p.blue),
                    rgba(p.secondaryText, 0.6));
    // The heading of every dialog and sheet.
    css += QStringLiteral("QLabel[merivaneRole=\"sheetHeading\"] { color: %1; }\n").arg(rgba(p.text));
    // The keyboard focus: a ring in the button's own rounded shape instead of a dotted box.
    const QString ring = rgba(focusRingColor(p));
    css += QStringLiteral("QPushButton[merivaneButton], QToolButton[merivaneButton], QDialogButtonBox QPushButton,"
                          " QMessageBox QPushButton { outline: none; }\n");
    css += QStringLiteral("QPushButton[merivaneButton]%R, QToolButton[merivaneButton]%R,"
                          " QDialogButtonBox QPushButton%R, QMessageBox QPushButton%R { border: 2px solid %1; }\n")
               .arg(ring);
    css += QStringLiteral("QPushButton[merivaneButton=\"capsule\"]%R, QToolButton[merivaneButton=\"capsule\"]%R"
                          " { padding: 0px 11px; }\n"
                          "QDialogButtonBox QPushButton%R, QMessageBox QPushButton%R { padding: 0px 13px; }\n"
                          "QPushButton[merivaneButton=\"capsuleProminent\"]%R,"
                          " QToolButton[merivaneButton=\"capsuleProminent\"]%R { border: 2px solid transparent; }\n"
                          "QPushButton[merivaneButton=\"circle\"]%R, QToolButton[merivaneButton=\"circle\"]%R"
                          " { padding: 0px; }\n");
    // Plain icon and text buttons: a clear border the ring colours, and a light
    // wash under the pointer instead of a raised panel.
    css += QStringLiteral("QToolButton[autoRaise=\"true\"] { outline: none; border: 2px solid transparent;"
                          " border-radius: 6px; background: transparent; }\n"
                          "QToolButton[autoRaise=\"true\"]:hover { background: %2; }\n"
                          "QToolButton[autoRaise=\"true\"]:pressed { background: %3; }\n"
                          "QToolButton[autoRaise=\"true\"]%R { border: 2px solid %1; }\n")
               .arg(ring, rgba(p.secondaryText, 0.12), rgba(p.secondaryText, 0.22));
    // Text fields take the same 2 px ring in their own rounded shape; the padding
    // gives way to the wider border so the text stays put.
    css += QStringLiteral("QLineEdit%R, QPlainTextEdit%R, QTextEdit%R { border: 2px solid %1; padding: 3px 7px; }\n")
               .arg(ring);
    css += QStringLiteral("QComboBox[merivaneControl=\"dropDown\"]%R { border: 2px solid %1; padding: 0px 5px 0px 11px; }\n"
                          "QToolButton[merivaneControl=\"dropDown\"]%R { border: 2px solid %1; padding: 0px 23px 0px 11px; }\n"
                          "QDateEdit[merivaneControl=\"dateField\"]%R { border: 2px solid %1; padding: 3px 5px 3px 7px; }\n")
               .arg(ring);
    // A search field's text lies bare in the box the kit draws around it.
    css += QStringLiteral("QLineEdit[merivaneControl=\"searchField\"], QLineEdit[merivaneControl=\"searchField\"]%R {"
                          " background: transparent; border: none; padding: 0px; }\n");
    // Buttons that open a menu: a small chevron centred beside the text, not a
    // triangle hanging in the bottom corner.
    css += QStringLiteral("QToolButton[popupMode=\"2\"] { padding-right: 15px; }\n"
                          "QToolButton[popupMode=\"2\"]::menu-indicator { image: url(:/symbols/menu.chevron.svg);"
                          " width: 10px; height: 10px; subcontrol-origin: padding; subcontrol-position: center right;"
                          " right: 3px; }\n");
    // Check boxes: a box that shows on both canvases, filled blue when ticked.
    css += QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border-radius: 4px; border: 1.5px solid %1;"
                          " background: %2; }\n"
                          "QCheckBox::indicator:checked { background: %3; border-color: %3; image: url(:/symbols/checkbox.tick.svg); }\n"
                          "QCheckBox::indicator:disabled { border-color: %4; }\n"
                          "QCheckBox:focus { outline: none; }\n"
                          "QCheckBox%P::indicator:focus { border: 2px solid %5; }\n"
                          // A ticked box is filled with the ring's own blue on the light canvas: its ring is the navy.
                          "QCheckBox%P::indicator:checked:focus { border: 2px solid %6; }\n")
               .arg(rgba(p.secondaryText, 0.85), rgba(p.surface), rgba(p.blue), rgba(p.secondaryText, 0.4), ring,
                    p.dark ? ring : rgba(p.navy));
    // %R above: the ring shows only while the keyboard is in use (%P: the
    // property alone, for a sub-control's own state).
    css.replace(QStringLiteral("%R"), QLatin1String(ringState));
    css.replace(QStringLiteral("%P"), QStringLiteral("[%1=\"true\"]").arg(QLatin1String(ringProperty)));
    return css;
}

void Style::setButtonLook(QWidget* button, ButtonLook look)
{
    static const char* names[] = {"capsule", "capsuleProminent", "circle", "tabChip"};
    button->setProperty("merivaneButton", QString::fromLatin1(names[int(look)]));
    button->style()->unpolish(button);
    button->style()->polish(button);
    // A ring in the fill's own blue would not show: it lies just outside the fill.
    if (look == ButtonLook::capsuleProminent && !button->property("merivaneOuterRing").toBool()) {
        button->setProperty("merivaneOuterRing", true);
        ringFocusOf(button, button, 15 + filledRingOutset, filledRingOutset);
    }
}

void Style::apply(QApplication& app, bool dark)
{
    const Palette p = palette(dark);
    // The style sheet names a bundled drawing (the check box tick): register them first.
    Icons::hasBundled(QStringLiteral("checkbox.tick"));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    QPalette qp;
    qp.setColor(QPalette::Window, p.canvas);
    qp.setColor(QPalette::WindowText, p.text);
    qp.setColor(QPalette::Base, p.surface);
    qp.setColor(QPalette::AlternateBase, p.sidebar);
    qp.setColor(QPalette::Text, p.text);
    qp.setColor(QPalette::Button, p.surface);
    qp.setColor(QPalette::ButtonText, p.text);
    qp.setColor(QPalette::Highlight, p.blue);
    qp.setColor(QPalette::HighlightedText, Qt::white);
    qp.setColor(QPalette::ToolTipBase, p.surface);
    qp.setColor(QPalette::ToolTipText, p.text);
    qp.setColor(QPalette::PlaceholderText, p.secondaryText);
    qp.setColor(QPalette::Link, p.blue);
    qp.setColor(QPalette::Mid, p.line);
    app.setPalette(qp);
    app.setStyleSheet(styleSheet(p));
    ButtonKeys::install(app);
    TabOrder::install(app);
    // After the buttons' keys, so that it sees every key first.
    if (!KeyboardInUse::s_instance)
        new KeyboardInUse(app);
}

bool Style::keyboardInUse()
{
    return !KeyboardInUse::s_instance || KeyboardInUse::s_instance->inUse();
}

ThemeController::ThemeController(QApplication& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
{
    // The bus refuses a slot whose parameter type is not yet known by name: without
    // this the subscription fails and the desktop's changes are never heard.
    qRegisterMetaType<QDBusVariant>();
    QDBusConnection::sessionBus().connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"),
                                          this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    readDesktopPreference();
    update();
}

void ThemeController::setTheme(AppSettings::Theme theme)
{
    m_theme = theme;
    update();
}

void ThemeController::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    m_desktopPrefersDark = prefersDark(value.variant());
    // Newer than any answer to the question still under way.
    m_desktopHeard = true;
    update();
    settle();
}

void ThemeController::readDesktopPreference()
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    // Asked without waiting: a portal that does not answer must not hold the start.
    // Until it answers the appearance is the light one, as with no portal at all.
    auto* asking = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(asking, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        if (m_desktopHeard)
            return;
        const QDBusMessage reply = answered->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            m_desktopHeard = true;
            if (!reply.arguments().isEmpty())
                m_desktopPrefersDark = prefersDark(reply.arguments().constFirst());
            // Applied before it is told: a window waiting for it shows in it.
            update();
        } else {
            const QDBusError::ErrorType error = QDBusError(reply).type();
            // A portal that took the question but has not answered it (hung): asked
            // again, so that its answer still applies when it comes.
            if (error == QDBusError::NoReply || error == QDBusError::Timeout)
                QTimer::singleShot(0, this, &ThemeController::readDesktopPreference);
        }
        settle();
    });
}

void ThemeController::settle()
{
    if (m_desktopSettled)
        return;
    m_desktopSettled = true;
    emit desktopPreferenceSettled();
}

void ThemeController::update()
{
    bool dark = m_desktopPrefersDark;
    if (m_theme == AppSettings::Theme::light)
        dark = false;
    else if (m_theme == AppSettings::Theme::dark)
        dark = true;
    if (m_applied && dark == m_dark)
        return;
    m_dark = dark;
    m_applied = true;
    Style::apply(m_app, dark);
    emit appearanceChanged(dark);
}
