/*
 * An application-wide event filter turns Return or Enter on a focused button into a click. The
 * button first gets a private copy of the key; if it accepts that, the original is consumed.
 * Otherwise the original travels on when the dialog has another usable default button, and if not,
 * the filter clicks the button.
 */
#include "ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

namespace {

bool isReturn(const QKeyEvent* key)
{
    // Keypad Enter carries KeypadModifier, so that one is masked out; Shift+Return or Ctrl+Return
    // doesn't count.
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The dialog's own default button, when it has one to take Return.
bool dialogHasDefault(const QWidget* button)
{
    const auto* dialog = qobject_cast<const QDialog*>(button->window());
    if (!dialog)
        return false;
    for (const QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b != button && b->isDefault() && b->isVisible() && b->isEnabled())
            return true;
    return false;
}

class ReturnPressesButtons final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || m_asking)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !isReturn(key) || !button->hasFocus() || !button->isEnabled()
            || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            return false;
        // The button's own keys first, without the propagation to its parents a
        // sent event would get: only what the button itself does counts here.
        QKeyEvent own(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        m_asking = true;
        // Called through QObject, where event() is public; QWidget makes it protected. A key event
        // starts out accepted, so it counts as unhandled only if the button ignores it.
        static_cast<QObject*>(button)->event(&own);
        m_asking = false;
        if (own.isAccepted())
            return true;
        if (dialogHasDefault(button))
            return false;
        // A held key clicks once: its repeats are swallowed without another click.
        if (!key->isAutoRepeat())
            button->animateClick();
        return true;
    }

private:
    bool m_asking = false;
};

} // namespace

void ButtonKeys::install(QApplication& app)
{
    const QString name = QStringLiteral("merivaneReturnPressesButtons");
    // The named child of the application marks the filter as installed.
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new ReturnPressesButtons(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}
