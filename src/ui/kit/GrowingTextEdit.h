#pragma once

#include <QFont>
#include <QPlainTextEdit>

#include <optional>

// A plain-text field that grows with its lines from `minLines` to `maxLines`.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    enum class ReturnKey {
        breaksLine,
        submits,           // never a line break
        submitsShiftBreaks // Shift+Return breaks the line
    };
    struct Options {
        int minLines = 1;
        int maxLines = 1;
        ReturnKey returnKey = ReturnKey::breaksLine;
        QString placeholder{};
        std::optional<QFont> font{};
        // No frame and no background of its own, for a field drawn on a card.
        bool plain = false;
        // Beyond maxLines it scrolls; the bar may show only once it is maxLines tall.
        bool barOnlyAtMaximum = false;
        int documentMargin = -1; // -1: the document's own
        int extraHeight = 2;     // below the lines and margins
        // Widths of the size hints; 0: the plain field's own.
        int hintWidth = 0;
        int minimumHintWidth = 0;
    };

    explicit GrowingTextEdit(const Options& options, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The lines it shows now, between minLines and maxLines.
    int visibleLines() const;

signals:
    void submitted();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int fittedHeight() const;
    void fitHeight();

    Options m_options;
};
