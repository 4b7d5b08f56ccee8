// Dual-track recording against the test environment's PulseAudio server: the
// system track hears the default output's monitor, the microphone the virtual
// source fed by the mic_feed sink.
#include "AudioFileProbe.h"
#include "AwaitTask.h"
#include "FakeAudioCapture.h"
#include "KeptAudio.h"
#include "MarkedTracks.h"
#include "PrivateSoundServer.h"
#include "PulseTestPlayback.h"
#include "SmallFileSystem.h"
#include "audio/AudioFileReader.h"
#include "audio/DualTrackRecorder.h"
#include "audio/TrackRecovery.h"
#include "platform/PulseCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr double systemHz = 440, microphoneHz = 880;

struct Paths {
    QTemporaryDir dir;
    QString microphone = dir.filePath(QStringLiteral("microphone.caf"));
    QString systemAudio = dir.filePath(QStringLiteral("system-audio.caf"));
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
};

// While it lives, the threads of this process with the given names get the processor
// only a moment now and then, as on a machine loaded far beyond its cores: a child
// process holds them stopped (ptrace) and lets them run for `runMicroseconds` every
// `everyMilliseconds`. (A busy loop beside them at the lowest priority starves them of
// nothing: the little a capture needs, it still gets.)
class StarvedThreads {
public:
    explicit StarvedThreads(const QStringList& names, int runMicroseconds = 5000, int everyMilliseconds = 1500)
    {
        std::vector<pid_t> threads;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly) && names.contains(QString::fromUtf8(comm.readAll()).trimmed()))
                threads.push_back(pid_t(task.toInt()));
        }
        int release[2], ready[2];
        if (threads.empty() || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            ::close(release[0]);
            ::close(release[1]);
            return;
        }
        // Where ptrace is kept to a process's ancestors, this process lets its child in.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(release[1]);
            ::close(ready[0]);
            starve(threads, release[0], ready[1], runMicroseconds, everyMilliseconds);
        }
        ::close(release[0]);
        ::close(ready[1]);
        m_release = release[1];
        char held = 0;
        if (m_child > 0 && ::read(ready[0], &held, 1) == 1 && held == 1)
            m_held = int(threads.size());
        ::close(ready[0]);
    }
    ~StarvedThreads()
    {
        if (m_release >= 0)
            ::close(m_release); // the child lets the threads go and ends
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    StarvedThreads(const StarvedThreads&) = delete;
    StarvedThreads& operator=(const StarvedThreads&) = delete;
    int count() const { return m_held; }

private:
    // In the child: system calls only (the parent has other threads).
    [[noreturn]] static void starve(const std::vector<pid_t>& threads, int release, int ready, int runMicroseconds,
                                    int everyMilliseconds)
    {
        bool held = true;
        for (const pid_t id : threads)
            held = held && ::ptrace(PTRACE_SEIZE, id, nullptr, nullptr) == 0;
        held = held && stopAll(threads);
        const char said = held ? 1 : 0;
        (void)!::write(ready, &said, 1);
        pollfd ended{release, POLLIN, 0};
        while (held && ::poll(&ended, 1, everyMilliseconds) == 0) {
            for (const pid_t id : threads)
                ::ptrace(PTRACE_CONT, id, nullptr, nullptr);
            const timespec run{0, long(runMicroseconds) * 1000};
            ::nanosleep(&run, nullptr);
            held = stopAll(threads);
        }
        for (const pid_t id : threads)
            ::ptrace(PTRACE_DETACH, id, nullptr, nullptr);
        ::_exit(0);
    }
    static bool stopAll(const std::vector<pid_t>& threads)
    {
        for (const pid_t id : threads)
            ::ptrace(PTRACE_INTERRUPT, id, nullptr, nullptr);
        for (const pid_t id : threads) {
            for (;;) {
                int status = 0;
                if (::waitpid(id, &status, __WALL) != id || !WIFSTOPPED(status))
                    return false;
                if (status >> 16 == PTRACE_EVENT_STOP)
                    break;
                // A signal on its way to the thread: it goes on, and the stop still comes.
                ::ptrace(PTRACE_CONT, id, nullptr, reinterpret_cast<void*>(intptr_t(WSTOPSIG(status))));
            }
        }
        return true;
    }

    pid_t m_child = -1;
    int m_release = -1;
    int m_held = 0;
};
} // namespace

