#pragma once
// The floating capsule "Pregunta a tus reuniones" at the foot of the detail
// column; clicking anywhere on it shows the chat.
#include <QAbstractButton>

class AppModel;

class FloatingAskBar : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int maximumBarWidth = 620;
    static constexpr int barHeight = 49;
    // Room around the capsule for its shadow.
    static constexpr int shadowMargin = 16;

    explicit FloatingAskBar(AppModel& model, QWidget* parent = nullptr);

    // Places the capsule, centred and at most 620 wide, in `area` (parent coordinates).
    void placeCapsule(const QRect& area);
    QRect capsuleRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
};
