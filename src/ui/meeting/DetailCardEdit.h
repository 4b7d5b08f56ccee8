#pragma once
// The one look of the detail tabs' multi-line editors (summary, notes, follow-up):
// a plain-text editor inset 12 px, filled with the secondary text colour at 5.5%,
// in a rounded rectangle (radius 11) outlined with the line colour at 45%.
#include <QPlainTextEdit>

class DetailCardEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DetailCardEdit(int minimumHeight, QWidget* parent = nullptr);

    // Asks for no more than its least height: a card that takes the room its page
    // has left (by its stretch) then never makes the page scroll for its own sake.
    // A scroll area sizes a page that wraps text by the page's size hint, not its
    // minimum.
    void setHintAtLeast(bool atLeast) { m_hintAtLeast = atLeast; updateGeometry(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    bool m_hintAtLeast = false;
};
