#pragma once
// The view the library window shows for each sidebar destination, and the global
// search it presents. Every destination's view is made here, so a real view
// replaces its placeholder in one place.
#include "app/SidebarDestination.h"

#include <QString>
#include <optional>

class AppModel;
class QDialog;
class QWidget;

// The name of the view shown for a destination ("HomeView", "MeetingBrowserView", ...);
// the made view carries it as its object name.
QString destinationViewName(const std::optional<SidebarDestination>& destination);

// A new view for the destination, with its own state at its initial values.
QWidget* makeDestinationView(AppModel& model, const std::optional<SidebarDestination>& destination, QWidget* parent);

// The global search palette, as a dialog the library window presents.
QDialog* makeGlobalSearchView(AppModel& model, QWidget* parent);
