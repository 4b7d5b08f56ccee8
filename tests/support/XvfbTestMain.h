#pragma once
// main() of a widget test that needs a real window system: a private X server
// (Xvfb), optionally helper programs that are to be there before the
// application, then a QApplication that outlives no window of the test.
#include <QApplication>
#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include "PrivateXServer.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

namespace XvfbTest {

// How long a window may take to be mapped and exposed: a window manager on a
// loaded machine (two cores shared with a whole test suite) takes far longer than
// QTest's default of 5 s.
constexpr int exposeTimeoutMs = 120000;

// The window manager runUnderWindowManager() started, for windowReport() to tell of.
inline QProcess* windowManager = nullptr;

namespace detail {
inline xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return out;
}
inline QString atomName(xcb_connection_t* c, xcb_atom_t a)
{
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    const QString out = reply ? QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                              : QString::number(a);
    std::free(reply);
    return out;
}
// A property's 32-bit values.
inline std::vector<uint32_t> property(xcb_connection_t* c, xcb_window_t w, const char* name)
{
    std::vector<uint32_t> out;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        out.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}
} // namespace detail

// Whether the window manager still runs, and what it wrote to its standard error.
inline QString managerReport()
{
    if (!windowManager)
        return QStringLiteral("no window manager started");
    QString out = windowManager->state() == QProcess::Running
        ? QStringLiteral("window manager running")
        : QStringLiteral("window manager ended (%1, exit code %2)").arg(windowManager->errorString()).arg(windowManager->exitCode());
    const QByteArray said = windowManager->readAllStandardError();
    if (!said.isEmpty())
        out += QStringLiteral(", it said: ") + QString::fromLocal8Bit(said);
    return out;
}

// What Qt, the X server and the window manager say of `window`, for a test that
// waited for it in vain to be exposed or active.
inline QString windowReport(const QWindow* window)
{
    if (!window)
        return QStringLiteral("no window");
    QString out = QStringLiteral("Qt: visible %1, exposed %2, active %3, geometry %4,%5 %6x%7")
                      .arg(window->isVisible())
                      .arg(window->isExposed())
                      .arg(window->isActive())
                      .arg(window->geometry().x())
                      .arg(window->geometry().y())
                      .arg(window->geometry().width())
                      .arg(window->geometry().height());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && window->handle()) {
        xcb_connection_t* c = x11->connection();
        const auto id = xcb_window_t(window->winId());
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        static const char* const states[] = {"unmapped", "unviewable", "viewable"};
        out += QStringLiteral("; X: window 0x%1 %2").arg(id, 0, 16).arg(
            attributes && attributes->map_state <= 2 ? QString::fromLatin1(states[attributes->map_state]) : QStringLiteral("gone"));
        std::free(attributes);
        // Where the X server has it, against where Qt believes it is.
        xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
        if (size && at)
            out += QStringLiteral(" at %1,%2 %3x%4").arg(at->dst_x).arg(at->dst_y).arg(size->width).arg(size->height);
        std::free(size);
        std::free(at);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
        if (tree)
            out += tree->parent == root ? QStringLiteral(", not framed") : QStringLiteral(", framed in 0x%1").arg(tree->parent, 0, 16);
        // The window manager's frame: the ancestor just below the root.
        xcb_window_t frame = tree && tree->parent != root ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
        std::free(tree);
        for (int depth = 0; frame != XCB_WINDOW_NONE && depth < 8; ++depth) {
            xcb_query_tree_reply_t* up = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
            const xcb_window_t parent = up ? up->parent : root;
            std::free(up);
            if (parent == root)
                break;
            frame = parent;
        }
        if (frame != XCB_WINDOW_NONE) {
            if (xcb_get_geometry_reply_t* f = xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr)) {
                out += QStringLiteral(" (frame 0x%1 at %2,%3 %4x%5)").arg(frame, 0, 16).arg(f->x).arg(f->y).arg(f->width).arg(f->height);
                std::free(f);
            }
        }
        const std::vector<uint32_t> extents = detail::property(c, id, "_NET_FRAME_EXTENTS");
        if (extents.size() == 4)
            out += QStringLiteral(", _NET_FRAME_EXTENTS %1 %2 %3 %4").arg(extents[0]).arg(extents[1]).arg(extents[2]).arg(extents[3]);
        const std::vector<uint32_t> wmState = detail::property(c, id, "WM_STATE");
        out += QStringLiteral(", WM_STATE %1").arg(wmState.empty() ? QStringLiteral("none")
                                                   : wmState[0] == 1 ? QStringLiteral("normal")
                                                   : wmState[0] == 3 ? QStringLiteral("iconic")
                                                                     : QString::number(wmState[0]));
        QStringList netState;
        for (const uint32_t a : detail::property(c, id, "_NET_WM_STATE"))
            netState << detail::atomName(c, a);
        out += QStringLiteral(", _NET_WM_STATE [%1]").arg(netState.join(QLatin1Char(' ')));
        const std::vector<uint32_t> active = detail::property(c, root, "_NET_ACTIVE_WINDOW");
        out += QStringLiteral(", active window 0x%1").arg(active.empty() ? 0u : active[0], 0, 16);
        out += detail::property(c, root, "_NET_SUPPORTING_WM_CHECK").empty() ? QStringLiteral(", no window manager announced")
                                                                             : QStringLiteral(", a window manager announced");
    }
    return out + QStringLiteral("; ") + managerReport();
}
inline QString windowReport(const QWidget* widget)
{
    return widget ? windowReport(widget->windowHandle()) : QStringLiteral("no widget");
}

