#pragma once
// Offscreen test runs get the screens of a desktop instead of the platform's one
// 800x600 screen, which is smaller than the library window: a 1920x1080 screen and,
// beside it, a 900x600 one to try a small screen on. Runs on a real display keep
// their own screens.
#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

namespace DesktopScreens {

constexpr QSize smallScreen(900, 600);

inline void install()
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    static QTemporaryFile config;
    if (!config.open())
        return;
    config.write(R"({"screens": [
        {"name": "Escritorio", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "Pequeña", "x": 1920, "y": 0, "width": 900, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
}

// The 900x600 screen, where the display has one.
inline QScreen* findSmallScreen()
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().size() == smallScreen)
            return s;
    return nullptr;
}

} // namespace DesktopScreens

#define MERIVANE_DESKTOP_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        DesktopScreens::install();                                                                                     \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
