#pragma once
// Helpers of the view tests: the application's look applied once, and pictures
// of views saved under the build folder for a person to look at.
#include "Style.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace UiTest {

inline void applyLook(bool dark)
{
    Style::apply(*qApp, dark);
}

// Saves a picture of `widget` as <build>/test-output/<name>.png.
inline bool savePicture(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(MERIVANE_BINARY_DIR "/test-output");
    QDir().mkpath(dir);
    return widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace UiTest
