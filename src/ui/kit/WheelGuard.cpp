/*
 * Sends the wheel of an unfocused control to the nearest scroll area above it, by an event filter
 * that is a child of the control and so dies with it.
 */
#include "WheelGuard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

class Guard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus())
            return false;
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                QCoreApplication::sendEvent(area->viewport(), event);
                break;
            }
        }
        // Consumed even when no scroll area was found, so the unfocused control keeps its value.
        return true;
    }
};

} // namespace

void WheelGuard::install(QWidget* control)
{
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new Guard(control));
}
