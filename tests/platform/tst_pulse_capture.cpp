// The PulseAudio capture layer against the test environment's server, and against
// servers of a test's own that go away or lose a device.
#include "PrivateSoundServer.h"
#include "PulseTestPlayback.h"
#include "platform/PulseCapture.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <optional>

namespace {
// Tells how often an output was suspended (a restart suspends it and resumes it at
// once), through a held stream of our own on it, which the server tells of each one.
class OutputSuspensions : public HeldPlaybackStreams {
public:
    explicit OutputSuspensions(const QString& sink) : HeldPlaybackStreams({sink})
    {
        m_loop.lock();
        for (pa_stream* st : m_streams)
            pa_stream_set_suspended_callback(
                st,
                [](pa_stream* st, void* self) {
                    if (pa_stream_is_suspended(st) == 1)
                        ++static_cast<OutputSuspensions*>(self)->m_count;
                },
                this);
        m_loop.unlock();
    }
    // Suspensions told so far; the server's answer to a question asked now comes
    // after the word of any it made before.
    int count()
    {
        m_loop.lock();
        const auto done = [](pa_context*, const pa_server_info*, void* loop) { static_cast<PulseLoop*>(loop)->signal(); };
        m_loop.runLocked(pa_context_get_server_info(m_loop.context(), done, &m_loop));
        const int n = m_count;
        m_loop.unlock();
        return n;
    }

private:
    int m_count = 0;
};

// Stops a stream on a thread of its own; a stop that never returns ends the test
// run (its thread could never be joined).
Expected<void, AudioCaptureError> stopWithin(AudioCaptureStream& stream, int milliseconds)
{
    std::packaged_task<Expected<void, AudioCaptureError>()> stopping([&] { return stream.stop(); });
    auto stopped = stopping.get_future();
    std::thread(std::move(stopping)).detach();
    if (stopped.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready)
        qFatal("stopping the stream did not return");
    return stopped.get();
}

// Both tracks recording at once on a sound server of their own, with speech played
// into both, each counting what it was handed and keeping the first failure it was
// told of.
struct BothTracks {
    struct Track {
        std::unique_ptr<AudioCaptureStream> stream;
        std::mutex mutex;
        qint64 frames = 0;
        std::optional<AudioCaptureError> failure;
        qint64 framesAtFailure = 0;

        qint64 framesNow() { std::lock_guard lock(mutex); return frames; }
        std::optional<AudioCaptureError> failureNow() { std::lock_guard lock(mutex); return failure; }
    };
    PrivateSoundServer server;
    std::unique_ptr<PulseCaptureBackend> backend;
    Track system, microphone;
    std::unique_ptr<SpeechPlayback> theirs, mine;

    bool start()
    {
        if (!server.isRunning())
            return false;
        server.becomeDefault();
        backend = std::make_unique<PulseCaptureBackend>(PulseCaptureOptions{server.address(), {}, {}});
        const std::pair<Track*, AudioCaptureDevice> tracks[] = {{&system, AudioCaptureDevice::systemOutput},
                                                                {&microphone, AudioCaptureDevice::microphone}};
        for (auto [t, device] : tracks) {
            t->stream = backend->createStream(device);
            const auto started = t->stream->start(
                [t](const AudioBlock& b) {
                    std::lock_guard lock(t->mutex);
                    t->frames += b.frames;
                },
                [t](const AudioCaptureError& e) {
                    std::lock_guard lock(t->mutex);
                    if (!t->failure) {
                        t->failure = e;
                        t->framesAtFailure = t->frames;
                    }
                });
            if (!started)
                return false;
        }
        theirs = std::make_unique<SpeechPlayback>(systemSinkName(), 30);
        mine = std::make_unique<SpeechPlayback>(microphoneFeedName(), 30, 0, true);
        return theirs->running() && mine->running();
    }
    // A second of audio has come in each track.
    bool bothHeard() { return system.framesNow() >= 48000 && microphone.framesNow() >= 48000; }
};

int serverRecordStreams()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!p.waitForFinished(10000))
        return -1;
    return int(QString::fromUtf8(p.readAllStandardOutput()).count(QLatin1Char('\n')));
}
} // namespace

