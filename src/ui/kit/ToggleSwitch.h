#pragma once
// An on/off switch: a small capsule track with a round knob, blue when on. It is
// a check box to its callers (checked, toggled, click), drawn as a switch.
#include <QCheckBox>

class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF trackRect() const;
};
