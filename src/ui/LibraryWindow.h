#pragma once
// The library window: sidebar, top bar and the destination's view over the model.
#include <QMainWindow>

class AppModel;
class ThemeController;

class LibraryWindow : public QMainWindow {
    Q_OBJECT
public:
    LibraryWindow(AppModel& model, ThemeController& theme, QWidget* parent = nullptr);

private:
    AppModel& m_model;
    ThemeController& m_theme;
};