class DualTrackRecorderTest : public QObject {
    Q_OBJECT
private slots:
    void recordsBothTracksOfKnownAudio()
    {
        Paths paths;
        DualTrackRecorder recorder;
        const double before = captureClockNow();
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY2(started.has_value(), qPrintable(started.has_value() ? QString() : started.error().description()));
        QVERIFY(!started->systemAudioFailed);
        QVERIFY(!started->systemAudioError);
        QVERIFY(recorder.isRecording());
        // Offsets are where each track's first sample lies after the start instant.
        const double startReturned = captureClockNow() - before;
        QVERIFY(started->microphoneOffset >= 0 && started->microphoneOffset <= startReturned);
        QVERIFY(started->systemAudioOffset >= 0 && started->systemAudioOffset <= startReturned);
        {
            TonePlayback system(systemSinkName(), systemHz, 10);
            TonePlayback mic(microphoneFeedName(), microphoneHz, 10);
            QTest::qWait(3000);
            const double stopCalled = captureClockNow() - before;
            QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
            QVERIFY(!recorder.isRecording());

            for (const auto& [path, channels, offset] : {std::tuple{paths.microphone, 1, started->microphoneOffset},
                                                         std::tuple{paths.systemAudio, 2, started->systemAudioOffset}}) {
                const ProbedAudio probed = probeAudio(path);
                QCOMPARE(probed.codec, QStringLiteral("aac"));
                QCOMPARE(probed.sampleRate, 48000);
                QCOMPARE(probed.channels, channels);
                const double expected = stopCalled - offset;
                const double duration = trackDuration(path);
                QVERIFY2(std::abs(duration - expected) < 0.1,
                         qPrintable(QStringLiteral("%1 lasts %2 s, expected %3 s (offsets: microphone %4, system %5)")
                                    .arg(path).arg(duration).arg(expected).arg(started->microphoneOffset)
                                    .arg(started->systemAudioOffset)));
            }
        }
        // Each track holds its own source: the played tone, strongly, and not the other one.
        const auto system = decodeMono(paths.systemAudio);
        const auto mic = decodeMono(paths.microphone);
        const size_t from = system.size() / 2, to = system.size() - 4800;
        QVERIFY2(toneLevel(system, systemHz, from, to) > 0.15, qPrintable(QString::number(toneLevel(system, systemHz, from, to))));
        QVERIFY(toneLevel(system, microphoneHz, from, to) < 0.02);
        QVERIFY2(toneLevel(mic, microphoneHz, mic.size() / 2, mic.size() - 4800) > 0.15,
                 qPrintable(QString::number(toneLevel(mic, microphoneHz, mic.size() / 2, mic.size() - 4800))));
        QVERIFY(toneLevel(mic, systemHz, mic.size() / 2, mic.size() - 4800) < 0.02);
        // Nothing is left beside the tracks.
        QCOMPARE(paths.files(), (QStringList{QStringLiteral("microphone.caf"), QStringLiteral("system-audio.caf")}));
    }

