#pragma once
// The small pieces of the sales tab: its text styles, tinted symbols, rounded
// fills and dividers, and the three shared lists (signal cards with their
// quotes, bare quotes, bulleted texts). The lists take plain values; the two
// that show quotes seek the meeting audio player when a quote's time is tapped.
#include "records/SalesIntelligence.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class MeetingPlayback;
class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace SalesLook {

// How strongly a text or symbol stands out; the colours follow the appearance.
enum class Tone { primary, secondary, tertiary };
QColor color(Tone tone);

// The text styles of the tab, in pixels.
QFont title2();
QFont title3();
QFont headline();
QFont body(QFont::Weight weight = QFont::Normal);
QFont callout(QFont::Weight weight = QFont::Normal);
QFont caption(QFont::Weight weight = QFont::Normal);
QFont caption2();
// The caption with digits of equal width, for times.
QFont captionDigits();

// A label that only ever shows plain text, wrapped unless `wrap` is false.
QLabel* text(const QString& value, const QFont& font, QWidget* parent, Tone tone = Tone::primary, bool wrap = true);
// The same in a fixed colour (momentum, criterion status).
QLabel* coloredText(const QString& value, const QFont& font, const QColor& color, QWidget* parent);

// A vertical or horizontal box without margins.
QVBoxLayout* column(QWidget* owner, int spacing);

} // namespace SalesLook

// A symbol drawn in a colour resolved at paint time, so it follows the appearance.
class SalesSymbol : public QWidget {
    Q_OBJECT
public:
    SalesSymbol(const QString& symbol, int size, std::function<QColor()> color, QWidget* parent = nullptr);
    SalesSymbol(const QString& symbol, int size, SalesLook::Tone tone, QWidget* parent = nullptr);
    SalesSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    QColor currentColor() const { return m_color(); }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_size;
    std::function<QColor()> m_color;
};

// A symbol and a text side by side (the "label" of the design).
QWidget* salesSymbolLabel(const QString& symbol, const QString& value, const QFont& font, SalesLook::Tone tone,
                          QWidget* parent, bool wrap = false);

// A panel filled with a colour at an opacity (resolved at paint time) in a
// rounded rectangle; its content goes in contentLayout(), inset by `padding`.
class SalesFill : public QFrame {
    Q_OBJECT
public:
    SalesFill(std::function<QColor()> fill, double opacity, int radius, int padding, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return m_layout; }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> m_fill;
    double m_opacity;
    int m_radius;
    QVBoxLayout* m_layout;
};

// A hairline across the width, `indent` px in from the leading edge.
class SalesDivider : public QWidget {
    Q_OBJECT
public:
    explicit SalesDivider(QWidget* parent = nullptr, int indent = 0);
    QSize sizeHint() const override { return QSize(10, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_indent;
};

// The quotes of a finding, one row each: a quote symbol, the quote and, when it
// has one, its time, which seeks the player (and does nothing else).
class SalesEvidenceList : public QWidget {
    Q_OBJECT
public:
    SalesEvidenceList(const std::vector<SalesEvidence>& evidence, MeetingPlayback& player, QWidget* parent = nullptr,
                      int spacing = 5);
    // Adds the rows of `evidence` to `layout` directly (the caller's stack).
    static void addRows(QBoxLayout* layout, const std::vector<SalesEvidence>& evidence, MeetingPlayback& player,
                        QWidget* parent);
    static QWidget* row(const SalesEvidence& evidence, MeetingPlayback& player, QWidget* parent);
};

// A titled group of findings, each as a card with its quotes; nothing at all
// (the widget stays hidden) when there are none.
class SalesSignalSection : public QWidget {
    Q_OBJECT
public:
    SalesSignalSection(const QString& title, const std::vector<SalesSignal>& signalList, MeetingPlayback& player,
                       QWidget* parent = nullptr);
    bool isEmpty() const { return m_empty; }

private:
    bool m_empty;
};

// A titled bulleted list; the title shows even without items.
class SalesTextList : public QWidget {
    Q_OBJECT
public:
    SalesTextList(const QString& title, const QStringList& items, QWidget* parent = nullptr);
};
