/*
 * Checks which applications CallDetectionService reports as calls and how often. Most tests feed
 * it names through ScriptedMonitor and collect the reports in Detection; the last uses the Pulse
 * monitor with real record streams. Detection happens in the event loop, so events must be
 * processed between activating an application and looking at the reports. The muted set is read
 * through a callback, so a test can change it while the service runs.
 */
#include "clock/Clock.h"
#include "platform/CallDetectionService.h"
#include "platform/PulseRecordStreamMonitor.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {
// Stands in for the desktop where the test decides which application comes into use.
class ScriptedMonitor : public ActiveApplicationMonitor {
public:
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void activate(const QStringList& identifiers) { emit applicationActivated(identifiers); }
    bool running = false;
};

struct Step {
    double at; // seconds after the first step
    QStringList identifiers;
    QStringList muted;
};

// The callbacks given to the service capture this, so the object must stay where it is while
// observing. Monitors are passed as plain pointers and are declared before it in each test, so
// they outlive it.
struct Detection {
    CallDetectionService service;
    QSet<QString> muted;
    QStringList reports;

    explicit Detection(QList<ActiveApplicationMonitor*> monitors) : service(std::move(monitors)) {}
    void start()
    {
        service.start([this] { return muted; }, [this](const QString& name) { reports.append(name); });
    }
};
} // namespace

// Lets QVariant hold the list, which a test data column needs.
Q_DECLARE_METATYPE(QList<Step>)

class CallDetectionServiceTest : public QObject {
    Q_OBJECT
private slots:
    void reportsOncePerCooldown_data();
    void reportsOncePerCooldown();
    void startReplacesAndStopEnds();
    void recordStreamOfACallApplication();
};

void CallDetectionServiceTest::reportsOncePerCooldown_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("expected");
    const QStringList zoom{"zoom"};
    const QStringList zoomMuted{"us.zoom.xos"};
    // The cooldown is 900 seconds: a second use at 899.5 stays silent, while the next row shows
    // that exactly 900 is enough.
    QTest::newRow("twice within the cooldown") << QList<Step>{{0, zoom, {}}, {899.5, zoom, {}}} << QStringList{"Zoom"};
    QTest::newRow("again at the cooldown") << QList<Step>{{0, zoom, {}}, {900, zoom, {}}} << QStringList{"Zoom", "Zoom"};
    // The use at 600 is silent and leaves the count from 0 untouched. Had it renewed the cooldown,
    // only 300 seconds would have passed at 900 and the second report would be missing.
    QTest::newRow("use in between does not renew")
        << QList<Step>{{0, zoom, {}}, {600, zoom, {}}, {900, zoom, {}}} << QStringList{"Zoom", "Zoom"};
    // Both builds show the same name but have separate cooldowns, so 30 seconds apart gives two
    // reports.
    QTest::newRow("two Teams builds count apart")
        << QList<Step>{{0, {"teams"}, {}}, {30, {"teams-for-linux"}, {}}}
        << QStringList{"Microsoft Teams", "Microsoft Teams"};
    // The match may be on the second name in the list, and letter case does not count.
    QTest::newRow("any name of the stream, any case")
        << QList<Step>{{0, {"pw-record", "ZOOM VOICEENGINE"}, {}}, {1000, {"US.ZOOM.ZOOM"}, {}}}
        << QStringList{"Zoom", "Zoom"};
    QTest::newRow("muted never") << QList<Step>{{0, zoom, zoomMuted}, {1000, zoom, zoomMuted}} << QStringList{};
    // Reported at 0, muted at 100, still within the cooldown at 500, and reported at 900: neither
    // muting nor the silent use moves the start of the count.
    QTest::newRow("unmuted counts from the last report")
        << QList<Step>{{0, zoom, {}}, {100, zoom, zoomMuted}, {500, zoom, {}}, {900, zoom, {}}}
        << QStringList{"Zoom", "Zoom"};
    QTest::newRow("muting one leaves the others")
        << QList<Step>{{0, zoom, zoomMuted}, {1, {"slack"}, zoomMuted}} << QStringList{"Slack"};
    // "zoomer" contains "zoom" but is not reported, so part of a name is not enough.
    QTest::newRow("browsers and unknown programs")
        << QList<Step>{{0, {"firefox", "Firefox"}, {}}, {1, {"zoomer"}, {}}} << QStringList{};
}