    void pauseLeavesTheSameSpanOutOfBothTracks()
    {
        Paths paths;
        DualTrackRecorder recorder;
        // Playing from before the start keeps the sinks steady while we measure.
        TonePlayback system(systemSinkName(), systemHz, 10);
        TonePlayback mic(microphoneFeedName(), microphoneHz, 10);
        QTest::qWait(300);
        // Each instant the recorder takes lies between the two clock readings around
        // its call; a loaded machine widens the brackets, never the tolerance.
        const double before = captureClockNow();
        auto starting = recorder.start(paths.microphone, paths.systemAudio);
        const double startCalled = captureClockNow();
        auto started = awaitTask(std::move(starting));
        QVERIFY(started.has_value());
        QVERIFY(!started->systemAudioFailed);
        QTest::qWait(1500);
        const double pauseBefore = captureClockNow();
        recorder.pause();
        const double pauseAfter = captureClockNow();
        QVERIFY(recorder.isPaused());
        QTest::qWait(2000);
        const double resumeBefore = captureClockNow();
        recorder.resume();
        const double resumeAfter = captureClockNow();
        QVERIFY(!recorder.isPaused());
        QTest::qWait(1500);
        const double stopBefore = captureClockNow();
        auto stopping = recorder.stop();
        const double stopAfter = captureClockNow();
        QCOMPARE(awaitTask(std::move(stopping)), std::nullopt);

        struct { double duration; } micFile{trackDuration(paths.microphone)}, systemFile{trackDuration(paths.systemAudio)};
        // Both end at the same place of the timeline, and neither holds the pause.
        const double micEnd = started->microphoneOffset + micFile.duration;
        const double systemEnd = started->systemAudioOffset + systemFile.duration;
        QVERIFY2(std::abs(micEnd - systemEnd) < 0.1,
                 qPrintable(QStringLiteral("ends %1 vs %2, offsets %3 %4, lengths %5 %6")
                                .arg(micEnd).arg(systemEnd).arg(started->microphoneOffset).arg(started->systemAudioOffset)
                                .arg(micFile.duration).arg(systemFile.duration)));
        // The end on the start's timeline: the stop instant less the start instant and the pause.
        const double earliest = stopBefore - startCalled - (resumeAfter - pauseBefore);
        const double latest = stopAfter - before - (resumeBefore - pauseAfter);
        QVERIFY2(micEnd > earliest - 0.1 && micEnd < latest + 0.1,
                 qPrintable(QStringLiteral("%1 not in [%2, %3]").arg(micEnd).arg(earliest).arg(latest)));
        if (std::abs(started->microphoneOffset - started->systemAudioOffset) < 0.05)
            QVERIFY(std::abs(micFile.duration - systemFile.duration) < 0.1);
    }

