#pragma once
// Pieces shared by the two guide libraries (note templates and sales playbooks)
// and their editors: the text roles, tinted rounded boxes and symbol tiles, the
// list pane with its rows and the empty detail.
#include "kit/GrowingTextEdit.h"
#include "kit/SheetFrame.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QStyledItemDelegate>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QDialog;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace GuideLook {

// The text roles of these screens, in the design's points (one point, one pixel).
QFont title2();   // 17, semibold
QFont title3();   // 15
QFont headline(); // 13, semibold
QFont callout();  // 12
QFont caption();  // 10
QFont caption2(); // 10
QFont body();     // 13
QFont serif(qreal size);

// A label of plain text in one of the roles; `secondary` uses the secondary text colour.
QLabel* label(const QString& text, const QFont& font, bool secondary = false, QWidget* parent = nullptr);
// A thin horizontal hairline, indented from the leading edge.
QWidget* divider(QWidget* parent = nullptr, int indent = 0);
// A push button that Return never presses.
void neverDefault(QPushButton* button);

// Symbols that follow the appearance: drawn in the text or the secondary text
// colour of the palette in effect, drawn again whenever the appearance changes.
enum class SymbolColor { text, secondary, green };
void setSymbol(QAbstractButton* button, const QString& symbol, SymbolColor color);
void setSymbol(QLabel* label, const QString& symbol, int size, SymbolColor color);

// A caption at medium weight over an input.
QWidget* labeled(const QString& title, QWidget* input, QWidget* parent);

} // namespace GuideLook

// The frame both guide editors share: the kit's sheet form with a scrolling body.
// `openGuideEditor` lays out the title and its caption over a scrolling form that starts with the symbol and name fields; the
// editor adds its own fields to `form`, then `closeGuideEditor` ends the form and
// adds the footer (its note, "Cancelar" and "Guardar"). Two steps, so that the
// footer's buttons come last in the keyboard order.
struct GuideEditorForm {
    std::shared_ptr<Kit::SheetFrame> frame;
    QScrollArea* scroll = nullptr;
    QWidget* formWidget = nullptr;
    QVBoxLayout* form = nullptr;
    QLineEdit* symbol = nullptr;
    QLineEdit* name = nullptr;
};
struct GuideEditorTexts {
    QString title, caption;
    QString symbol, symbolPlaceholder;
    QString name, namePlaceholder;
};
GuideEditorForm openGuideEditor(QDialog* dialog, const GuideEditorTexts& texts);
struct GuideEditorButtons {
    QPushButton* cancel = nullptr;
    QPushButton* save = nullptr;
};
GuideEditorButtons closeGuideEditor(QDialog* dialog, const GuideEditorForm& editor, const QString& footerNote);

// A rounded rectangle filled with the secondary text colour or the brand blue at
// an opacity, painted from the palette in effect at each repaint; content goes in
// its layout.
class TintedBox : public QFrame {
    Q_OBJECT
public:
    enum class Tint { secondary, blue };
    // A radius of -1 gives a circle.
    TintedBox(Tint tint, qreal opacity, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint m_tint;
    qreal m_opacity;
    qreal m_radius;
};

// A symbol (any short text, usually one emoji) centred in a square tile.
class SymbolTile : public TintedBox {
    Q_OBJECT
public:
    SymbolTile(const QString& symbol, int side, qreal fontSize, Tint tint, qreal opacity, qreal radius,
               QWidget* parent = nullptr);
    QString symbol() const;
    QLabel* textLabel() const { return m_label; }

private:
    QLabel* m_label;
};

// The rows of a guide list: symbol, name and the built-in/custom badge.
class GuideListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IDRole = Qt::UserRole + 1, SymbolRole, BadgeRole };
    struct Row {
        QUuid id;
        QString symbol;
        QString name;
        QString badge;
    };

    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return m_rows; }
    int rowOf(const QUuid& id) const; // -1 when absent

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> m_rows;
};

class GuideRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list column of a library: a header with the serif title and a "plus"
// button, a hairline, and the list with single selection.
class GuideListPane : public QWidget {
    Q_OBJECT
public:
    GuideListPane(const QString& title, QWidget* parent = nullptr);
    QListView* listView() const { return m_list; }
    GuideListModel* listModel() const { return m_rows; }
    QToolButton* addButton() const { return m_add; }

    // Shows `rows` and selects `selected` (nothing when absent or not listed), without
    // reporting that selection as the user's.
    void setRows(std::vector<GuideListModel::Row> rows, const std::optional<QUuid>& selected);
    void select(const std::optional<QUuid>& selected);

signals:
    // A row chosen by the user.
    void rowChosen(const QUuid& id);

protected:
    // The hairline along the right edge, between the list and the detail.
    void paintEvent(QPaintEvent* event) override;

private:
    QListView* m_list;
    GuideListModel* m_rows;
    QToolButton* m_add;
    bool m_selecting = false;
};

// The detail side without a record: a symbol over a title, centred.
class GuideEmptyState : public QWidget {
    Q_OBJECT
public:
    GuideEmptyState(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    QString title() const;

private:
    QLabel* m_icon;
    QLabel* m_title;
};

// The scrolling detail of one record: a column at most 720 wide, centred, padded
// 26 at the sides and 90 below; the top leaves room for the window's top bar.
class GuideDetailScroll : public QWidget {
    Q_OBJECT
public:
    explicit GuideDetailScroll(QWidget* parent = nullptr);
    // The column's layout.
    QVBoxLayout* column() const { return m_column; }
    class QScrollArea* scrollArea() const { return m_scroll; }
    // The width the column's content has between its margins.
    int columnWidth() const;

signals:
    // The view's width changed (the window, or the scroll bar coming or going).
    void columnWidthChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeColumn();
    class QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
};

// The frame both libraries share: the list pane beside a stack that shows either
// the empty state or the detail of the shown item.
struct GuideLibraryFrame {
    GuideLibraryFrame(QWidget* owner, const QString& title, const QString& emptyTitle, const QString& emptySymbol);
    bool isShowingEmptyState() const;
    // Shows `next` (none: the empty state) where `current` was; `current` goes.
    // The same item shown again keeps its scroll position.
    void replaceDetail(QWidget* current, QWidget* next, bool sameItem);

    QSplitter* split;
    GuideListPane* list;
    QStackedWidget* side;
    GuideEmptyState* empty;
    QWidget* detailHost;
};

// The item a library shows: the selected one, or the first when nothing is
// selected; none for an identifier no longer listed.
template <typename T>
std::optional<T> guideShownItem(const std::vector<T>& items, const std::optional<QUuid>& selected)
{
    std::optional<QUuid> target = selected;
    if (!target && !items.empty())
        target = items.front().id;
    if (target)
        for (const T& item : items)
            if (item.id == *target)
                return item;
    return std::nullopt;
}
