/*
 * Shows the action items of one meeting in a list as tall as its rows, or an empty state, and
 * opens a sheet to add or edit an item. New values arrive from setMeeting and from the model's
 * meetingsChanged signal; both lead to present, which does nothing when the items are the same.
 * Clicks and saved sheets go to the model and change no row here; the rows follow when the changed
 * meeting comes back.
 */
#include "MeetingTasksView.h"

#include "MeetingTaskRowDelegate.h"
#include "app/AppModel.h"
#include "directory/TaskListModel.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/Style.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

// The rows of the tab. The detail screen scrolls as a whole, so the list asks
// for the height of all its rows at a given width and scrolls only when it is
// given less.
class MeetingTaskList : public QListView {
public:
    MeetingTaskList(MeetingTaskRowDelegate* delegate, QWidget* parent)
        : QListView(parent)
        , m_delegate(delegate)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFocusPolicy(Qt::NoFocus);
        setWordWrap(true);
        // Rows depend on the width only: relaid out when it changes (below), not
        // on every change of height the column's layout makes.
        setResizeMode(QListView::Fixed);
        setItemDelegate(delegate);
        // The tab's background shows through.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Call this after the model holds the new rows: updateGeometry makes the layout ask for the
    // height again, and that is summed from the model.
    void rowsChanged()
    {
        m_heights.clear();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }

    // Adds up the delegate's item heights at the width inside the frame, so rows of 69, 69 and 85
    // without a frame give 223. Results are kept per width until rowsChanged.
    int heightForWidth(int width) const override
    {
        // The column's layout asks for a few widths, again and again, while it settles.
        auto it = m_heights.constFind(width);
        if (it != m_heights.constEnd())
            return *it;
        int height = 2 * frameWidth();
        if (QAbstractItemModel* rows = model()) {
            const int w = width - 2 * frameWidth();
            for (int row = 0, n = rows->rowCount(); row < n; ++row)
                height += m_delegate->itemHeight(rows->index(row, 0), w);
        }
        m_heights.insert(width, height);
        return height;
    }

    // The height that counts is heightForWidth; this one costs nothing.
    QSize sizeHint() const override { return QSize(400, m_heights.isEmpty() ? 0 : *m_heights.cbegin()); }
    QSize minimumSizeHint() const override { return QSize(120, 0); }

    void doItemsLayout() override
    {
        // Not before the list has its width: a hidden one would be measured at a
        // width it never shows.
        if (isVisible())
            QListView::doItemsLayout();
    }

protected:
    // Makes up for the layouts that doItemsLayout skipped while the list was hidden.
    void showEvent(QShowEvent* event) override
    {
        QListView::showEvent(event);
        scheduleDelayedItemsLayout();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QListView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            scheduleDelayedItemsLayout();
    }

private:
    // Kept with its own type because itemHeight is not part of the delegate interface that the
    // view offers. The list does not own it.
    MeetingTaskRowDelegate* m_delegate;
    mutable QHash<int, int> m_heights;
};

