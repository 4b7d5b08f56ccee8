#pragma once
// What the note-template and sales-playbook libraries share: the detail pane's
// header, the library screen (list, shown detail, open editor) and the editor
// sheet's keys.
#include "GuideLibraryKit.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The detail pane of one item: symbol tile, name, kind and the edit button over
// a scrolling column that the subclass fills.
class GuideDetail : public QWidget {
    Q_OBJECT
public:
    const QUuid& itemID() const { return m_id; }
    QPushButton* editButton() const { return m_edit; }

signals:
    void editRequested();

protected:
    struct Look {
        int columnSpacing;
        int headerSpacing;
        int tileSide;
        qreal tileFontSize;
        qreal tileRadius;
        int titleSpacing;
    };
    struct Texts {
        QString symbol;
        QString name;
        QString kind;
        bool isBuiltIn = false;
    };
    GuideDetail(const QUuid& id, const QString& objectName, const Texts& texts, const Look& look, QWidget* parent);
    QVBoxLayout* column() const { return m_column; }
    // The column's widget, the parent of what goes in it.
    QWidget* content() const { return m_content; }

private:
    // The edit button beside the name while the row has room for both, else under it:
    // a long name's longest word and the button side by side would make the page wider
    // than its view, and run under the scroll bar.
    void placeEditButton();

    QUuid m_id;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_edit = nullptr;
    class GuideDetailScroll* m_scroll = nullptr;
    class QHBoxLayout* m_header = nullptr;
    QVBoxLayout* m_titles = nullptr;
    QWidget* m_tile = nullptr;
    class QLabel* m_name = nullptr;
    bool m_editBelow = false;
};

// An editor sheet: "Cancelar", Escape and the window's close button cancel;
// Return belongs to the fields, never to a button.
class GuideEditorSheet : public QDialog {
    Q_OBJECT
public:
    QLineEdit* symbolField() const { return m_symbol; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

signals:
    void cancelRequested();

protected:
    using QDialog::QDialog;
    void keyPressEvent(QKeyEvent* event) override;

    QLineEdit* m_symbol = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

// A library screen: every item in a list at the left, the shown one in full at
// the right, and at most one editor sheet open.
class GuideLibraryView : public QWidget {
    Q_OBJECT
public:
    GuideListPane* listPane() const { return m_frame.list; }
    QSplitter* splitter() const { return m_frame.split; }
    GuideEmptyState* emptyState() const { return m_frame.empty; }
    bool isShowingEmptyState() const { return m_frame.isShowingEmptyState(); }

    // The detail's button.
    virtual void editShown() = 0;

protected:
    GuideLibraryView(const QString& title, const QString& emptyTitle, const QString& emptySymbol, QWidget* parent);

    // The list's rows, in the model's order.
    virtual std::vector<GuideListModel::Row> rows() const = 0;
    // The detail of the shown item, in `host`; none when nothing shows.
    virtual GuideDetail* makeShownDetail(QWidget* host) const = 0;
    // The list's "plus".
    virtual void addItem() = 0;

    void select(const std::optional<QUuid>& id);
    void reload();
    // Opens `sheet` in place of the open editor; its cancel closes it.
    void openSheet(GuideEditorSheet* sheet);
    void closeEditor();

    std::optional<QUuid> m_selectedID;
    GuideDetail* m_detail = nullptr;
    QPointer<GuideEditorSheet> m_editor;

private:
    void showDetail();

    GuideLibraryFrame m_frame;
};

// The part of a library screen that depends on its items: the list's rows, the
// shown item, its detail and its editor. Each visit starts on the first item.
template <typename Item, typename Detail, typename Editor>
class GuideLibraryOf : public GuideLibraryView {
public:
    // The item the detail shows: the selected one, or the first when nothing is
    // selected; none for an identifier no longer listed.
    std::optional<Item> shownItem() const { return guideShownItem(m_items(), m_selectedID); }
    // The detail shown now; null while the empty state shows.
    Detail* detail() const { return static_cast<Detail*>(m_detail); }
    // The open editor, if any.
    Editor* editor() const { return static_cast<Editor*>(m_editor.data()); }

    void editShown() override
    {
        if (const std::optional<Item> shown = shownItem())
            openEditorFor(*shown);
    }

protected:
    struct Texts {
        QString title, emptyTitle, emptySymbol;
        // The list's badges.
        QString builtIn, custom;
    };
    // `items` reads the model's list as it is now.
    GuideLibraryOf(const Texts& texts, std::function<const std::vector<Item>&()> items, QWidget* parent)
        : GuideLibraryView(texts.title, texts.emptyTitle, texts.emptySymbol, parent)
        , m_items(std::move(items))
        , m_builtInBadge(texts.builtIn)
        , m_customBadge(texts.custom)
    {
    }

    // Selects the first item and fills the screen; the subclass calls it last.
    void start()
    {
        if (!m_items().empty())
            m_selectedID = m_items().front().id;
        reload();
    }

    virtual void openEditorFor(const Item& shown) = 0;

private:
    std::vector<GuideListModel::Row> rows() const override
    {
        std::vector<GuideListModel::Row> rows;
        for (const Item& item : m_items())
            rows.push_back({item.id, item.symbol, item.name, item.isBuiltIn ? m_builtInBadge : m_customBadge});
        return rows;
    }
    GuideDetail* makeShownDetail(QWidget* host) const override
    {
        const std::optional<Item> shown = shownItem();
        return shown ? new Detail(*shown, host) : nullptr;
    }

    std::function<const std::vector<Item>&()> m_items;
    QString m_builtInBadge;
    QString m_customBadge;
};