class PulseCaptureTest : public QObject {
    Q_OBJECT
private slots:
    void streamsDeliverTimedBlocks_data()
    {
        QTest::addColumn<int>("device");
        QTest::newRow("microphone") << int(AudioCaptureDevice::microphone);
        QTest::newRow("system output") << int(AudioCaptureDevice::systemOutput);
    }
    void streamsDeliverTimedBlocks()
    {
        QFETCH(int, device);
        PulseCaptureBackend backend;
        auto stream = backend.createStream(AudioCaptureDevice(device));
        std::mutex mutex;
        qint64 frames = 0;
        double first = -1, expectedNext = -1, jumpedAhead = 0;
        bool contiguous = true;
        // Under load PipeWire's graph drops whole cycles: the stream's count falls
        // behind the clock for good, and the capture places the time lost as a jump
        // ahead where the server's count shows it. Only there, and only so much.
        const bool cyclesMayDrop = soundServerIsPipeWire();
        const double before = captureClockNow();
        auto format = stream->start(
            [&](const AudioBlock& b) {
                std::lock_guard lock(mutex);
                const double ahead = b.captureTime - expectedNext;
                if (first < 0)
                    first = b.captureTime;
                // Blocks follow each other without gaps; the only jump allowed is
                // back, when a block is re-anchored after the server repeated data
                // (and ahead by lost cycles, above).
                else if (ahead > 1e-6 && !cyclesMayDrop)
                    contiguous = false;
                else if (ahead > 1e-6)
                    jumpedAhead += ahead;
                expectedNext = b.captureTime + double(b.frames) / 48000;
                frames += b.frames;
            },
            [](const AudioCaptureError&) {});
        QVERIFY(format.has_value());
        QCOMPARE(format->sampleRate, 48000);
        // The null sinks are stereo, and so is the source remapped from one.
        QCOMPARE(format->channels, (std::vector<ChannelSide>{ChannelSide::left, ChannelSide::right}));
        QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard lock(mutex); return frames >= 48000; }(), 10000);
        QVERIFY(stream->stop().has_value());
        std::lock_guard lock(mutex);
        QVERIFY(contiguous);
        if (jumpedAhead > 0)
            qInfo() << "time lost by the sound server and placed as a gap:" << jumpedAhead << "s";
        // A gap is time the server lost, never more than a few of its cycles in a second.
        QVERIFY2(jumpedAhead < 0.25, qPrintable(QString::number(jumpedAhead)));
        // Blocks are stamped with when they were captured: after we asked, before now.
        QVERIFY(first >= before - 0.2);
        QVERIFY(first <= captureClockNow());
    }

    // A program that starts playing makes the output render its sound again over
    // what it had rendered ahead; the monitor's track keeps that sound from its
    // first moment, each time.
    void soundsStartedWhileRecordingKeepTheirStart()
    {
        constexpr double toneSeconds = 0.3;
        PulseCaptureBackend backend;
        auto stream = backend.createStream(AudioCaptureDevice::systemOutput);
        std::mutex mutex;
        std::vector<float> mono;
        auto format = stream->start(
            [&](const AudioBlock& b) {
                std::lock_guard lock(mutex);
                for (qint64 i = 0; i < b.frames; ++i)
                    mono.push_back(b.samples ? 0.5f * (b.samples[2 * i] + b.samples[2 * i + 1]) : 0.f);
            },
            [](const AudioCaptureError&) {});
        QVERIFY(format.has_value());
        const auto recorded = [&] { std::lock_guard lock(mutex); return mono.size(); };
        QTRY_VERIFY_WITH_TIMEOUT(recorded() > 0, 10000);
        for (int i = 0; i < 3; ++i) {
            TonePlayback tone(systemSinkName(), 1000, toneSeconds);
            QVERIFY(tone.played());
            // Blocks come once heard: wait for some silence after the tone.
            const size_t until = recorded() + 48000 * 3 / 10;
            QTRY_VERIFY_WITH_TIMEOUT(recorded() >= until, 10000);
        }
        QVERIFY(stream->stop().has_value());

        // Each stretch of sound, from its first loud sample to its last (30 ms of quiet ends one).
        std::lock_guard lock(mutex);
        std::vector<double> heard;
        qint64 from = -1, last = -1;
        for (qint64 i = 0; i <= qint64(mono.size()); ++i) {
            const bool loud = i < qint64(mono.size()) && std::abs(mono[size_t(i)]) >= 0.05f;
            if (from >= 0 && (i == qint64(mono.size()) || (!loud && i - last >= 1440))) {
                heard.push_back(double(last + 1 - from) / 48000);
                from = -1;
            }
            if (loud) {
                if (from < 0)
                    from = i;
                last = i;
            }
        }
        QCOMPARE(heard.size(), size_t(3));
        // The output's render-ahead is what a start could lose; allow a little of it.
        for (const double seconds : heard)
            QVERIFY2(seconds > toneSeconds - 0.04, qPrintable(QStringLiteral("%1 s of the tone").arg(seconds)));
    }

    // An output with no device behind it, rendering ahead, is restarted as a
    // recording of it starts, so that the recording hears it from now (see the
    // recorder's tests); a player on it does not prevent that, as nobody hears what
    // it skips. Another program recording the output would hear it skip: then it
    // is left alone. PipeWire's renders nothing ahead, so it is never restarted.
    void outputIsRestartedOnlyWhenNobodyElseHearsIt_data()
    {
        QTest::addColumn<bool>("player");
        QTest::addColumn<bool>("listener");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("a player") << true << false << true;
        QTest::newRow("a player and another program recording") << true << true << false;
        QTest::newRow("another program recording") << false << true << false;
    }
    void outputIsRestartedOnlyWhenNobodyElseHearsIt()
    {
        QFETCH(bool, player);
        QFETCH(bool, listener);
        QFETCH(bool, restarted);
        // Its streams are not told of a suspension, so a restart cannot be seen there.
        if (soundServerIsPipeWire())
            QSKIP("PipeWire's null sink renders nothing ahead and is never restarted");
        std::optional<TonePlayback> playing;
        if (player) {
            playing.emplace(systemSinkName(), 220, 60, 2, 0.02);
            QTRY_VERIFY_WITH_TIMEOUT(serverPlaybackStreams() >= 1, 10000);
        }
        QProcess recording;
        if (listener) {
            recording.setStandardOutputFile(QProcess::nullDevice());
            recording.start(QStringLiteral("parec"), {QStringLiteral("-d"), systemSinkName() + QStringLiteral(".monitor")});
            QTRY_VERIFY_WITH_TIMEOUT(serverRecordStreams() >= 1, 10000);
        }
        OutputSuspensions suspensions(systemSinkName());
        QVERIFY(suspensions.ok());
        const int before = suspensions.count();

        PulseCaptureBackend backend;
        auto stream = backend.createStream(AudioCaptureDevice::systemOutput);
        std::atomic<bool> heard{false};
        QVERIFY(stream->start([&](const AudioBlock&) { heard = true; }, [](const AudioCaptureError&) {}).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(heard.load(), 10000);
        QCOMPARE(suspensions.count() > before, restarted);
        QVERIFY(stream->stop().has_value());
        if (listener) {
            recording.kill();
            recording.waitForFinished(5000);
        }
    }

    // The sound server goes away (a crash, an update) while a player renders ahead on
    // the output, so that the monitor's blocks wait to be heard: both tracks are told
    // of the loss, and stopping them returns.
    void aServerThatGoesAwayIsToldAndStopReturns_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("ended") << false;
        QTest::newRow("crashed") << true;
    }
    void aServerThatGoesAwayIsToldAndStopReturns()
    {
        QFETCH(bool, crash);
        BothTracks tracks;
        QVERIFY(tracks.start());
        QTRY_VERIFY_WITH_TIMEOUT(tracks.bothHeard(), 20000);

        if (crash)
            tracks.server.crash();
        else
            tracks.server.stop();
        for (BothTracks::Track* t : {&tracks.system, &tracks.microphone}) {
            QTRY_VERIFY_WITH_TIMEOUT(t->failureNow().has_value(), 10000);
            // The stream is ended either way; the stop reports the break.
            QVERIFY(!stopWithin(*t->stream, 15000).has_value());
            QVERIFY(stopWithin(*t->stream, 15000).has_value());
            QCOMPARE(t->failureNow()->kind, AudioCaptureError::Kind::serverUnavailable);
        }
    }

    // A track's device goes away (unplugged) while it records: that stream is told,
    // as the loss of a device, and takes nothing from where the server would move it
    // (the microphone, for the system track; an output's monitor, for the microphone);
    // the other stream goes on.
    void aDeviceThatGoesAwayIsTold_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("argument");
        QTest::newRow("the output") << int(AudioCaptureDevice::systemOutput) << QStringLiteral("module-null-sink")
                                    << QStringLiteral("sink_name=sys_out");
        QTest::newRow("the microphone") << int(AudioCaptureDevice::microphone) << QStringLiteral("module-remap-source")
                                        << QStringLiteral("source_name=virt_mic");
    }
    void aDeviceThatGoesAwayIsTold()
    {
        QFETCH(int, lost);
        QFETCH(QString, module);
        QFETCH(QString, argument);
        BothTracks tracks;
        QVERIFY(tracks.start());
        QTRY_VERIFY_WITH_TIMEOUT(tracks.bothHeard(), 20000);
        QVERIFY(tracks.server.unloadModule(module, argument));

        const bool systemLost = lost == int(AudioCaptureDevice::systemOutput);
        BothTracks::Track& gone = systemLost ? tracks.system : tracks.microphone;
        BothTracks::Track& kept = systemLost ? tracks.microphone : tracks.system;
        QTRY_VERIFY_WITH_TIMEOUT(gone.failureNow().has_value(), 10000);
        QCOMPARE(gone.failureNow()->kind, AudioCaptureError::Kind::deviceUnavailable);
        const qint64 heard = kept.framesNow();
        QTRY_VERIFY_WITH_TIMEOUT(kept.framesNow() >= heard + 48000, 10000);
        {
            // Nothing came after the loss was told.
            std::lock_guard lock(gone.mutex);
            QCOMPARE(gone.frames, gone.framesAtFailure);
        }
        QVERIFY(!stopWithin(*gone.stream, 15000).has_value());
        QVERIFY(stopWithin(*kept.stream, 15000).has_value());
        QVERIFY(!kept.failureNow());
    }

    // Whatever holds the stream's loop for good, a stop returns after its time limit,
    // telling that the stream did not stop; once the loop is let go the stream ends.
    void aStopReturnsWhileTheLoopIsHeld()
    {
        PulseCaptureOptions options;
        options.stopTimeoutMilliseconds = 300;
        PulseCaptureBackend backend(options);
        const int before = serverRecordStreams();
        auto stream = backend.createStream(AudioCaptureDevice::microphone);
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false;
        // The first block holds the loop's thread until the test lets it go.
        QVERIFY(stream
                    ->start(
                        [&](const AudioBlock&) {
                            std::unique_lock lock(mutex);
                            entered = true;
                            changed.notify_all();
                            changed.wait(lock, [&] { return released; });
                        },
                        [](const AudioCaptureError&) {})
                    .has_value());
        QCOMPARE(serverRecordStreams(), before + 1);
        {
            std::unique_lock lock(mutex);
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
        }
        QElapsedTimer timer;
        timer.start();
        const auto stopped = stopWithin(*stream, 15000);
        const qint64 took = timer.elapsed();
        QVERIFY(!stopped.has_value());
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        QTRY_COMPARE_WITH_TIMEOUT(serverRecordStreams(), before, 10000);
        QVERIFY(stream->stop().has_value());
    }

    void refusalsAreTold_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sink");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("kind");
        QTest::newRow("no server") << QStringLiteral("unix:/nonexistent/pulse") << QString() << QString()
                                   << int(AudioCaptureDevice::microphone) << int(AudioCaptureError::Kind::serverUnavailable);
        QTest::newRow("no such source") << QString() << QStringLiteral("nothing_here") << QString()
                                        << int(AudioCaptureDevice::microphone) << int(AudioCaptureError::Kind::deviceUnavailable);
        QTest::newRow("no such sink") << QString() << QString() << QStringLiteral("nothing_here")
                                      << int(AudioCaptureDevice::systemOutput) << int(AudioCaptureError::Kind::deviceUnavailable);
    }
    void refusalsAreTold()
    {
        QFETCH(QString, server);
        QFETCH(QString, source);
        QFETCH(QString, sink);
        QFETCH(int, device);
        QFETCH(int, kind);
        PulseCaptureBackend backend(PulseCaptureOptions{server, source, sink});
        auto stream = backend.createStream(AudioCaptureDevice(device));
        bool called = false;
        auto format = stream->start([&](const AudioBlock&) { called = true; }, [](const AudioCaptureError&) {});
        QVERIFY(!format.has_value());
        QCOMPARE(int(format.error().kind), kind);
        QVERIFY(!format.error().description().isEmpty());
        QVERIFY(stream->stop().has_value());
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(PulseCaptureTest)
#include "tst_pulse_capture.moc"
