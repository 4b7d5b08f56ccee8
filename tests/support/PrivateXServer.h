#pragma once
// A private X server (Xvfb) for one test, with no widget code, for tests that talk to
// the X server themselves as well as for XvfbTestMain.h.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include "TestSupport.h"

#include <cstdio>
#include <optional>

namespace XvfbTest {

// Returns the display name (":N"), or nothing when the server did not start.
// `screen` is the screen's width x height x depth.
// The server picks a free display itself (-displayfd): it takes the first number whose
// abstract socket it can bind, which two servers starting at once cannot both do.
// -noreset: by default the server resets each time its last client leaves, and drops a
// client that connected meanwhile ("could not connect to display"); a test whose only
// clients are short-lived probes (xwininfo) and a program starting beside them hits that.
// It prints the display once it serves, which a loaded machine may take long to reach:
// waited for as long as it runs, short of a hang.
inline std::optional<QByteArray> startXvfb(QProcess& xvfb, const QString& screen = QStringLiteral("1280x800x24"))
{
    TestSupport::endWithTheTest(xvfb);
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), screen});
    if (!xvfb.waitForStarted(TestSupport::hangBoundMs)) {
        fprintf(stderr, "Xvfb could not be started: %s\n", qPrintable(xvfb.errorString()));
        return std::nullopt;
    }
    QElapsedTimer waited;
    waited.start();
    if (!TestSupport::waitForLine(xvfb)) {
        fprintf(stderr, "Xvfb gave no display after %lld ms (%s); it said: %s\n", waited.elapsed(),
                xvfb.state() == QProcess::Running ? "running" : "ended", xvfb.readAllStandardError().constData());
        return std::nullopt;
    }
    return ":" + xvfb.readLine().trimmed();
}

} // namespace XvfbTest
