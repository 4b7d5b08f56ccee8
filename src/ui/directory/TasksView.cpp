/*
 * Builds the task page: a header with a switch above a stack that shows either the list or an
 * empty state. Rows are made by TaskListModel::rows from the meetings in AppModel, and a tick goes
 * to AppModel instead of changing a row here. The page then catches up when meetingsChanged runs
 * reload. m_showCompleted decides which rows are asked for and which empty text is used, and the
 * switch is kept equal to it.
 */
#include "TasksView.h"

#include "kit/ViewKit.h"

#include "TaskListModel.h"
#include "TaskRowDelegate.h"
#include "app/AppModel.h"
#include "kit/ListPage.h"
#include "kit/ToggleSwitch.h"

#include <QCheckBox>
#include <QStackedWidget>
#include <QVBoxLayout>

TasksView::TasksView(AppModel& model, bool showCompleted, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_showCompleted(showCompleted)
{
    setWindowTitle(QStringLiteral("Tareas"));
    auto* frame = new PageFrame(QStringLiteral("Tareas"), QStringLiteral("Próximos pasos detectados en tus reuniones."),
                                this);
    m_switch = new ToggleSwitch(QStringLiteral("Mostrar completadas"), frame);
    m_switch->setFont(ListPage::font(11));
    // Set before toggled is connected, so the initial state does not run setShowCompleted on a
    // page that is only half built.
    m_switch->setChecked(showCompleted);
    frame->setHeaderAccessory(m_switch, Qt::AlignVCenter);

    m_body = new QStackedWidget(frame);
    m_empty = new EmptyStateView(ListPage::Symbol::checkmarkCircle, m_body);
    m_list = new PageListView(TaskRowDelegate::maxColumnWidth, m_body);
    m_rows = new TaskListModel(this);
    m_delegate = new TaskRowDelegate(this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    // Titles wrap, so the rows follow the width.
    m_list->setWordWrap(true);
    m_list->setResizeMode(QListView::Adjust);
    // Rows are laid out 200 at a time, with control going back to the event loop in between, so a
    // long list does not freeze the window: 500 rows take three passes.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    frame->setContent(m_body);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    connect(m_switch, &QCheckBox::toggled, this, &TasksView::setShowCompleted);
    connect(m_delegate, &TaskRowDelegate::toggleClicked, this,
            [this](const QUuid& meetingID, const QUuid& itemID) { m_model.toggleActionItem(meetingID, itemID); });
    connect(m_delegate, &TaskRowDelegate::meetingClicked, this,
            [this](const QUuid& meetingID) { openMeetingLater(m_model, meetingID); });
    // From the keyboard: Enter opens the row's meeting, Space ticks the row.
    openMeetingOnActivation(m_list, m_model, TaskListModel::MeetingIDRole);
    // A role without a value reads as a null id, and Space then does nothing.
    connect(m_list, &PageListView::spacePressed, this, [this](const QModelIndex& index) {
        const QUuid meetingID = index.data(TaskListModel::MeetingIDRole).toUuid();
        const QUuid itemID = index.data(TaskListModel::ActionItemIDRole).toUuid();
        if (!meetingID.isNull() && !itemID.isNull())
            m_model.toggleActionItem(meetingID, itemID);
    });
    connect(&m_model, &AppModel::meetingsChanged, this, &TasksView::reload);
    // Both signals touch only the wording, so the rows and the scroll position stay as they are.
    for (auto signal : {&AppModel::isLoadingMeetingsChanged, &AppModel::meetingLoadProgressChanged})
        connect(&m_model, signal, this, &TasksView::showEmptyTexts);
    reload();
}

void TasksView::setShowCompleted(bool show)
{
    if (show == m_showCompleted)
        return;
    // Stored before setChecked, whose toggled signal comes straight back into this method: the
    // nested call finds equal values and returns, so reload runs once. After a click on the
    // switch, setChecked has nothing left to change.
    m_showCompleted = show;
    m_switch->setChecked(show);
    reload();
}

void TasksView::showEmptyTexts()
{
    // No task found yet says nothing while the library is still being read.
    LibraryReading::setEmptyTexts(*m_empty, m_model,
                                  m_showCompleted ? QStringLiteral("Aún no hay tareas")
                                                  : QStringLiteral("No tienes tareas pendientes"),
                                  QStringLiteral("Las tareas extraídas de las reuniones aparecerán aquí."));
}

bool TasksView::isShowingEmptyState() const { return m_body->currentWidget() == m_empty; }

void TasksView::reload()
{
    // The rows go in first, because the choice of page below reads their count.
    m_rows->setRows(TaskListModel::rows(m_model.meetings(), m_showCompleted));
    showEmptyTexts();
    m_body->setCurrentWidget(m_rows->rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_list);
}
