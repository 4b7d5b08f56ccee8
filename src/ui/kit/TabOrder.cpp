#include "TabOrder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QChildEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// Whether `layout`, or a layout inside it, holds `widget`.
bool laysOut(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (const QLayout* inner = item->layout(); inner && laysOut(inner, widget))
            return true;
    }
    return false;
}

// The widgets of `layout` in the order it shows them.
void laidOut(const QLayout* layout, QList<QWidget*>& out)
{
    struct Placed {
        int row;
        int column;
        QLayoutItem* item;
    };
    QList<Placed> items;
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    const bool reversed = box
        && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop);
    for (int i = 0; i < layout->count(); ++i) {
        Placed p{i, 0, layout->itemAt(i)};
        if (const auto* grid = qobject_cast<const QGridLayout*>(layout)) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(i, &p.row, &p.column, &rowSpan, &columnSpan);
        } else if (const auto* form = qobject_cast<const QFormLayout*>(layout)) {
            QFormLayout::ItemRole role;
            form->getItemPosition(i, &p.row, &role);
            p.column = int(role);
        } else if (reversed) {
            p.row = -i;
        }
        items << p;
    }
    std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    for (const Placed& p : std::as_const(items)) {
        if (QWidget* w = p.item->widget())
            out << w;
        else if (const QLayout* inner = p.item->layout())
            laidOut(inner, out);
    }
}

// The child widgets of `parent` in the order shown: those of its layout or
// splitter, then the others (placed by hand) as they were made.
QList<QWidget*> shownChildren(const QWidget* parent)
{
    QList<QWidget*> ordered;
    if (const QLayout* layout = parent->layout())
        laidOut(layout, ordered);
    if (const auto* split = qobject_cast<const QSplitter*>(parent))
        for (int i = 0; i < split->count(); ++i)
            ordered << split->widget(i);
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !ordered.contains(w))
            ordered << w;
    }
    ordered.removeIf([parent](const QWidget* w) { return w->parentWidget() != parent || w->isWindow(); });
    return ordered;
}

// What can hold the focus: Tab goes on from a control reached otherwise too
// (a click, the arrows among chips), so those keep their place as well.
bool isStop(const QWidget* w) { return w->focusPolicy() != Qt::NoFocus && !w->focusProxy(); }

void stopsIn(QWidget* root, QList<QWidget*>& out)
{
    if (isStop(root))
        out << root;
    for (QWidget* child : shownChildren(root))
        stopsIn(child, out);
}

// The block whose controls `w` is laid out among: up through the layouts (and
// splitters, and scroll areas from their page) that hold it, to a widget placed
// by hand or a window.
QWidget* blockOf(QWidget* w)
{
    QWidget* block = w;
    while (!block->isWindow()) {
        QWidget* parent = block->parentWidget();
        // A scroll area's page stands where the area is laid out.
        if (auto* area = parent ? qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
            area && area->viewport() == parent) {
            block = area;
            continue;
        }
        const auto* split = qobject_cast<const QSplitter*>(parent);
        const bool placed = (parent && parent->layout() && laysOut(parent->layout(), block))
            || (split && split->indexOf(block) >= 0);
        if (!placed)
            break;
        block = parent;
    }
    return block;
}

class LateControlsInPlace final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType() && watched->isWidgetType()) {
                // Only once the window shows: a window's first build is in order.
                const QWidget* window = static_cast<QWidget*>(watched)->window();
                if (window->isVisible())
                    arrived(static_cast<QWidget*>(child));
            }
        } else if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
                   && !m_arrived.isEmpty()) {
            place();
        }
        return false;
    }

private:
    void arrived(QWidget* w)
    {
        m_arrived << QPointer<QWidget>(w);
        if (m_arrived.size() == 1)
            QMetaObject::invokeMethod(this, &LateControlsInPlace::place, Qt::QueuedConnection);
    }

    void place()
    {
        const QList<QPointer<QWidget>> arrived = std::exchange(m_arrived, {});
        QList<QWidget*> blocks;
        for (const QPointer<QWidget>& w : arrived) {
            if (!w || w->isWindow() || !w->parentWidget())
                continue;
            QWidget* block = blockOf(w);
            if (!blocks.contains(block))
                blocks << block;
        }
        // An outer block takes the inner ones in its order.
        blocks.removeIf([&blocks](QWidget* b) {
            return std::any_of(blocks.cbegin(), blocks.cend(), [b](QWidget* o) { return o != b && o->isAncestorOf(b); });
        });
        QSet<const QWidget*> late;
        for (const QPointer<QWidget>& w : arrived)
            if (w)
                late.insert(w.data());
        for (QWidget* block : std::as_const(blocks))
            order(block, late);
    }

    // The block's controls in the order shown, after the control that Tab reached
    // before the block's first control already in place (the controls made before
    // the block gained new ones), or, when all are new, before the block itself.
    static void order(QWidget* block, const QSet<const QWidget*>& late)
    {
        QList<QWidget*> stops;
        stopsIn(block, stops);
        if (stops.isEmpty())
            return;
        auto isLate = [&late, block](const QWidget* w) {
            for (; w; w = w->parentWidget()) {
                if (late.contains(w))
                    return true;
                if (w == block)
                    break;
            }
            return false;
        };
        const auto placed = std::find_if(stops.cbegin(), stops.cend(), [&isLate](const QWidget* w) { return !isLate(w); });
        QWidget* from = placed != stops.cend() ? *placed : block;
        QWidget* previous = nullptr;
        for (QWidget* w = from->previousInFocusChain(); w && w != from; w = w->previousInFocusChain()) {
            if (w->isWindow())
                break;
            if (w != block && !block->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus) {
                previous = w;
                break;
            }
        }
        if (!previous)
            previous = stops.takeFirst();
        for (QWidget* stop : std::as_const(stops)) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }

    QList<QPointer<QWidget>> m_arrived;
};

} // namespace

void TabOrder::install(QApplication& app)
{
    const QString name = QStringLiteral("merivaneLateControlsInPlace");
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new LateControlsInPlace(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}
