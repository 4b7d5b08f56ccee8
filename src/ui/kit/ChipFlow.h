#pragma once
// Chips in rows: as many as fit on a line and the rest on the next, so that in a
// narrow window no chip is cut at the edge or hidden in a strip that scrolls
// without a hint. Each chip keeps the width of its size hint.
#include <QWidget>

#include <vector>

class ChipFlow final : public QWidget {
public:
    struct Spacing {
        // Between two chips of a row.
        int between = 7;
        // Between two rows.
        int rows = 7;
        // Above the first row and under the last.
        int margin = 0;
    };

    explicit ChipFlow(Spacing spacing, QWidget* parent = nullptr);

    void addChip(QWidget* chip);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override;
    // One row high and the widest chip wide: the rows a width needs come from
    // heightForWidth. A minimum of every chip on a row of its own would let a page
    // scroll that much further than its content at any width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int arrange(int width, bool place) const;

    Spacing m_spacing;
    std::vector<QWidget*> m_chips;
};
