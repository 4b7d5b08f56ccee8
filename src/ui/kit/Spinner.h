#pragma once
// The one indeterminate spinner of the views: eight spokes in the secondary text
// colour, the brightest going round. It turns only while shown, so a hidden one
// costs no timer.
#include <QTimer>
#include <QWidget>

class Spinner final : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 16;
    explicit Spinner(QWidget* parent = nullptr);
    bool isTurning() const { return m_timer.isActive(); }
    int step() const { return m_step; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
