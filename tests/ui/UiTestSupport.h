#pragma once
// Helpers of the view tests: the application's look applied once, and pictures
// of views saved under the build folder for a person to look at.
#include "Style.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

namespace UiTest {

inline void applyLook(bool dark)
{
    Style::apply(*qApp, dark);
}

// Pictures are taken only on request: MERIVANE_SCREENSHOT_DIR names the folder
// they go to (scripts/pictures sets it). The suite itself tests behaviour.
inline QString pictureFolder()
{
    return qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
}

// Saves a picture of `widget` as <picture folder>/<name>.png.
inline bool savePicture(QWidget& widget, const QString& name)
{
    QString dir = pictureFolder();
    if (dir.isEmpty())
        dir = QStringLiteral(MERIVANE_BINARY_DIR "/test-output");
    QDir().mkpath(dir);
    return widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace UiTest

// The first line of a test function that only takes pictures.
#define UI_TEST_PICTURES_ON_REQUEST()                                                              \
    do {                                                                                          \
        if (UiTest::pictureFolder().isEmpty())                                                    \
            QSKIP("pictures are taken when MERIVANE_SCREENSHOT_DIR names a folder");             \
    } while (false)
