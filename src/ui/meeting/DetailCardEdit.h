#pragma once
// The one look of the detail tabs' multi-line editors (summary, notes, follow-up):
// a plain-text editor inset 12 px, filled with the secondary text colour at 5.5%,
// in a rounded rectangle (radius 11) outlined with the line colour at 45%.
#include <QPlainTextEdit>

class DetailCardEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DetailCardEdit(int minimumHeight, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
};