void CallDetectionServiceTest::reportsOncePerCooldown()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, expected);
    Timestamp now = Timestamp::fromReferenceSeconds(800'000'000);
    const Timestamp begin = now;
    // The clock reads now by reference, so assigning to now is all it takes to move time.
    ScopedClock clock([&now] { return now; });
    ScriptedMonitor monitor;
    Detection detection({&monitor});
    detection.start();
    QVERIFY(monitor.running);
    for (const auto& step : steps) {
        // Times count from the first step, not from the previous one. Clock and muted set are in
        // place before the activation, because detection uses both.
        now = begin.addingSeconds(step.at);
        detection.muted = QSet<QString>(step.muted.begin(), step.muted.end());
        monitor.activate(step.identifiers);
        QCoreApplication::processEvents(); // detection runs in the event loop
    }
    QCOMPARE(detection.reports, expected);
}

void CallDetectionServiceTest::startReplacesAndStopEnds()
{
    ScriptedMonitor monitor;
    Detection detection({&monitor});
    detection.service.stop(); // nothing running: nothing happens
    detection.start();
    detection.start();
    monitor.activate({"slack"});
    QCoreApplication::processEvents();
    // One report after two starts: the second start replaces the first and does not add another
    // listener.
    QCOMPARE(detection.reports, QStringList{"Slack"});

    detection.service.stop();
    QVERIFY(!monitor.running);
    QVERIFY(!detection.service.isObserving());
    monitor.activate({"discord"});
    QCoreApplication::processEvents();
    QCOMPARE(detection.reports, QStringList{"Slack"});

    // The history outlives stop and start.
    detection.start();
    // Slack was reported a moment ago and stays silent, while Discord is reported now because its
    // use during the stop was not recorded. This test runs on the real clock, well within the
    // cooldown.
    monitor.activate({"slack"});
    monitor.activate({"discord"});
    QCoreApplication::processEvents();
    // The extra parentheses keep the macro from reading the comma in the braces as an argument
    // separator.
    QCOMPARE(detection.reports, (QStringList{"Slack", "Discord"}));
}

void CallDetectionServiceTest::recordStreamOfACallApplication()
{
    PulseRecordStreamMonitor monitor;
    // The spy counts what the monitor announces, which makes it possible to wait for a stream that
    // must lead to no report.
    QSignalSpy activated(&monitor, &ActiveApplicationMonitor::applicationActivated);
    Detection detection({&monitor});
    detection.muted = {QStringLiteral("com.hnc.Discord")};
    detection.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isConnected(), 20000);

    // pacat opens a real record stream under a client name of the test's choosing; the recorded
    // sound is thrown away.
    const auto record = [](const QString& name) {
        auto* process = new QProcess;
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QStringLiteral("pacat"), {QStringLiteral("--record"), QStringLiteral("--client-name=") + name});
        return process;
    };
    // The muted Discord stream starts first, so a report list with Zoom alone also shows that
    // muting works for real streams.
    QList<QProcess*> streams{record(QStringLiteral("Discord")), record(QStringLiteral("ZOOM VoiceEngine"))};
    QTRY_COMPARE_WITH_TIMEOUT(detection.reports, QStringList{"Zoom"}, 20000);
    // A second stream of the same call within the cooldown is not reported, once the
    // service's monitor has told it of that stream.
    const auto zoomStreams = [&] {
        return std::count_if(activated.begin(), activated.end(), [](const QList<QVariant>& args) {
            return args.first().toStringList().contains(QStringLiteral("ZOOM VoiceEngine"));
        });
    };
    // The first stream must be counted before the second starts, otherwise reaching 2 would not
    // prove that the second was seen.
    QTRY_COMPARE_WITH_TIMEOUT(zoomStreams(), 1, 20000);
    streams.append(record(QStringLiteral("ZOOM VoiceEngine")));
    QTRY_COMPARE_WITH_TIMEOUT(zoomStreams(), 2, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(detection.reports, QStringList{"Zoom"});
    // The processes have no parent object, so they are ended, waited for and deleted by hand.
    for (auto* process : streams) {
        process->terminate();
        process->waitForFinished(10000);
        delete process;
    }
}

QTEST_GUILESS_MAIN(CallDetectionServiceTest)
#include "tst_call_detection_service.moc"
