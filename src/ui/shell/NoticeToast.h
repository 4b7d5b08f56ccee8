#pragma once
// The capsule at the foot of a window (the library window's content column, the
// settings) that shows the model's notice until the user closes it or the next notice
// replaces its text. It has no timer. The whole text shows, in lines of even length.
#include <QRect>
#include <QWidget>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;
class QVariantAnimation;

class NoticeToast : public QWidget {
    Q_OBJECT
public:
    static constexpr int bottomInset = 18;
    static constexpr int shadowMargin = 16;
    static constexpr int maximumTextWidth = 520;
    // The share of its window's height past which a very long text is cut (with "…";
    // all of it stays in the tip and for screen readers).
    static constexpr double maximumHeightShare = 0.4;

    // The symbol before the text: a check for something done, a triangle for a
    // warning, a cross for a failure.
    enum class Symbol { check, warning, error };

    explicit NoticeToast(QWidget* parent);

    // The full text, as given.
    QString text() const { return m_text; }
    // What the label shows: the text in lines as wide as the window allows, of even length.
    QString shownText() const;
    // `text` in lines at most `width` wide, as even in length as that number of lines
    // allows (no word alone on a line the others leave short); past `maxLines` the
    // last line ends with "…".
    static QStringList evenLines(const QString& text, const QFont& font, int width, int maxLines);
    bool isPresented() const { return m_presented; }
    QToolButton* closeButton() const { return m_close; }
    Symbol symbol() const { return m_symbol; }

    // The toast centres on its window less this much at the left (a column of
    // sections it would otherwise cover).
    void setLeftInset(int inset) { m_leftInset = inset; }

    // Enters from the bottom edge, or changes the text of the toast already shown.
    void present(const QString& text, Symbol symbol = Symbol::check);
    // Leaves towards the bottom edge.
    void retract();
    // Follows the parent's size.
    void reposition();
    // How much of the parent's foot the presented toast takes, its inset included;
    // 0 while no notice is presented. The window keeps other controls out of it.
    int footprint() const;

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lays the text out for the parent's present size.
    void layoutText();
    QRect targetGeometry() const;
    QRect offscreenGeometry(const QRect& target) const;
    void animate(const QRect& to, double toOpacity);
    void restyle();

    QString m_text;
    int m_laidOutFor = -1; // the parent's width the lines were made for
    int m_leftInset = 0;
    Symbol m_symbol = Symbol::check;
    bool m_presented = false;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QToolButton* m_close = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QVariantAnimation* m_motion = nullptr;
    QRect m_fromRect;
    QRect m_toRect;
    double m_fromOpacity = 0;
    double m_toOpacity = 0;
    std::optional<bool> m_styledDark;
};
