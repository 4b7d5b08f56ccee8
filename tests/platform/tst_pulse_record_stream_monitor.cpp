/*
 * Checks that a PulseRecordStreamMonitor reports record streams opened by another process, stays
 * silent once stopped and reports again after a restart. RecordStream runs pacat for as long as
 * the object lives, and reported() searches what a signal spy has collected. One monitor and its
 * spy go through all three phases in order, so what the spy holds carries over from one phase to
 * the next.
 */
#include "platform/PulseRecordStreamMonitor.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
// Another program records from the default source under a chosen application
// name, as a call application does (our own process's streams are ignored).
struct RecordStream {
    QProcess process;
    explicit RecordStream(const QString& applicationName)
    {
        // Recorded audio goes to standard output; undiscarded, it would pile up in this process's
        // memory.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("pacat"),
                      {QStringLiteral("--record"), QStringLiteral("--client-name=") + applicationName});
    }
    bool started() { return process.waitForStarted(10000); }
    ~RecordStream()
    {
        process.terminate();
        // A pacat that ignores the polite request for ten seconds is killed, and the last wait
        // reaps it before QProcess is destroyed.
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
};

// Looks through every emission since the last clear for an exact, case-sensitive name; an empty
// spy gives false.
bool reported(const QSignalSpy& spy, const QString& name)
{
    for (const auto& args : spy)
        if (args.first().toStringList().contains(name))
            return true;
    return false;
}
} // namespace

class PulseRecordStreamMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void reportsNewRecordStreamsWhileRunning();
};

void PulseRecordStreamMonitorTest::reportsNewRecordStreamsWhileRunning()
{
    PulseRecordStreamMonitor monitor;
    QSignalSpy activated(&monitor, &ActiveApplicationMonitor::applicationActivated);
    QSignalSpy connected(&monitor, &PulseRecordStreamMonitor::connectedChanged);
    monitor.start();
    // The stream is opened only after the connection is up, so it is new to the monitor.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isConnected(), 20000);

    {
        RecordStream stream(QStringLiteral("ZOOM VoiceEngine"));
        QVERIFY(stream.started());
        QTRY_VERIFY_WITH_TIMEOUT(reported(activated, QStringLiteral("ZOOM VoiceEngine")), 20000);
        // The program that opened the stream is named too.
        QVERIFY(reported(activated, QStringLiteral("pacat")));
    }

    monitor.stop();
    QVERIFY(!monitor.isConnected());
    activated.clear();
    {
        // Another monitor, still running, sees the stream: the stopped one could have too.
        PulseRecordStreamMonitor witness;
        QSignalSpy seen(&witness, &ActiveApplicationMonitor::applicationActivated);
        witness.start();
        QTRY_VERIFY_WITH_TIMEOUT(witness.isConnected(), 20000);
        RecordStream stream(QStringLiteral("Slack"));
        QVERIFY(stream.started());
        QTRY_VERIFY_WITH_TIMEOUT(reported(seen, QStringLiteral("Slack")), 20000);
        // Delivers what is still queued on this thread, so a late report would reach the spy
        // before the check below.
        QCoreApplication::processEvents();
    }
    QVERIFY2(!reported(activated, QStringLiteral("Slack")),
             qPrintable(QStringLiteral("the stopped monitor reported %1 streams").arg(activated.size())));

    // Started again, it sees streams again.
    monitor.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isConnected(), 20000);
    RecordStream stream(QStringLiteral("Slack"));
    QVERIFY(stream.started());
    // The check above found no Slack in this spy, so a match here can only come from after the
    // restart.
    QTRY_VERIFY_WITH_TIMEOUT(reported(activated, QStringLiteral("Slack")), 20000);
}

QTEST_GUILESS_MAIN(PulseRecordStreamMonitorTest)
#include "tst_pulse_record_stream_monitor.moc"
