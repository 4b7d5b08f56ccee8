#pragma once
// main() of a widget test that needs a real window system: a private X server
// (Xvfb), optionally helper programs that are to be there before the
// application, then a QApplication that outlives no window of the test.
#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <optional>

namespace XvfbTest {

// How long a window may take to be mapped and exposed: a window manager on a
// loaded machine takes far longer than QTest's default of 5 s.
constexpr int exposeTimeoutMs = 60000;

// Returns the display name (":N"), or nothing when the server did not start.
// `screen` is the screen's width x height x depth.
inline std::optional<QByteArray> startXvfb(QProcess& xvfb, const QString& screen = QStringLiteral("1280x800x24"))
{
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
    if (!xvfb.waitForStarted(10000) || !xvfb.waitForReadyRead(20000))
        return std::nullopt;
    return ":" + xvfb.readAllStandardOutput().trimmed();
}

// Starts openbox, where it is installed, on the display the application uses;
// true once it manages windows (it announces itself on the root window).
inline bool startWindowManager(QProcess& manager)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        return false;
    manager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!manager.waitForStarted(10000))
        return false;
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    return QTest::qWaitFor([c, root, check] {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, check, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const bool set = reply && xcb_get_property_value_length(reply) > 0;
        std::free(reply);
        return set;
    }, 20000);
}

// Runs `Test` on its own X server. Each of `helpers` is started first and must
// print "ready" once it serves; all are stopped after the test.
template <typename Test>
int run(int argc, char** argv, const QStringList& helpers = {})
{
    QProcess xvfb;
    const std::optional<QByteArray> display = startXvfb(xvfb);
    if (!display) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    std::list<QProcess> started;
    const auto stop = [&] {
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            it->terminate();
            it->waitForFinished(5000);
        }
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    };
    for (const QString& program : helpers) {
        QProcess& helper = started.emplace_back();
        helper.start(program, {});
        if (!helper.waitForReadyRead(20000) || !helper.readAllStandardOutput().contains("ready")) {
            fprintf(stderr, "%s did not start\n", qPrintable(program));
            stop();
            return 1;
        }
    }
    qputenv("DISPLAY", *display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    stop();
    return status;
}

// Runs `Test` on its own X server with a screen of `screen` (width x height x
// depth) and, where installed, its window manager; `managerRuns` tells the test
// whether the manager came up.
template <typename Test>
int runUnderWindowManager(int argc, char** argv, bool& managerRuns, const QString& screen = QStringLiteral("1280x800x24"))
{
    QProcess xvfb;
    const std::optional<QByteArray> display = startXvfb(xvfb, screen);
    if (!display) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", *display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QProcess manager;
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        managerRuns = startWindowManager(manager);
        Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    manager.terminate();
    manager.waitForFinished(5000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}

} // namespace XvfbTest
