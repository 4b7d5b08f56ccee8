#pragma once
// A real library folder on disk with the given meetings, opened by a model over
// the test services; and small input helpers for the view tests.
#include "AppModel.h"
#include "AppTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

struct ViewLibrary {
    QTemporaryDir data;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;

    explicit ViewLibrary(const std::vector<Meeting>& meetings = {}, const AppTestOptions& options = {})
    {
        for (const Meeting& m : meetings)
            writeTestMeeting(data.path(), m);
        model = std::make_unique<AppModel>(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options),
                                           openTestLibrary(data.path()));
    }

    // The stored copy of a meeting as the model publishes it now.
    std::optional<Meeting> meeting(const QUuid& id) const
    {
        for (const Meeting& m : model->meetings())
            if (m.id == id)
                return m;
        return std::nullopt;
    }
};

namespace ViewTest {

// A real mouse click in the middle of a button (enabled or not: a disabled one ignores it).
inline void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// A real click in the middle of a list row (scrolled into view first).
inline void clickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
}

// The first child of `root` of type T whose object name or text is `name`.
template <typename T>
T* findNamed(QObject* root, const QString& name)
{
    for (T* child : root->findChildren<T*>()) {
        if (child->objectName() == name)
            return child;
        if constexpr (std::is_base_of_v<QAbstractButton, T>)
            if (child->text() == name)
                return child;
    }
    return nullptr;
}

// Runs posted events and deferred deletions until nothing is left of either.
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace ViewTest
