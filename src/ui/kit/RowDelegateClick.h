#pragma once
// The click a row delegate answers in `editorEvent`: the release of the left button
// (a press still selects the row as usual).
#include <QEvent>
#include <QMouseEvent>
#include <QPoint>

#include <optional>

// Where the left button was released over the view, else none.
inline std::optional<QPoint> leftReleasePosition(const QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return std::nullopt;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return std::nullopt;
    return mouse->position().toPoint();
}