    // A player with a large buffer on the output (a video or music player) renders
    // far ahead of what is heard. The recording still starts at once, and a short
    // sound played into both the output and the microphone right after the start
    // request lands at the same place of the timeline in both tracks, whole.
    void soundKeepsItsPlaceWhileAPlayerRendersFarAhead()
    {
        Paths paths;
        // Quiet, so that the burst stands out; paplay's own (large) buffer.
        TonePlayback player(systemSinkName(), 220, 120, 2, 0.02);
        QTRY_VERIFY_WITH_TIMEOUT(serverPlaybackStreams() >= 1, 10000);
        DualTrackRecorder recorder;
        const double before = captureClockNow();
        auto starting = recorder.start(paths.microphone, paths.systemAudio);
        // Said right after the press: once the start has returned, or a moment after
        // the request while it has not.
        QTRY_VERIFY_WITH_TIMEOUT(starting.isReady() || captureClockNow() >= before + 0.3, 10000);
        SimultaneousBurst burst({systemSinkName(), microphoneFeedName()});
        QVERIFY(burst.ok());
        const double played = burst.play() - before;
        auto started = awaitTask(std::move(starting));
        const double startTook = captureClockNow() - before;
        QVERIFY(started.has_value());
        QVERIFY(!started->systemAudioFailed);
        // Generous for a loaded machine; an output rendering ahead held it 1-2 s.
        QVERIFY2(startTook < 1.0, qPrintable(QString::number(startTook)));
        QVERIFY2(started->systemAudioOffset < 0.5 && started->microphoneOffset < 0.5,
                 qPrintable(QStringLiteral("offsets %1, %2").arg(started->microphoneOffset).arg(started->systemAudioOffset)));
        // Until both tracks hold well past the burst.
        const double after = before + played + SimultaneousBurst::seconds + 0.5;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.microphone().recorder()->capturedUntil() > after
                                     && recorder.systemAudio().output()->capturedUntil() > after,
                                 10000);
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);

        // Where it lies on the timeline (from the start instant), and for how long.
        const auto place = [](const QString& path, double offset) {
            const auto s = decodeMono(path);
            const qint64 at = firstSound(s, 0, 0.1f);
            qint64 last = at;
            for (qint64 i = std::max<qint64>(at, 0); i < qint64(s.size()); ++i)
                if (std::abs(s[size_t(i)]) >= 0.1f)
                    last = i;
            return std::pair{at < 0 ? -1.0 : offset + double(at) / 48000, double(last + 1 - at) / 48000};
        };
        const auto [micAt, micLasts] = place(paths.microphone, started->microphoneOffset);
        const auto [systemAt, systemLasts] = place(paths.systemAudio, started->systemAudioOffset);
        const QString where = QStringLiteral("played at %1 s; microphone %2 s for %3 s, system %4 s for %5 s")
                                  .arg(played).arg(micAt).arg(micLasts).arg(systemAt).arg(systemLasts);
        QVERIFY2(micAt >= 0 && systemAt >= 0, qPrintable(where));
        QVERIFY2(std::abs(micAt - systemAt) < 0.05, qPrintable(where));
        // Where it was played (an output mixes a new sound in within its short latency)...
        QVERIFY2(micAt > played - 0.05 && micAt < played + 0.3, qPrintable(where));
        // ...and all of it (a start cut by a block already sent is a few milliseconds).
        QVERIFY2(micLasts > SimultaneousBurst::seconds - 0.03 && systemLasts > SimultaneousBurst::seconds - 0.03, qPrintable(where));
    }

    // A track whose first sample lies before the start instant is never cut to
    // offset 0 while its audio is kept: the timeline begins at it instead, and the
    // two offsets lie apart exactly as the tracks' first samples do.
    void trackStartedBeforeTheStartInstantKeepsItsPlace()
    {
        Paths paths;
        FakeCaptureBehaviour behaviour;
        // Well beyond how much later than the system track a loaded machine may start the microphone's.
        behaviour.microphoneEarlierBy = 1.0;
        DualTrackRecorder recorder(std::make_shared<FakeCaptureBackend>(behaviour));
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(started.has_value());
        QVERIFY(!started->systemAudioFailed);
        const double micFirst = *recorder.microphone().recorder()->firstCaptureTime();
        const double systemFirst = *recorder.systemAudio().output()->firstCaptureTime();
        QCOMPARE(started->microphoneOffset, 0.0);
        QVERIFY2(started->systemAudioOffset > 0.5, qPrintable(QString::number(started->systemAudioOffset)));
        QVERIFY(std::abs((started->systemAudioOffset - started->microphoneOffset) - (systemFirst - micFirst)) < 1e-9);
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        // The microphone file holds the audio from before the start instant too.
        const double micEnd = started->microphoneOffset + trackDuration(paths.microphone);
        const double systemEnd = started->systemAudioOffset + trackDuration(paths.systemAudio);
        QVERIFY2(std::abs(micEnd - systemEnd) < 0.1, qPrintable(QStringLiteral("%1 vs %2").arg(micEnd).arg(systemEnd)));
    }

    // The microphone goes away and the server offers only an output's monitor in its
    // place, which the recorder tries and lets go: whatever that monitor handed on
    // before it was stopped is no part of the microphone's track, silent from the
    // loss on, while the system track records throughout.
    void aMonitorTriedForALostMicrophoneIsNeverRecorded()
    {
        Paths paths;
        FakeCaptureBehaviour behaviour;
        behaviour.microphoneLostAfterSeconds = 0.5;
        DualTrackRecorder recorder(std::make_shared<FakeCaptureBackend>(behaviour));
        std::mutex lock;
        int lost = 0;
        recorder.setCaptureEventHandler([&](const DualTrackRecorder::TrackEvent& e) {
            std::lock_guard guard(lock);
            if (e.microphone && e.event.kind == TrackCaptureEvent::Kind::lost)
                ++lost;
        });
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(started.has_value() && !started->systemAudioFailed);
        // The keeper tries again every so often: several monitors tried and let go.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.systemAudio().output()->capturedUntil()
                                     >= *recorder.systemAudio().output()->firstCaptureTime() + 3, 20000);
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        {
            std::lock_guard guard(lock);
            QCOMPARE(lost, 1);
        }
        const std::vector<float> microphone = decodeMono(paths.microphone);
        const qint64 lossAt = qint64((behaviour.microphoneLostAfterSeconds + 0.1) * 48000);
        QVERIFY2(qint64(microphone.size()) > lossAt + 48000, qPrintable(QString::number(microphone.size())));
        QVERIFY2(firstSound(microphone, 0) >= 0, "no tone before the loss");
        const qint64 after = firstSound(microphone, lossAt);
        QVERIFY2(after < 0, qPrintable(QStringLiteral("sound %1 s into the microphone's track").arg(double(after) / 48000)));
    }

    // The system track's disk fills while the microphone's has room: the recording
    // ends where the system track's audio was cut, the microphone there too although
    // the stop comes seconds later, and its length is that of the audio kept.
    void aFullDiskEndsBothTracksWhereItCut()
    {
        SmallFileSystem small(2 * 1024 * 1024);
        if (!small.mounted())
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (root is needed): ") + small.error()));
        QTemporaryDir roomy;
        const QString microphone = roomy.filePath(QStringLiteral("microphone.caf"));
        const QString systemAudio = small.filePath(QStringLiteral("system-audio.caf"));
        DualTrackRecorder recorder;
        std::mutex lock;
        std::optional<TrackWriteFailure> failed;
        recorder.setWriteFailureHandler([&](const TrackWriteFailure& f) {
            std::lock_guard guard(lock);
            failed = f;
        });
        const auto failure = [&] {
            std::lock_guard guard(lock);
            return failed;
        };
        TonePlayback system(systemSinkName(), systemHz, 30);
        TonePlayback mic(microphoneFeedName(), microphoneHz, 30);
        auto started = awaitTask(recorder.start(microphone, systemAudio));
        QVERIFY(started.has_value() && !started->systemAudioFailed);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(TrackRecovery::partialPathFor(systemAudio)).size() > 32 * 1024, 30000);
        DiskFiller filler(small);
        QVERIFY(filler.fillUp());
        QTRY_VERIFY_WITH_TIMEOUT(failure().has_value(), 10000);
        QVERIFY(failure()->diskFull);
        QTest::qWait(2000); // a busy interface: the stop comes late
        (void)awaitTask(recorder.stop());

        const double cut = failure()->timelineSeconds;
        QVERIFY2(cut > 1, qPrintable(QString::number(cut)));
        double end = 0;
        for (const auto& [path, offset] : {std::pair{microphone, started->microphoneOffset},
                                            std::pair{systemAudio, started->systemAudioOffset}}) {
            const double trackEnd = offset + trackDuration(path);
            QVERIFY2(std::abs(trackEnd - cut) < 0.25, qPrintable(QStringLiteral("%1: %2 %3").arg(path).arg(trackEnd).arg(cut)));
            end = std::max(end, trackEnd);
        }
        QVERIFY2(std::abs(recorder.recordedLength() - end) < 0.01,
                 qPrintable(QStringLiteral("%1 %2").arg(recorder.recordedLength()).arg(end)));
    }

    void systemAudioFailureLeavesMicrophoneOnly()
    {
        Paths paths;
        PulseCaptureOptions options;
        options.sinkName = QStringLiteral("no_such_sink");
        DualTrackRecorder recorder(std::make_shared<PulseCaptureBackend>(options));
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(started.has_value());
        QVERIFY(started->systemAudioFailed);
        QCOMPARE(started->systemAudioOffset, 0.0);
        QCOMPARE(started->systemAudioError, QStringLiteral("No se pudo iniciar el archivo de audio del sistema."));
        QVERIFY(started->microphoneOffset >= 0);
        QTest::qWait(500);
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        QCOMPARE(paths.files(), QStringList{QStringLiteral("microphone.caf")});
        QVERIFY(probeAudio(paths.microphone).duration > 0.3);
    }

    void microphoneFailureStopsEverything_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("no sound server") << QStringLiteral("unix:/nonexistent/merivane-test") << QString()
                                         << QStringLiteral("Merivane no tiene permiso para usar el micrófono.");
        QTest::newRow("no microphone") << QString() << QStringLiteral("no_such_source")
                                       << QStringLiteral("El micrófono no pudo comenzar a grabar.");
    }
    void microphoneFailureStopsEverything()
    {
        QFETCH(QString, server);
        QFETCH(QString, source);
        QFETCH(QString, text);
        Paths paths;
        PulseCaptureOptions options;
        options.server = server;
        options.sourceName = source;
        DualTrackRecorder recorder(std::make_shared<PulseCaptureBackend>(options));
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(!started.has_value());
        QCOMPARE(started.error().description(), text);
        // Whatever had started is stopped again and nothing is left on disk.
        QVERIFY(!recorder.isRecording());
        QVERIFY(!recorder.systemAudio().output());
        QCOMPARE(paths.files(), QStringList{});
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
    }

    // Capture from a server of the test's own, with bounds short enough for a test.
    static PulseCaptureOptions shortBounds(const PrivateSoundServer& server)
    {
        PulseCaptureOptions options;
        options.server = server.address();
        options.connectTimeoutMilliseconds = 2000;
        options.stopTimeoutMilliseconds = 2000;
        return options;
    }

    // A sound server that hangs (SIGSTOP) takes the connection and answers nothing: the
    // start fails within the connection's time-out, with words that say so rather than
    // a refusal, and starts work again once the server runs.
    void aStoppedSoundServerFailsTheStartAndRecovers()
    {
        PrivateSoundServer server;
        QVERIFY(server.isRunning());
        DualTrackRecorder recorder(std::make_shared<PulseCaptureBackend>(shortBounds(server)));
        Paths paths;

        server.freeze();
        QElapsedTimer clock;
        clock.start();
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(!started.has_value());
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(started.error().description(),
                 QStringLiteral("El servidor de sonido no responde: el micrófono no pudo comenzar a grabar."));
        QVERIFY(!recorder.isRecording());
        QCOMPARE(paths.files(), QStringList{});

        server.thaw();
        auto again = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(again.has_value());
        QVERIFY(!again->systemAudioFailed);
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        QCOMPARE(paths.files(), (QStringList{QStringLiteral("microphone.caf"), QStringLiteral("system-audio.caf")}));
    }

    // A loaded machine: the capture's threads get the processor only now and then, so
    // what they hand on runs seconds behind the clock, and they are still starved as
    // the stop comes. The server holds what they have not read yet; the stop waits for
    // it, and both tracks hold their sound up to the stop, not silence where the last
    // seconds were.
    void aStopWhileTheCaptureLagsKeepsItsTail()
    {
        // PipeWire's server keeps the newest of what came, not a backlog we read late: a
        // starved capture there still loses part of its last seconds under a heavy load.
        if (soundServerIsPipeWire() && !qEnvironmentVariableIsSet("MERIVANE_TEST_UNSTEADY"))
            QSKIP("a starved capture on PipeWire still loses part of its tail under load (MERIVANE_TEST_UNSTEADY=1 runs it)");
        Paths paths;
        DualTrackRecorder recorder;
        TonePlayback system(systemSinkName(), systemHz, 60);
        TonePlayback mic(microphoneFeedName(), microphoneHz, 60);
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(started.has_value() && !started->systemAudioFailed);
        const auto kept = [&](TrackCaptureSession* t) {
            return t && t->firstCaptureTime() && t->capturedUntil() - *t->firstCaptureTime() >= 2.0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(kept(recorder.microphone().recorder()) && kept(recorder.systemAudio().output()), 20000);

        std::optional<StarvedThreads> starved(std::in_place, QStringList{QStringLiteral("capture-mic"), QStringLiteral("capture-system")});
        QCOMPARE(starved->count(), 2);
        // Less than the server keeps for a stream nobody reads (about 11 s of stereo).
        QTest::qWait(6000);
        // Behind the clock between the moments it runs.
        const auto lag = [&] { return captureClockNow() - recorder.systemAudio().output()->capturedUntil(); };
        QTRY_VERIFY2_WITH_TIMEOUT(lag() > 1, qPrintable(QStringLiteral("the capture lags only %1 s").arg(lag())), 10000);
        // Starved for a while after the stop is asked too (longer than the stop used to
        // wait for the last blocks), then given the processor back.
        QTimer::singleShot(4000, [&] { starved.reset(); });
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        QVERIFY(!starved);

        for (const auto& [path, hz] : {std::pair{paths.microphone, microphoneHz}, std::pair{paths.systemAudio, systemHz}}) {
            const std::vector<float> audio = decodeMono(path);
            QVERIFY(audio.size() > 48000 * 4);
            // Each of the last four seconds (but the stop's own moment) holds the tone.
            for (int second = 4; second >= 1; --second) {
                const size_t from = audio.size() - size_t(second) * 48000, to = from + 48000 - 4800;
                QVERIFY2(toneLevel(audio, hz, from, to) > 0.15,
                         qPrintable(QStringLiteral("%1: the tone's level %2 s before the end is %3")
                                        .arg(path).arg(second).arg(toneLevel(audio, hz, from, to))));
            }
        }
    }

    // The sound server hangs (SIGSTOP) while recording: the stop returns within the
    // stream's bound and both tracks keep what was captured before the hang.
    void aStopWhileTheSoundServerIsStoppedKeepsTheRecording()
    {
        PrivateSoundServer server;
        QVERIFY(server.isRunning());
        DualTrackRecorder recorder(std::make_shared<PulseCaptureBackend>(shortBounds(server)));
        Paths paths;
        auto started = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(started.has_value());
        QVERIFY(!started->systemAudioFailed);
        // A second of audio kept on both tracks.
        const auto kept = [&](TrackCaptureSession* t) {
            return t && t->firstCaptureTime() && t->capturedUntil() - *t->firstCaptureTime() >= 1.0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(kept(recorder.microphone().recorder()) && kept(recorder.systemAudio().output()), 20000);

        server.freeze();
        QElapsedTimer clock;
        clock.start();
        (void)awaitTask(recorder.stop());
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!recorder.isRecording());
        server.thaw();
        QCOMPARE(paths.files(), (QStringList{QStringLiteral("microphone.caf"), QStringLiteral("system-audio.caf")}));
        QVERIFY(probeAudio(paths.microphone).duration > 0.5);
        QVERIFY(probeAudio(paths.systemAudio).duration > 0.5);
    }

    void secondStartIsRefusedAndTheFirstGoesOn()
    {
        Paths paths, other;
        DualTrackRecorder recorder;
        // Stop on an idle recorder does nothing.
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        recorder.pause();
        recorder.resume();
        QVERIFY(!recorder.isRecording());

        auto first = awaitTask(recorder.start(paths.microphone, paths.systemAudio));
        QVERIFY(first.has_value());
        auto second = awaitTask(recorder.start(other.microphone, other.systemAudio));
        QVERIFY(!second.has_value());
        QCOMPARE(second.error().description(), QStringLiteral("Ya hay una grabación activa."));
        auto systemAgain = awaitTask(recorder.systemAudio().startRecording(other.systemAudio));
        QVERIFY(!systemAgain.has_value());
        QCOMPARE(systemAgain.error().description(), QStringLiteral("El audio del sistema ya se está grabando."));
        // The refused start stopped nothing of the running recording.
        QVERIFY(recorder.systemAudio().output());
        QTest::qWait(500);
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        QCOMPARE(paths.files(), (QStringList{QStringLiteral("microphone.caf"), QStringLiteral("system-audio.caf")}));
        QCOMPARE(other.files(), QStringList{});

        // And the recorder can record again afterwards.
        Paths again;
        QVERIFY(awaitTask(recorder.start(again.microphone, again.systemAudio)).has_value());
        QCOMPARE(awaitTask(recorder.stop()), std::nullopt);
        QCOMPARE(again.files().size(), 2);
    }

    // The application quitting while a recording starts: the recorder goes while its
    // tracks are still connecting; the start ends with an error and nothing crashes.
    void destroyedWhileStarting_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("connected");
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("connecting") << 20 << false;
        QTest::newRow("waiting for blocks") << 0 << true;
    }
    void destroyedWhileStarting()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, connected);
        Paths paths;
        auto recorder = std::make_unique<DualTrackRecorder>();
        QCoro::Task<Expected<DualTrackRecorder::StartResult, MicrophoneRecorderError>> start =
            recorder->start(paths.microphone, paths.systemAudio);
        if (afterMs > 0)
            QTest::qWait(afterMs);
        // Both tracks connected: the start now waits for their first blocks.
        // Looked at often: the first blocks come a few tens of milliseconds later.
        for (const double until = captureClockNow() + 10; connected && captureClockNow() < until;) {
            if (start.isReady() || (recorder->microphone().recorder() && recorder->systemAudio().output()))
                break;
            QTest::qWait(1);
        }
        if (start.isReady())
            QSKIP("the start ended before the recorder could be destroyed");
        recorder.reset();
        QTRY_VERIFY_WITH_TIMEOUT(start.isReady(), 30000);
        const auto result = awaitTask(std::move(start));
        QVERIFY(!result.has_value());
    }
};

QTEST_GUILESS_MAIN(DualTrackRecorderTest)
#include "tst_dual_track_recorder.moc"
