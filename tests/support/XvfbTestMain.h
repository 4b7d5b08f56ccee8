#pragma once
// main() of a widget test that needs a real window system: a private X server
// (Xvfb), optionally helper programs that are to be there before the
// application, then a QApplication that outlives no window of the test.
#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <list>
#include <optional>

namespace XvfbTest {

// How long a window may take to be mapped and exposed: a window manager on a
// loaded machine takes far longer than QTest's default of 5 s.
constexpr int exposeTimeoutMs = 60000;

// Returns the display name (":N"), or nothing when the server did not start.
inline std::optional<QByteArray> startXvfb(QProcess& xvfb)
{
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1280x800x24")});
    if (!xvfb.waitForStarted(10000) || !xvfb.waitForReadyRead(20000))
        return std::nullopt;
    return ":" + xvfb.readAllStandardOutput().trimmed();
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

} // namespace XvfbTest
