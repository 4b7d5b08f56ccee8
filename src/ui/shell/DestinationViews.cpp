/*
 * Turns an optional sidebar destination into a widget and that widget's name, through parallel
 * switches over its kind. An empty destination counts as home in each of them. makeDestinationView
 * builds the view and then stamps it with what destinationViewName returns for the same
 * destination, so those two switches have to agree kind by kind.
 */
#include "DestinationViews.h"

#include "DestinationPlaceholder.h"
#include "app/AppModel.h"
#include "chat/ChatView.h"
#include "directory/CompaniesView.h"
#include "directory/PeopleView.h"
#include "directory/TasksView.h"
#include "guides/PlaybooksView.h"
#include "guides/TemplatesView.h"
#include "home/HomeView.h"
#include "meeting/MeetingBrowserView.h"
#include "sales/SalesTodayView.h"
#include "search/GlobalSearchView.h"

#include <QDialog>

namespace {
using Kind = SidebarDestination::Kind;

QString placeholderTitle(AppModel& model, const std::optional<SidebarDestination>& destination)
{
    switch (destination ? destination->kind : Kind::home) {
    case Kind::home: return QStringLiteral("Inicio");
    case Kind::today: return QStringLiteral("Hoy");
    case Kind::meetings: return QStringLiteral("Mis notas");
    case Kind::favorites: return QStringLiteral("Favoritas");
    case Kind::tasks: return QStringLiteral("Tareas");
    case Kind::chat: return QStringLiteral("Chat");
    case Kind::templates: return QStringLiteral("Plantillas");
    case Kind::playbooks: return QStringLiteral("Playbooks");
    case Kind::people: return QStringLiteral("Personas");
    case Kind::companies: return QStringLiteral("Empresas");
    case Kind::archive: return QStringLiteral("Archivadas");
    case Kind::folder:
        // The dereference is valid because an empty destination was switched as home. An id that
        // matches no folder in the model falls through to the generic title.
        for (const MeetingFolder& folder : model.folders())
            if (folder.id == destination->folderID)
                return folder.name;
        return QStringLiteral("Carpetas");
    }
    // Without a default label above, a compiler can warn about a kind that has no case; at run
    // time such a kind would get an empty title.
    return QString();
}
} // namespace

QString destinationViewName(const std::optional<SidebarDestination>& destination)
{
    switch (destination ? destination->kind : Kind::home) {
    case Kind::home: return QStringLiteral("HomeView");
    case Kind::today: return QStringLiteral("SalesTodayView");
    // Four kinds share one name, so the name alone can't tell a folder from the archive.
    case Kind::meetings:
    case Kind::favorites:
    case Kind::folder:
    case Kind::archive: return QStringLiteral("MeetingBrowserView");
    case Kind::tasks: return QStringLiteral("TasksView");
    case Kind::chat: return QStringLiteral("ChatView");
    case Kind::templates: return QStringLiteral("TemplatesView");
    case Kind::playbooks: return QStringLiteral("PlaybooksView");
    case Kind::people: return QStringLiteral("PeopleView");
    case Kind::companies: return QStringLiteral("CompaniesView");
    }
    return QString();
}

QWidget* makeDestinationView(AppModel& model, const std::optional<SidebarDestination>& destination, QWidget* parent)
{
    // The meeting browser reads the destination from the model itself; the others
    // start with empty search texts, no selection and completed tasks hidden.
    QWidget* view = nullptr;
    switch (destination ? destination->kind : Kind::home) {
    case Kind::home: view = new HomeView(model, parent); break;
    case Kind::today: view = new SalesTodayView(model, parent); break;
    case Kind::tasks: view = new TasksView(model, false, parent); break;
    case Kind::chat: view = new ChatView(model, QString(), parent); break;
    case Kind::templates: view = new TemplatesView(model, parent); break;
    case Kind::playbooks: view = new PlaybooksView(model, parent); break;
    case Kind::people: view = new PeopleView(model, QString(), parent); break;
    case Kind::companies: view = new CompaniesView(model, QString(), parent); break;
    case Kind::meetings:
    case Kind::favorites:
    case Kind::folder:
    case Kind::archive: view = new MeetingBrowserView(model, parent); break;
    // Keeps view from staying null, which setObjectName below would dereference. It also silences
    // the compiler's missing-case warning here, so a new kind has to be added by hand.
    default: view = new DestinationPlaceholder(placeholderTitle(model, destination), parent); break;
    }
    view->setObjectName(destinationViewName(destination));
    // Qt keeps a child hidden when it is made under a parent already on screen, so the caller has
    // to show the view, as LibraryWindow does.
    return view;
}

QDialog* makeGlobalSearchView(AppModel& model, QWidget* parent)
{
    // Each call makes a new dialog; the caller opens it and arranges its deletion.
    return new GlobalSearchView(model, parent);
}
