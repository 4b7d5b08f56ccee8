#pragma once
// A real library folder on disk with the given meetings, opened by a model over
// the test services; and small input helpers for the view tests.
#include "AppTestSupport.h"
#include "app/AppModel.h"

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

// A meeting with something on every tab of its detail: both tracks, tags, a transcript,
// notes with a follow-up e-mail and two tasks, a sales reading and a participant.
inline Meeting fullMeeting(Timestamp now)
{
    Meeting m = testMeeting(QStringLiteral("Demo Acme"), now.addingSeconds(-86400));
    m.endedAt = m.startedAt.addingSeconds(40 * 60);
    m.microphoneFileName = QStringLiteral("microphone.m4a");
    m.systemAudioFileName = QStringLiteral("system.m4a");
    m.tags = {QStringLiteral("cliente"), QStringLiteral("demo"), QStringLiteral("ñuñoa")};
    m.transcript = QStringLiteral("Hola, gracias por venir. Revisemos la propuesta.");
    MeetingSummary summary;
    summary.markdown = QStringLiteral("## Resumen\nSe revisó la propuesta.");
    summary.followUpEmail = QStringLiteral("Hola, gracias por la reunión.");
    summary.actionItems.push_back({QUuid::createUuid(), QStringLiteral("Enviar propuesta"), QStringLiteral("Ana"),
                                   now.addingSeconds(86400), false});
    summary.actionItems.push_back({QUuid::createUuid(), QStringLiteral("Agendar demo"), std::nullopt, std::nullopt, true});
    m.summary = summary;
    SalesAnalysis sales;
    sales.momentumRationale = QStringLiteral("Interés claro en la demo.");
    sales.pains.push_back({QUuid::createUuid(), QStringLiteral("Reportes manuales"), QStringLiteral("Horas por semana"), {}});
    sales.recommendedNextStep = QStringLiteral("Agendar demo técnica");
    sales.coachingTips = {QStringLiteral("Preguntar por el presupuesto")};
    m.salesAnalysis = sales;
    m.participants.push_back({QUuid::createUuid(), QStringLiteral("Ana Pérez"), std::nullopt, QStringLiteral("Acme")});
    return m;
}

// Every fixed destination of the sidebar, with a short name for pictures and messages.
inline std::vector<std::pair<QString, SidebarDestination>> everyDestination()
{
    using D = SidebarDestination;
    return {
        {"home", D::home()},           {"today", D::today()},         {"meetings", D::meetings()},
        {"favorites", D::favorites()}, {"archive", D::archive()},     {"tasks", D::tasks()},
        {"chat", D::chat()},           {"templates", D::templates()}, {"playbooks", D::playbooks()},
        {"people", D::people()},       {"companies", D::companies()},
    };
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
