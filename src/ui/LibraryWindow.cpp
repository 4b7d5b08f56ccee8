/*
 * Sets up the main window around a centred label and keeps references to the model and theme,
 * which must therefore outlive it.
 */
#include "LibraryWindow.h"

#include "AppModel.h"
#include "Style.h"

#include <QLabel>

LibraryWindow::LibraryWindow(AppModel& model, ThemeController& theme, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_theme(theme)
{
    setWindowTitle(QStringLiteral("Merivane"));
    setMinimumSize(1020, 680);
    resize(1260, 800);
    auto* label = new QLabel(QStringLiteral("Merivane"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}
