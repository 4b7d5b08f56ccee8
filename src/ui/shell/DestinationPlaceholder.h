#pragma once
// A plain stand-in for a destination's view until that view exists: the
// destination's title on the canvas.
#include <QWidget>

class DestinationPlaceholder : public QWidget {
    Q_OBJECT
public:
    DestinationPlaceholder(const QString& title, QWidget* parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};