// Sends real input through the X server, as a person's mouse and keyboard do.
inline bool xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << tool.readAllStandardError();
        return false;
    }
    return true;
}

// Starts openbox, where it is installed, on the display the application uses;
// true once it manages windows (it announces itself on the root window).
inline bool startWindowManager(QProcess& manager)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        return false;
    TestSupport::endWithTheTest(manager);
    manager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!manager.waitForStarted(TestSupport::hangBoundMs))
        return false;
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    const bool announced = QTest::qWaitFor([c, root, check, &manager] {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, check, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const bool set = reply && xcb_get_property_value_length(reply) > 0;
        std::free(reply);
        return set || manager.state() == QProcess::NotRunning;
    }, TestSupport::hangBoundMs) && manager.state() == QProcess::Running;
    if (!announced)
        return false;
    // Announced is not yet managing: the first window a test showed right then was seen
    // never mapped. The manager is ready once it frames a window of its own client (one
    // that takes no focus), asked again until it does.
    xcb_connection_t* probing = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    if (xcb_connection_has_error(probing)) {
        xcb_disconnect(probing);
        return false;
    }
    const xcb_window_t probe = xcb_generate_id(probing);
    xcb_create_window(probing, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0}; // InputHint, no input
    xcb_change_property(probing, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    const bool framed = QTest::qWaitFor([probing, probe, root, &manager] {
        xcb_map_window(probing, probe);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(probing, xcb_query_tree(probing, probe), nullptr);
        const bool inFrame = tree && tree->parent != root;
        std::free(tree);
        return inFrame || manager.state() == QProcess::NotRunning;
    }, TestSupport::hangBoundMs) && manager.state() == QProcess::Running;
    xcb_destroy_window(probing, probe);
    xcb_disconnect(probing);
    return framed;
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
        TestSupport::endWithTheTest(helper);
        helper.start(program, {});
        QByteArray said;
        if (!TestSupport::waitForOutput(helper, "ready", &said)) {
            fprintf(stderr, "%s did not start (%s); it said: %s\n", qPrintable(program),
                    helper.state() == QProcess::Running ? "running" : "ended", said.constData());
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
    windowManager = &manager;
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        managerRuns = startWindowManager(manager);
        if (!managerRuns)
            fprintf(stderr, "The window manager did not come up: %s\n", qPrintable(managerReport()));
        Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    windowManager = nullptr;
    manager.terminate();
    manager.waitForFinished(5000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}

} // namespace XvfbTest
