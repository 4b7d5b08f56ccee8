#pragma once
// The card look of panels (template detail, settings groups, ...): 15 px of
// surface around the content, corners of radius 11 and a 0.75 px hairline.
#include <QFrame>

class QVBoxLayout;

class MerivaneCard : public QFrame {
    Q_OBJECT
public:
    explicit MerivaneCard(QWidget* parent = nullptr);
    // The layout the card's content goes in (15 px margins already set).
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};

// Wraps `content` in a card.
MerivaneCard* merivaneCard(QWidget* content, QWidget* parent = nullptr);