MeetingTasksView::MeetingTasksView(AppModel& model, const Meeting& meeting, QWidget* parent)
    : MeetingPartView(parent)
    , m_model(&model)
    , m_meetingID(meeting.id)
{
    setObjectName(QStringLiteral("MeetingTasksView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(MeetingTaskRowDelegate::rowSpacing);

    auto* header = new QHBoxLayout;
    header->addWidget(ListPage::plainLabel(QStringLiteral("Próximos pasos"), ListPage::font(17, QFont::DemiBold), this));
    header->addStretch(1);
    m_add = new QPushButton(Icons::icon(QStringLiteral("plus")), QStringLiteral("Añadir tarea"), this);
    m_add->setObjectName(QStringLiteral("addActionItem"));
    m_add->setAutoDefault(false);
    Style::setButtonLook(m_add, Style::ButtonLook::capsule);
    header->addWidget(m_add);
    layout->addLayout(header);

    m_rows = new TaskListModel(this);
    m_delegate = new MeetingTaskRowDelegate(this);
    m_list = new MeetingTaskList(m_delegate, this);
    m_list->setObjectName(QStringLiteral("meetingTaskList"));
    m_list->setModel(m_rows);
    layout->addWidget(m_list);

    m_empty = new EmptyStateView(ListPage::Symbol::checkmarkCircle, this);
    m_empty->setObjectName(QStringLiteral("meetingTasksEmpty"));
    m_empty->setTexts(QStringLiteral("No se detectaron tareas"), QStringLiteral("Las acciones explícitas aparecerán aquí."));
    layout->addWidget(m_empty);
    layout->addStretch(1);

    connect(m_add, &QPushButton::clicked, this, [this] { openEditor(ActionEditorMode::newItem()); });
    connect(m_delegate, &MeetingTaskRowDelegate::toggleClicked, this, [this](const QUuid& itemID) {
        if (m_model)
            m_model->toggleActionItem(m_meetingID, itemID);
    });
    connect(m_delegate, &MeetingTaskRowDelegate::editClicked, this, [this](int row) {
        // The number comes from a click, so it is checked against the rows held now before it is
        // used as an index.
        const auto& rows = m_rows->allRows();
        if (row >= 0 && row < int(rows.size()))
            openEditor(ActionEditorMode::edit(rows[size_t(row)].item));
    });
    // The screen hands over each new value too; whichever comes first redraws.
    connect(&model, &AppModel::meetingsChanged, this, [this] {
        // When the model no longer has the meeting, the last rows stay as they are.
        if (const Meeting* current = m_model ? m_model->meeting(m_meetingID) : nullptr)
            present(*current);
    });
    present(meeting);
}

QListView* MeetingTasksView::listView() const { return m_list; }

// isHidden reports what present chose, even while the whole tab is off screen; isVisible would
// then be false in both cases.
bool MeetingTasksView::isShowingEmptyState() const { return !m_empty->isHidden(); }

void MeetingTasksView::setMeeting(const Meeting& meeting)
{
    if (meeting.id == m_meetingID)
        present(meeting);
}

// No summary and a summary without items both end in the empty state. m_presented is needed for
// the first call: without a summary, `items` equals the still empty m_items, and returning there
// would leave the list and the empty state as they were built.
void MeetingTasksView::present(const Meeting& meeting)
{
    std::optional<std::vector<ActionItem>> items;
    if (meeting.summary)
        items = meeting.summary->actionItems;
    if (m_presented && items == m_items)
        return;
    m_presented = true;
    m_items = std::move(items);

    std::vector<TaskListModel::Row> rows;
    if (m_items) {
        rows.reserve(m_items->size());
        for (const ActionItem& item : *m_items)
            rows.push_back({meeting.id, meeting.title, meeting.startedAt, item});
    }
    const bool empty = rows.empty();
    // The order matters. The delegate forgets its measures before the model announces new rows,
    // and the list drops its heights once those rows are in place. `empty` is taken earlier
    // because the rows are moved away here.
    m_delegate->rowsReplaced();
    m_rows->setRows(std::move(rows));
    m_list->rowsChanged();
    m_list->setHidden(empty);
    m_empty->setHidden(!empty);
}

// Closes an open sheet first, so there is at most one. open() returns at once, so the handlers
// hold their own copy of the mode, which later decides between updating and adding.
void MeetingTasksView::openEditor(const ActionEditorMode& mode)
{
    closeEditor();
    m_editorMode = mode;
    auto* sheet = new ActionItemEditorSheet(mode, this);
    m_editor = sheet;
    connect(sheet, &ActionItemEditorSheet::saved, this, [this, mode](const ActionItem& item) {
        if (!m_model)
            return;
        if (mode.isEdit())
            m_model->updateActionItem(item, m_meetingID);
        else
            m_model->addActionItem(item, m_meetingID);
    });
    // Saved, cancelled, Escape or closed: the sheet goes, and only "Guardar" saved.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A sheet that has already been replaced must not close the one that took its place.
        if (m_editor == sheet)
            closeEditor();
    });
    sheet->open();
}

// Does nothing more than clear the mode when no sheet is open. The pointer is cleared and the
// signals are cut before the sheet is hidden, so nothing it emits from then on reaches this view.
// It is deleted later because this can run inside the sheet's own finished signal.
void MeetingTasksView::closeEditor()
{
    m_editorMode.reset();
    if (ActionItemEditorSheet* sheet = m_editor) {
        m_editor = nullptr;
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
}
